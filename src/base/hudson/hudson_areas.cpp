#include "base/hudson/hudson_areas.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "base/hudson/records.h"
#include "platform/run_end.h"
#include "util/text.h"

namespace {

// A board line as a number line is read: its value and the number as
// written (a view of the control line's text, kept by the settings); the
// end of the file (no line) is 0, written as nothing.
struct BoardLine {
  std::int32_t value = 0;
  std::string_view written;
  int line = 0;
};

// The usual board line, one to three digits and nothing or a blank after
// them, read without the general reading of a number: a list of 200
// boards is read on every run.
bool ReadShortBoardLine(const std::string& text, BoardLine& board) {
  std::size_t n = 0;
  std::int32_t value = 0;
  while (n < text.size() && n <= 3 && text[n] >= '0' && text[n] <= '9')
    value = value * 10 + (text[n++] - '0');
  if (n == 0 || n > 3 || (n < text.size() && static_cast<unsigned char>(text[n]) > ' '))
    return false;
  board.value = value;
  board.written = std::string_view(text).substr(0, n);
  return true;
}

BoardLine ReadBoardLine(const ControlSettings& settings, const ControlLine& read) {
  BoardLine board;
  board.line = read.line;
  if (read.endOfFile || ReadShortBoardLine(read.text, board)) return board;
  const std::string token = NumberToken(read.text);
  board.written = std::string_view(read.text).substr(0, token.size());
  const std::optional<std::int32_t> value = ParseNumber(token);
  if (!value) RefuseMalformedNumber(settings.controlPath, read.text, read.line);
  board.value = *value;
  return board;
}

void FillBoardArea(Area& area, std::uint32_t place, std::int32_t board) {
  area.place = place;
  if (board >= 0 && board <= 999) {
    // A board's number, written as NumberToText would.
    char digits[3];
    std::size_t n = 0;
    if (board >= 100) digits[n++] = static_cast<char>('0' + board / 100);
    if (board >= 10) digits[n++] = static_cast<char>('0' + board / 10 % 10);
    digits[n++] = static_cast<char>('0' + board % 10);
    area.label.assign(digits, n);
  } else {
    area.label = NumberToText(board);
  }
  area.location = area.label;
}

Area BoardArea(std::uint32_t place, std::int32_t board) {
  Area area;
  FillBoardArea(area, place, board);
  return area;
}

}  // namespace

AreaTable HudsonBoardTable(const std::vector<std::uint8_t>& boards) {
  AreaTable table;
  table.words = HudsonWords;
  table.areas.reserve(boards.size() + 1);
  for (std::uint8_t board : boards) {
    const auto place = static_cast<std::uint32_t>(table.areas.size());
    FillBoardArea(table.areas.emplace_back(), place, board);
  }
  table.listed = table.areas.size();
  // The list is visited up to and with its terminating 0, which is scanned
  // like a board (a valid base has no live message there).
  table.areas.push_back(BoardArea(static_cast<std::uint32_t>(table.areas.size()), 0));
  return table;
}

AreaTable HudsonAreaTable(const ControlSettings& settings) {
  // Line 2 must be a number whether or not the run posts; its range is
  // only asked when posting starts.
  HudsonPostBoard(settings);
  // Board lines past the list's capacity are not read at all: the list
  // has no room for them and the scan would never see them. The list ends
  // at its first 0; the lines after it are still read and checked. A board
  // listed again is dropped: counting its messages twice would make every
  // share in the report wrong.
  std::array<bool, BoardCount + 1> listed{};
  std::vector<std::uint8_t> boards;
  bool listEnded = false;
  BoardLine firstBoard;
  firstBoard.line = settings.areaListLine;
  const std::size_t lines =
      std::min(settings.areaLines.size(), static_cast<std::size_t>(BoardListCapacity));
  for (std::size_t index = 0; index < lines; ++index) {
    const BoardLine number = ReadBoardLine(settings, settings.areaLines[index]);
    if (number.value < 0 || number.value > BoardCount)
      RefuseControlLine(settings.controlPath, "Invalid number ", std::string(number.written),
                        number.line);
    if (index == 0) firstBoard = number;
    const auto board = static_cast<std::size_t>(number.value);
    if (board == 0) listEnded = true;
    if (!listEnded && !listed[board]) boards.push_back(static_cast<std::uint8_t>(board));
    listed[board] = true;
  }
  // A statistic over no board counts nothing, and posted it is an empty
  // message the whole network sees.
  if (boards.empty())
    RefuseControlLine(settings.controlPath, "Invalid board list ", std::string(firstBoard.written),
                      firstBoard.line);
  return HudsonBoardTable(boards);
}

std::int32_t HudsonBoardOf(const Area& area) {
  // The table's own locations are a board's number in up to three digits:
  // read as such without the general reading of a number.
  const std::string& text = area.location;
  if (!text.empty() && text.size() <= 3 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::int32_t n = 0;
    for (const char c : text) n = n * 10 + (c - '0');
    return n;
  }
  const std::optional<std::int32_t> board = ParseNumber(area.location);
  return board ? *board : -1;
}

std::int32_t HudsonPostBoard(const ControlSettings& settings) {
  return ReadBoardLine(settings, settings.postLine).value;
}

bool HudsonPostLineIsNumber(const ControlSettings& settings) {
  return settings.postLine.endOfFile ||
         ParseNumber(NumberToken(settings.postLine.text)).has_value();
}

std::string NotABoardText(std::int64_t board) {
  return "board " + std::to_string(board) + " is not a board from 1 to " + NumberToText(BoardCount);
}

Area HudsonPostArea(const ControlSettings& settings) {
  const std::int32_t board = HudsonPostBoard(settings);
  // A board the info record has no counter for would be stored nowhere.
  if (board < 1 || board > BoardCount) RefusePosting(NotABoardText(board));
  return BoardArea(0, board);
}
