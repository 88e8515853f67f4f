#include "base/jam/jam_read.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "base/jam/jam_records.h"
#include "platform/memory.h"
#include "platform/run_end.h"
#include "util/calendar.h"

namespace {

constexpr std::size_t IndexChunk = 8192;     // records per read of .jdx (64 KiB)
constexpr std::size_t WindowSize = 1 << 20;  // the window: the longest read of .jhr
// Bytes of .jhr per read along a run of headers: small enough that the
// window's part in use stays in the processor's cache between the read
// and the walk of its headers.
constexpr std::size_t AlongRead = 1 << 18;
constexpr std::size_t JumpRead = 4096;  // bytes read where the index jumps
constexpr std::size_t Batch = 1024;     // keys per call of the sink
constexpr std::int64_t SecondsPerDay = 86400;

// The .jhr through one buffer: a window [start, start + length) of the
// file, read again where a header falls outside it.
class HeaderWindow {
 public:
  HeaderWindow(File& file, std::int64_t size, JamReadBuffers& buffers)
      : file_(file), end_(size), buffers_(buffers) {
    // No read is longer than the file: a small area needs no window of
    // the full size.
    const auto needed = static_cast<std::size_t>(
        std::clamp<std::int64_t>(size, 0, static_cast<std::int64_t>(WindowSize)));
    if (!buffers_.window || buffers_.windowSize < needed) {
      buffers_.window = std::make_unique_for_overwrite<unsigned char[]>(needed + KeyReadAhead);
      std::memset(buffers_.window.get() + needed, 0, KeyReadAhead);
      buffers_.windowSize = needed;
      buffers_.prepared = 0;
    }
    buffer_ = buffers_.window.get();
  }

  std::int64_t End() const { return end_; }
  // Whether [offset, offset + n) is in the buffer now.
  bool Holds(std::int64_t offset, std::size_t n) const {
    return offset >= start_ && offset - start_ + static_cast<std::int64_t>(n) <= length_;
  }
  const unsigned char* At(std::int64_t offset) const { return buffer_ + (offset - start_); }
  // Reads from offset on: alongRead bytes when the index goes on where the
  // buffer ends (headers are mostly in index order), a page when it jumps
  // elsewhere, at least want bytes either way (want and alongRead <=
  // WindowSize). A file found shorter than its size is taken to end where
  // the read ended.
  void Fill(std::int64_t offset, std::size_t want, std::size_t alongRead = AlongRead) {
    const bool along =
        offset >= start_ && offset <= start_ + length_ + static_cast<std::int64_t>(JumpRead);
    std::size_t n = std::max(want, along ? alongRead : JumpRead);
    n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(n), end_ - offset));
    if (n >= AlongRead && n > buffers_.prepared) {
      PrepareForWriting(buffer_, n);
      buffers_.prepared = n;
    }
    std::size_t got = 0;
    CheckIo(FileReadAt(file_, offset, buffer_, n, got), file_.path);
    start_ = offset;
    length_ = static_cast<std::int64_t>(got);
    if (got < n) end_ = offset + length_;
  }

 private:
  File& file_;
  std::int64_t end_;
  JamReadBuffers& buffers_;
  unsigned char* buffer_;
  std::int64_t start_ = 0, length_ = 0;
};

// The first subfield keyId of a header whose subfields do not fit in the
// window, head by head through the window moved along them (so a damaged
// header claiming the whole file costs reads of the window's size, not one
// per head), its data cut to the key length and copied into out: the
// window moves on under it. The walk's bounds are the same as in the buffer.
std::string_view FindKeyOutside(HeaderWindow& w, std::int64_t from, std::int64_t to,
                                std::uint16_t keyId, unsigned char* out) {
  while (to - from >= static_cast<std::int64_t>(JamSubfieldHeadSize)) {
    if (!w.Holds(from, JamSubfieldHeadSize)) {
      w.Fill(from, JamSubfieldHeadSize, WindowSize);
      if (!w.Holds(from, JamSubfieldHeadSize)) return {};  // the file ended sooner
    }
    const unsigned char* head = w.At(from);
    const std::int64_t datLen = JamGet32(head + 4);
    const std::uint16_t id = JamGet16(head);
    from += static_cast<std::int64_t>(JamSubfieldHeadSize);
    if (datLen > to - from) return {};
    if (id == keyId) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(datLen, JamKeyLength));
      if (!w.Holds(from, n)) {
        w.Fill(from, n, WindowSize);
        if (!w.Holds(from, n)) return {};
      }
      std::memcpy(out, w.At(from), n);
      return {reinterpret_cast<const char*>(out), n};
    }
    from += datLen;
  }
  return {};
}

template <bool Windowed>
void ReadKeys(File& index, File& headers, std::uint16_t keyId, JamSecondsWindow seconds,
              JamKeySink& sink, JamReadBuffers& buffers, JamReadCounts& c) {
  std::int64_t indexSize = 0, headerSize = 0;
  CheckIo(FileSize(index, indexSize), index.path);
  CheckIo(FileSize(headers, headerSize), headers.path);
  c.partialRecord = indexSize % static_cast<std::int64_t>(JamIndexRecordSize) != 0;
  const std::int64_t records = indexSize / static_cast<std::int64_t>(JamIndexRecordSize);

  HeaderWindow w(headers, headerSize, buffers);
  if (!buffers.index)
    buffers.index =
        std::make_unique_for_overwrite<unsigned char[]>(IndexChunk * JamIndexRecordSize);
  if (!buffers.outside) buffers.outside = std::make_unique<unsigned char[]>(KeyReadAhead);
  unsigned char* const chunk = buffers.index.get();
  unsigned char* const outside = buffers.outside.get();
  std::array<JamKey, Batch> keys;
  std::size_t pending = 0;
  const auto flush = [&] {
    if (pending > 0) sink.Take(std::span<const JamKey>(keys.data(), pending));
    pending = 0;
  };

  for (std::int64_t first = 0; first < records; first += static_cast<std::int64_t>(IndexChunk)) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(IndexChunk), records - first));
    std::size_t got = 0;
    CheckIo(FileReadAt(index, first * static_cast<std::int64_t>(JamIndexRecordSize), chunk,
                       want * JamIndexRecordSize, got),
            index.path);
    // An index found shorter than its size ends where the read ended.
    const std::size_t n = got / JamIndexRecordSize;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t where = JamGet32(chunk + i * JamIndexRecordSize + 4);
      if (where == JamNoHeader) {
        ++c.removed;
        continue;
      }
      const auto at = static_cast<std::int64_t>(where);
      if (at + static_cast<std::int64_t>(JamMsgHeaderSize) > w.End()) {
        ++c.damaged;
        continue;
      }
      if (!w.Holds(at, JamMsgHeaderSize)) {
        flush();
        w.Fill(at, JamMsgHeaderSize);
        if (!w.Holds(at, JamMsgHeaderSize)) {  // the file ended sooner than its size
          ++c.damaged;
          continue;
        }
      }
      const unsigned char* h = w.At(at);
      if (!HasJamSignature(h)) {
        ++c.damaged;
        continue;
      }
      if ((JamGet32(h + JamAttributeOfs) & JamAttrDeleted) != 0) {
        ++c.deleted;
        continue;
      }
      if constexpr (Windowed) {
        const std::int64_t written = JamGet32(h + JamDateWrittenOfs);
        if (written == 0 || written < seconds.first || written > seconds.last) {
          ++c.outsideWindow;
          continue;
        }
      }
      const std::int64_t body = at + static_cast<std::int64_t>(JamMsgHeaderSize);
      const auto span = static_cast<std::size_t>(
          std::min<std::int64_t>(JamGet32(h + JamSubfieldLenOfs), w.End() - body));
      std::string_view key;
      if (w.Holds(body, span)) {
        key = FindJamSubfield({reinterpret_cast<const char*>(w.At(body)), span}, keyId);
      } else if (JamMsgHeaderSize + span <= WindowSize) {
        flush();
        w.Fill(at, JamMsgHeaderSize + span);
        const std::size_t there = static_cast<std::size_t>(
            std::clamp<std::int64_t>(w.End() - body, 0, static_cast<std::int64_t>(span)));
        key = FindJamSubfield({reinterpret_cast<const char*>(w.At(body)), there}, keyId);
      } else {
        flush();
        key = FindKeyOutside(w, body, body + static_cast<std::int64_t>(span), keyId, outside);
        keys[0] = JamKey{key, first + static_cast<std::int64_t>(i)};
        ++c.live;
        sink.Take(std::span<const JamKey>(keys.data(), 1));
        continue;
      }
      if (key.size() > JamKeyLength) key = key.substr(0, JamKeyLength);
      keys[pending++] = JamKey{key, first + static_cast<std::int64_t>(i)};
      ++c.live;
      if (pending == Batch) flush();
    }
    if (n < want) break;
  }
  flush();
}

}  // namespace

JamSecondsWindow JamSecondsOf(const DateWindow& window) {
  const auto dayOf = [](std::int32_t key) {
    return static_cast<std::int64_t>(DayNumber(Date{key / 10000, key / 100 % 100, key % 100}));
  };
  return JamSecondsWindow{dayOf(window.first) * SecondsPerDay,
                          (dayOf(window.last) + 1) * SecondsPerDay - 1};
}

JamReadCounts ReadJamKeys(File& index, File& headers, std::uint16_t keyId,
                          const std::optional<DateWindow>& window, JamKeySink& sink) {
  JamReadBuffers buffers;
  return ReadJamKeys(index, headers, keyId, window, sink, buffers);
}

JamReadCounts ReadJamKeys(File& index, File& headers, std::uint16_t keyId,
                          const std::optional<DateWindow>& window, JamKeySink& sink,
                          JamReadBuffers& buffers) {
  JamReadCounts counts;
  if (window)
    ReadKeys<true>(index, headers, keyId, JamSecondsOf(*window), sink, buffers, counts);
  else
    ReadKeys<false>(index, headers, keyId, {}, sink, buffers, counts);
  return counts;
}
