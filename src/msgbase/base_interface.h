// What the run needs of a message base, whatever its format: the seam a
// second format goes behind, as the Hudson base (MessageBase, base.h) does
// now. The scan sees the base only through the listed keys; posting hands
// it a message to store; neither decodes or builds a record, so the byte
// layout of a format stays in its own files (records.h for Hudson).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/kinds.h"
#include "platform/files.h"

struct MessageText;

// The days a run counts, both included, as DateKey numbers (util/calendar.h).
struct DateWindow {
  std::int32_t first = 0;
  std::int32_t last = 0;
};

// Each board's position in the scan's list, or NotListed.
inline constexpr std::int32_t NotListed = -1;
using BoardPlaces = std::array<std::int32_t, 256>;

// One live message of a listed board: its key as a counted text (a length
// byte, then the bytes; the batch's capacity bounds the length, and 40
// bytes after the length byte can be read), met in the board at place in
// the list, in slot. Slots number a base's messages in the order it keeps
// them; a walk board by board meets a board's messages in slot order.
struct KeyAt {
  const unsigned char* field;
  std::uint32_t place;
  std::uint32_t slot;
};

// Takes the keys of a read, batch by batch, in slot order.
class KeyReceiver {
 public:
  // Once, before the first batch: at most this many keys will come.
  virtual void Expect(std::size_t keys) = 0;
  virtual void Take(const KeyAt* keys, std::size_t count, int capacity) = 0;

 protected:
  ~KeyReceiver() = default;
};

// What a read of the listed keys met, per board: the live messages a walk
// board by board would visit, and of them those whose header is not
// written yet (being appended right now), which have no key to count.
struct ListedCounts {
  std::array<std::int64_t, 256> live{};
  std::array<std::int64_t, 256> pastEnd{};
  std::int32_t keys = 0;  // handed to the receiver
};

// What taking the lock came to.
enum class LockOutcome {
  Held,       // this run holds it
  NoLocking,  // the file system cannot lock: the run writes without it
  Busy,       // another program held it for the whole wait
};

// A message for the base to store, as local echomail listed for export:
// the fields of its header (each cut to what the format holds) and whose
// address it comes from.
struct OutgoingMessage {
  int board = 0;
  std::string whoTo, whoFrom, subject;
  std::uint16_t origZone = 0, origNet = 0, origNode = 0;
};

// The message a store of this run has put into the base for good.
struct StoredMessage {
  int msgNum = 0;
  int board = 0;
};

enum class StoreResult {
  Stored,
  BaseFull,
  TextFull,
  SlotsFull,
  BadBoard,
  InfoBehind,
  ListInTwoSpellings,
  // The refusals below come with a line that names what was found.
  SlotFilesDisagree,  // record counts that no interrupted store leaves
  TextPastEnd,        // a live message's text reaches past the text file
  ListUnwritable,     // the export list can be neither opened nor created
};

// A run that only counts opens the base for reading and leaves the
// directory as it found it; a posting run opens it for writing.
enum class BaseAccess { ReadOnly, ReadWrite };

class BaseInterface {
 public:
  virtual ~BaseInterface() = default;

  // Whether path names a file of the base, an export list or the
  // semaphore: the same file under any link, or, for one not made yet, the
  // name the base would give it there (in any letter case).
  [[nodiscard]] virtual bool NamesFileOfBase(const std::string& path) const = 0;
  // The same for a file already open: asked of its descriptor, so no link
  // or rename since the open can hide what it is.
  [[nodiscard]] virtual bool IsFileOfBase(const File& f) const = 0;
  // Takes back a half-stored message, gives back the lock and closes the
  // files, ending the run with the numbered error when a close fails.
  // Destroying the base does the same without reporting.
  virtual void Close() = 0;

  // Hands every live message of the boards places lists (and with a
  // window, only those whose date lies in it) to `to` as batches of keys
  // of field, in slot order. A failing read ends the run (RunEnd).
  virtual ListedCounts ReadListedKeys(MsgField field, const BoardPlaces& places,
                                      const std::optional<DateWindow>& window, KeyReceiver& to) = 0;

  // Stores the message under the lock (see BaseLock): on any result but
  // Stored nothing has changed, and for the refusals that come with a
  // line `why` (when given) holds it.
  [[nodiscard]] virtual StoreResult Store(const OutgoingMessage& message, const MessageText& text,
                                          std::string* why) = 0;
  // The message stored for good, once there is one.
  virtual std::optional<StoredMessage> Stored() const = 0;
  // The last second in which a file a store writes was changed (see
  // FileModifiedSecond), 0 for a base never written: asked under the lock,
  // a MSGID serial past it is past the serial of every earlier post.
  [[nodiscard]] virtual int LastChangeSecond(std::int64_t& second) = 0;

 protected:
  friend class BaseLock;
  // Taken and given back by BaseLock only; giving back first takes back a
  // message half stored.
  [[nodiscard]] virtual LockOutcome TakeLock() = 0;
  virtual void GiveBackLock() = 0;
};

// Opens the base in directory (ending the run with its error when that
// fails); listing, when given, is the directory's names as the caller has
// just listed them (LookForBaseFiles), so it is not listed again. The one
// format there is, Hudson, is the one opened; a second format would be
// told apart here, by the files the directory holds.
std::unique_ptr<BaseInterface> OpenMessageBase(const std::string& directory, BaseAccess access,
                                               const std::vector<std::string>* listing = nullptr);

// The lock as a scope: taken on construction, given back on the way out,
// after a half-stored message has been taken back.
class BaseLock {
 public:
  explicit BaseLock(BaseInterface& base) : base_(base), outcome_(base.TakeLock()) {}
  ~BaseLock() { base_.GiveBackLock(); }
  BaseLock(const BaseLock&) = delete;
  BaseLock& operator=(const BaseLock&) = delete;
  LockOutcome Outcome() const { return outcome_; }

 private:
  BaseInterface& base_;
  LockOutcome outcome_;
};
