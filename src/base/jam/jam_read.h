// The scan's read of one JAM area: the key of every live message, walked
// through the index (.jdx) in index order, the headers read from .jhr
// through one window buffer. Headers rewritten in place or appended leave
// stale bytes between them, so the .jhr is never walked on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/base_interface.h"
#include "platform/files.h"

// The tally's key length: a key is at most this many bytes of its subfield.
inline constexpr std::size_t JamKeyLength = static_cast<std::size_t>(KeyTextMax);

// One live message: its key (the raw bytes of the subfield, cut to
// JamKeyLength, empty when the subfield is absent) and its place in the
// index (0 for the first record: message number BaseMsgNum + index).
struct JamKey {
  std::string_view key;
  std::int64_t index = 0;
};

// Takes the keys of a read, batch by batch, in index order. The views of a
// batch are valid until Take returns; each can be read KeyReadAhead bytes
// from its start (whatever lies past its end).
class JamKeySink {
 public:
  virtual void Take(std::span<const JamKey> keys) = 0;

 protected:
  ~JamKeySink() = default;
};

// What a read met. Every whole index record is one of the five; a .jdx
// whose size is not a multiple of 8 ends in a record being appended right
// now, which is not read (partialRecord).
struct JamReadCounts {
  std::int64_t live = 0;           // handed to the sink
  std::int64_t removed = 0;        // HdrOffset 0xFFFFFFFF
  std::int64_t damaged = 0;        // a header not whole in .jhr, or without "JAM\0"
  std::int64_t deleted = 0;        // the DELETED bit
  std::int64_t outsideWindow = 0;  // a date (or none) outside the run's window
  bool partialRecord = false;
};

// The buffers of a read, kept from one area to the next: a run over a
// hundred areas maps them once. Made empty; the first read sizes them.
// The window has KeyReadAhead bytes of room past its end, so that every
// key handed to a sink can be read that far (JamKeySink::Take).
struct JamReadBuffers {
  std::unique_ptr<unsigned char[]> window;
  std::size_t windowSize = 0;  // without the room past its end
  std::unique_ptr<unsigned char[]> index;
  std::unique_ptr<unsigned char[]> outside;  // a key copied from outside the window
  std::size_t prepared = 0;                  // bytes of the window whose pages are mapped
};

// Reads every record of index (the area's open .jdx) and the headers it
// points to in headers (its open .jhr), and hands the key of subfield
// keyId (JamSenderName, JamReceiverName or JamSubject) of each live
// message to sink; with a window, only messages whose DateWritten lies in
// it count (and none without a date). A failing read ends the run with
// its numbered error (RunEnd), as every read of the base does.
JamReadCounts ReadJamKeys(File& index, File& headers, std::uint16_t keyId,
                          const std::optional<DateWindow>& window, JamKeySink& sink);
// The same through buffers kept between reads.
JamReadCounts ReadJamKeys(File& index, File& headers, std::uint16_t keyId,
                          const std::optional<DateWindow>& window, JamKeySink& sink,
                          JamReadBuffers& buffers);

// The DateWritten seconds (local time counted as UTC) of the window's
// first and last second, both included: what ReadJamKeys compares with.
struct JamSecondsWindow {
  std::int64_t first = 0;
  std::int64_t last = 0;
};
JamSecondsWindow JamSecondsOf(const DateWindow& window);
