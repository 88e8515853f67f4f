// Appending one composed message to the open, locked base.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/msg_text.h"
#include "msgbase/records.h"

inline constexpr const char* NetmailListName = "NETMAIL.BBS";
inline constexpr const char* EchomailListName = "ECHOMAIL.BBS";

class MessageBase;

enum class StoreResult {
  Stored,
  BaseFull,
  TextFull,
  SlotsFull,
  BadBoard,
  InfoBehind,
  ListInTwoSpellings,
};

// Appends the message to the open, locked base and to its export list.
// What the format cannot hold is refused before anything is written: on
// any result but Stored nothing has changed. A failing file call ends the
// run with its numbered error (RunEnd).
StoreResult StoreMessage(MessageBase& base, MsgHdrRec& header, const MessageText& text);
// Takes back a store that ended before the info record counted it: cuts
// the four files to their former sizes and writes the former info again.
// Runs on the way out of a failed run, so its own failures are ignored.
void UndoPendingStore(MessageBase& base);
// Only after StoreMessage has found that the blocks get numbers up to 65535.
void WriteMessageText(MessageBase& base, MsgHdrRec& header, const MessageText& text);
void WriteMsgIdx(MessageBase& base, std::int32_t slot, const MsgIdxRec& r);
void WriteMsgHeader(MessageBase& base, std::int32_t slot, const MsgHdrRec& r);
void WriteMsgToIdx(MessageBase& base, std::int32_t slot, const MsgToIdxRec& r);
std::string DatePartText(std::uint16_t value);
