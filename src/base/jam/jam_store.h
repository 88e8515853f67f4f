// Posting one message into a JAM area under the area's lock, and listing
// it for the tossers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/base_interface.h"
#include "base/jam/jam_area_files.h"
#include "base/msg_text.h"
#include "platform/clock.h"
#include "platform/files.h"

// What the subfields of a message can hold: a longer text is cut, as the
// readers of JAM areas size their fields.
inline constexpr std::size_t JamSubfieldMax = 100;
inline constexpr std::size_t JamPidMax = 40;

// A message as a JAM area keeps it: the texts of its subfields and the
// text for .jdt.
struct JamMessage {
  std::string origin;  // OADDRESS: the posting address as the MSGID gives it
  std::string whoFrom, whoTo, subject;
  std::string msgId;  // the MSGID line's text after "MSGID: "
  std::string pid;    // the PID line's text after "PID: "
  std::string body;   // the lines without the kludges, each ended by CR
};

// The composed message text (kludge lines, the report's lines, the tear
// and origin lines, each ended by CR) as a JAM area keeps it: the MSGID
// and PID kludges become subfields, and no kludge line stays in the text,
// whose readers would show it.
JamMessage JamMessageOf(const OutgoingMessage& message, const MessageText& text);

// Where a store lists its message for the tossers.
struct JamExportLists {
  std::string echomailDir;  // where echomail.jam lies: empty or ending in '/'
  std::string echoToss;     // the echo toss log to name the area in, or empty
  std::string tag;          // the area's echo tag, as the echo toss log names it
};

// The message a store has put into the area for good.
struct JamStored {
  std::uint32_t number = 0;
  std::vector<std::string> lists;  // the lists its entries went into
};

// A store taken back on a failure needs what the files were before it.
struct JamPendingStore {
  bool active = false;
  std::int64_t jhrSize = 0, jdtSize = 0, jdxSize = 0;
  std::vector<unsigned char> fixedHeader;
  File echomail, echoToss;
  std::int64_t echomailSize = -1, echoTossSize = -1;  // -1: nothing written there yet
};

// What a store came to; every refusal comes with the line that says what
// was found.
enum class JamStoreResult {
  Stored,
  Damaged,             // the area's files do not fit together, or it is full
  ListInTwoSpellings,  // echomail.jam exists in two spellings
  ListUnwritable,      // a list can be neither opened nor made
};

// The area a posting run writes to (line 2), open for writing.
class JamPostTarget {
 public:
  JamPostTarget() = default;
  JamPostTarget(const JamPostTarget&) = delete;
  JamPostTarget& operator=(const JamPostTarget&) = delete;
  ~JamPostTarget();

  // Finds the area's files (a path without extension) and opens its .jhr
  // for writing: the lock is on it. 0 or the DOS error of the open; a
  // .jhr missing in every spelling is 2.
  [[nodiscard]] int Open(const std::string& area);
  // The lock (jam_lock.h).
  [[nodiscard]] LockOutcome TakeLock();
  // Takes back a store cut off by a failure, then releases the lock.
  void GiveBackLock();
  // GiveBackLock, then the files closed; the error of a close fails.
  [[nodiscard]] int Close();

  // Appends the message under the lock and lists it. Damage, what the
  // format cannot number or address and lists that cannot be written are
  // refused before anything is written (why, when given, says what was
  // found): on any result but Stored the area and the lists are as they
  // were. A failing file call ends the run with its numbered error
  // (RunEnd), and the way out takes the message back (GiveBackLock).
  //
  // The order makes a crash at any point harmless, each part synced before
  // the next: the text at the end of .jdt and the header with its
  // subfields at the end of .jhr (unreachable without an index record);
  // the index record, which makes the message visible; its export
  // entries; the fixed header's counts, which readers do not rely on.
  [[nodiscard]] JamStoreResult Store(const JamMessage& message, const JamExportLists& lists,
                                     std::string* why = nullptr);
  const std::optional<JamStored>& Stored() const { return stored_; }
  // The last second in which a file the store appends to (.jhr, .jdt,
  // .jdx) was changed (FileModifiedSecond), 0 when none is there: a MSGID
  // serial past it is past that of every earlier post into the area.
  [[nodiscard]] int LastChangeSecond(std::int64_t& second);

  const std::string& Area() const { return area_; }
  const JamAreaFiles& Files() const { return files_; }
  File& HeaderFile() { return jhr_; }
  bool Locked() const { return locked_; }

 private:
  void UndoPendingStore();

  std::string area_;
  JamAreaFiles files_;
  File jhr_, jdt_, jdx_;
  bool locked_ = false;
  JamPendingStore pending_;
  std::optional<JamStored> stored_;
};

// What a post into the area would come to, found without writing or
// locking anything (for a check of the run): its number, unless the area
// would refuse it or cannot be read, and the lists it would write.
struct JamPostPreview {
  std::optional<std::int64_t> number;
  std::string echomail;  // empty when it exists in two spellings
  std::string echoToss;  // empty without an echo toss log
};
JamPostPreview PreviewJamPost(const std::string& area, const JamExportLists& lists);

// The seconds since 1970 of a local date and time taken as UTC, as JAM
// dates are written; 0 (no date) outside what 32 bits can hold.
std::uint32_t JamDateOf(const Date& date, const TimeOfDay& time);
