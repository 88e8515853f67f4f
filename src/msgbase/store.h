// Appending one composed message to the open, locked base.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/msg_text.h"
#include "msgbase/records.h"

inline constexpr const char* NetmailListName = "NETMAIL.BBS";
inline constexpr const char* EchomailListName = "ECHOMAIL.BBS";

enum class StoreResult { Stored, BaseFull, TextFull, SlotsFull, BadBoard, InfoBehind };

// Checks what the format can hold before anything is written; on any
// result but Stored nothing has changed.
StoreResult StoreMessage(MsgHdrRec& header, const MessageText& text);
// Only after StoreMessage has found that the blocks get numbers up to 65535.
// Takes back a store that ended before the info record counted it: cuts
// the four files to their former sizes and writes the former info again.
// Runs on the way out of a failed run, so its own failures are ignored.
void UndoPendingStore();
void WriteMessageText(MsgHdrRec& header, const MessageText& text);
void WriteMsgIdx(std::int32_t slot, const MsgIdxRec& r);
void WriteMsgHeader(std::int32_t slot, const MsgHdrRec& r);
void WriteMsgToIdx(std::int32_t slot, const MsgToIdxRec& r);
std::string DatePartText(std::uint16_t value);
