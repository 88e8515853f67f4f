// Appending one composed message to the open, locked base.
#pragma once

#include <cstdint>
#include <string>

#include "base/base_interface.h"
#include "base/hudson/names.h"
#include "base/hudson/records.h"
#include "base/msg_text.h"

class MessageBase;

// What a store of the Hudson base came to.
enum class HudsonStore {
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

// The line a refusal is shown with ("the message base has reached message
// number 32767", ...); why is the line the store found, for those that
// come with one, board the board asked for.
std::string HudsonRefusalText(HudsonStore result, std::int64_t board, const std::string& why);

// Appends the message to the open, locked base and to its export list.
// What the format cannot hold, a base whose files do not fit together and
// an export list that cannot be written are refused before anything is
// written: on any result but Stored nothing has changed, and for the last
// three `why` (when given) says what was found. A failing file call ends
// the run with its numbered error (RunEnd).
//
// The order is what makes a crash at any point harmless: text, header and
// receiver record past the index's end and flushed; then the info record,
// the index record and the export entry, one right after the other; then
// those three flushed. A crash before the info record leaves records past
// the index that the next store reuses; one after it at worst a skipped
// number; none a live number above highMsg.
[[nodiscard]] HudsonStore StoreMessage(MessageBase& base, MsgHdrRec& header,
                                       const MessageText& text, std::string* why = nullptr);
// Takes back a store that ended before its export entry (or, without an
// export list, its index record) was written: cuts the four files to their
// former sizes and writes the former info again. Runs on the way out of a
// failed run, and only under the lock; its own failures are ignored.
void UndoPendingStore(MessageBase& base);
// A part of a header's postDate or postTime (a month, day, year, hour or
// minute) in at least two digits; one of four digits, a year, keeps its
// last two (1994 is "94").
std::string PostPartText(std::uint16_t value);
