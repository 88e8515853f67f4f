// What a Hudson run makes of the control file's area lines: board numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "base/base_interface.h"
#include "control/control.h"

// The words a Hudson run's screen, report and check use for its areas.
inline constexpr AreaWords HudsonWords{"Board", "board", "boards"};

// The boards of lines 12 on: each a number from 1 to 200, or 0, which
// ends the list (the lines after it are still checked); the first 200
// lines only; a board listed again dropped. A line that is no number ends
// the run with 106, one out of range and a list with no board with their
// refusal lines (RunEnd). The table ends with board 0, which a walk of
// the list visits like a board.
AreaTable HudsonAreaTable(const ControlSettings& settings);
// The same table for boards already read (for tests and tools).
AreaTable HudsonBoardTable(const std::vector<std::uint8_t>& boards);
// Line 2's board as written: a line that is no number ends the run with
// 106; the end of the file is 0. Its range is checked when posting starts.
std::int32_t HudsonPostBoard(const ControlSettings& settings);
// Whether line 2 reads as a board number (or the file ended before it).
bool HudsonPostLineIsNumber(const ControlSettings& settings);
// The board to post into, refused before the lock is taken when the info
// record has no counter for it ("Message not posted: board N is not ...").
Area HudsonPostArea(const ControlSettings& settings);
// The board an area of a Hudson table names, or -1.
std::int32_t HudsonBoardOf(const Area& area);
// "board N is not a board from 1 to 200"
std::string NotABoardText(std::int64_t board);
