// What the run needs of a message base, whatever its format: the seam
// each format goes behind (the Hudson base, base/hudson; JAM areas,
// base/jam), chosen by the table of formats (base/formats). The scan sees
// the base only through the listed keys of its areas; posting hands it a
// message to store; neither decodes or builds a record, so the byte
// layout of a format stays in its own folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/kinds.h"
#include "platform/files.h"
#include "platform/run_end.h"

struct MessageText;

// The days a run counts, both included, as DateKey numbers (util/calendar.h).
struct DateWindow {
  std::int32_t first = 0;
  std::int32_t last = 0;
};

// The longest key the tally keeps: a longer one is cut to it.
inline constexpr int KeyTextMax = 35;

// What a run's screen, report and check call the areas of a format: a
// word for one with a capital ("Board", "Area"), in the running text
// ("board", "area") and more than one ("boards", "areas").
struct AreaWords {
  const char* title = "";
  const char* word = "";
  const char* plural = "";
};

// One area of the list as the run sees it: its place in the list (from
// 0), the label the screen, the report, the check, the CSV and the page
// name it by (a Hudson board's number, a JAM area's tag), and where the
// format finds it, which only the format reads.
struct Area {
  std::uint32_t place = 0;
  std::string label;
  std::string location;
};

// The areas a run counts, each once, in the order of the control file,
// as the table of formats resolved them: the first `listed` are the
// control file's; a format whose list ends in a marker that a walk visits
// like an area (Hudson's 0) has it as one more area after them.
struct AreaTable {
  std::vector<Area> areas;
  std::size_t listed = 0;
  AreaWords words;
};

// One live message of a listed area: its key, at most KeyTextMax bytes
// (bytes as the base keeps them, not cut further), met in the area at
// place in the list, as the order'th message a walk of that area meets.
// A walk area by area meets an area's messages in rising order.
struct KeyAt {
  const unsigned char* bytes;
  std::uint32_t size;
  std::uint32_t place;
  std::uint64_t order;
};

// Past the bytes of every key of a batch this many can be read (zeros or
// whatever follows them): a reader that keeps its keys in records can
// promise the tally's whole word-wise read.
inline constexpr std::size_t KeyReadAhead = 40;

// Takes the keys of a read, batch by batch, in the order of a walk.
class KeyReceiver {
 public:
  // Once, before the first batch: the keys to make room for at once. A
  // base of bounded size says at most how many will come; one without a
  // bound says fewer, and the receiver grows past them as keys come.
  virtual void Expect(std::size_t keys) = 0;
  // readable: how many bytes from each key's start may be read (at least
  // its size; KeyReadAhead or more lets the tally read it in words).
  virtual void Take(const KeyAt* keys, std::size_t count, std::size_t readable) = 0;

 protected:
  ~KeyReceiver() = default;
};

// What a read of the listed keys met, per area of the table: the live
// messages a walk area by area would visit, and of them those whose header
// is not written yet (being appended right now), which have no key.
struct ListedCounts {
  std::vector<std::int64_t> live;
  std::vector<std::int64_t> pastEnd;
  std::int64_t keys = 0;  // handed to the receiver

  explicit ListedCounts(std::size_t areas = 0) : live(areas), pastEnd(areas) {}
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
  Area area;  // as the table of formats resolved the posting line
  std::string whoTo, whoFrom, subject;
  std::uint16_t origZone = 0, origNet = 0, origNode = 0;
};

// The message a store of this run has put into the base for good.
struct StoredMessage {
  std::int64_t msgNum = 0;
  std::string label;  // the area's
  std::string word;   // what the format calls an area (AreaWords::word)
};

// What a posting run will post into, told to the base as it opens it: the
// area (line 2, when the format checked it with the area lines) and the
// echo toss log (--echotoss) that a format with such a list writes to.
struct PostTarget {
  const Area* area = nullptr;
  std::string echoToss;
};

// What a post would come to, as a check of the run tells it: the number
// the message would get (when the format can tell) and the export lists
// it would write.
struct PostPreview {
  std::optional<std::int64_t> number;
  std::vector<std::string> lists;
};

// Ends the run with a post refused before the lock: "Message not posted: "
// and why, after the error beep and the status marker.
[[noreturn]] inline void RefusePosting(const std::string& why) {
  throw RunEnd(ExitRefused, "Message not posted: " + why, EndLook::BeepStatus);
}

// What a store came to: stored, or refused before anything was written
// with the line that says why, in the format's own words.
struct StoreResult {
  bool stored = false;
  std::string refusal;

  static StoreResult Stored() { return {true, {}}; }
  static StoreResult Refused(std::string why) { return {false, std::move(why)}; }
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

  // Hands every live message of the table's areas (and with a window,
  // only those whose date lies in it) to `to` as batches of keys of field;
  // the counts come per area of the table. A failing read ends the run
  // (RunEnd).
  virtual ListedCounts ReadListedKeys(MsgField field, const AreaTable& areas,
                                      const std::optional<DateWindow>& window, KeyReceiver& to) = 0;

  // Stores the message under the lock (see BaseLock): on a refusal
  // nothing has changed.
  [[nodiscard]] virtual StoreResult Store(const OutgoingMessage& message,
                                          const MessageText& text) = 0;
  // The message stored for good, once there is one.
  virtual std::optional<StoredMessage> Stored() const = 0;
  // What a post into area would come to, found without writing or locking
  // anything; nothing for a format that cannot tell before its lock.
  virtual std::optional<PostPreview> PreviewPost(const Area& /*area*/,
                                                 const std::string& /*echoToss*/) const {
    return std::nullopt;
  }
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
