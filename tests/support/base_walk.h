// The walk of a Hudson base with one index search per message, board by
// board: the way the base was read before the scan read it in slot order.
// The scan must come out as this walk does; the tests compare the two.
#pragma once

#include <cstdint>

#include "base/hudson/base.h"

// Reads slot's header (cleared first); a slot past the end of MsgHdr.Bbs
// ends the run with the read error.
void ReadMsgHeader(MessageBase& base, std::int32_t slot, MsgHdrRec& header);
// The first live slot of board, or -1.
std::int32_t FindFirstInBoard(MessageBase& base, std::uint8_t board);
// The next live slot of slot's board after slot, or -1.
std::int32_t FindNextInBoard(MessageBase& base, std::int32_t slot);
std::int32_t IndexRecordCount(MessageBase& base);
