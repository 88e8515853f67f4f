#include "platform/screen.h"

namespace console {

namespace {

// A cell shows nothing where its glyph is a blank (0x00, 0xFF and the
// blank itself).
bool CellIsBlank(const ScreenCell& cell) {
  return Cp437ToUtf8(cell.ch) == " ";
}

// The columns of a row up to its last cell that shows something; 0 for a
// blank row.
int ShownWidth(const ScreenModel& s, int row) {
  int width = ScreenCols;
  while (width > 0 && CellIsBlank(s.cells[row - 1][width - 1])) --width;
  return width;
}

void AppendGlyphs(std::string& line, const ScreenModel& s, int row, int width) {
  // Printable ASCII is its own glyph: a run of it goes on in one piece.
  char plain[ScreenCols];
  std::size_t n = 0;
  for (int c = 0; c < width; ++c) {
    const unsigned char ch = s.cells[row - 1][c].ch;
    if (ch >= 0x20 && ch < 0x7F) {
      plain[n++] = static_cast<char>(ch);
      continue;
    }
    line.append(plain, n);
    n = 0;
    line.append(Cp437ToUtf8(ch));
  }
  line.append(plain, n);
}

void TrimBlanks(std::string& line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

}  // namespace

void ScreenModel::Write(std::string_view text) {
  for (char ch : text) {
    // Text that runs on from the row above makes one line with it; text
    // put at the start of a row otherwise begins a line of its own.
    if (cursorCol == 1) {
      continued[cursorRow - 1] = wrapped || goesOn;
      goesOnAfterBlank[cursorRow - 1] = goesOn;
    }
    wrapped = goesOn = false;
    cells[cursorRow - 1][cursorCol - 1] =
        ScreenCell{static_cast<unsigned char>(ch), textColour, textBlink};
    if (cursorCol == ScreenCols) {
      NextRow();
      wrapped = true;
    } else {
      ++cursorCol;
    }
  }
}

void ScreenModel::GoOnNextRow() {
  NextRow();
  goesOn = true;
}

void ScreenModel::NextRow() {
  cursorCol = 1;
  wrapped = goesOn = false;
  if (cursorRow < ScreenRows) {
    ++cursorRow;
    return;
  }
  for (int r = 0; r + 1 < ScreenRows; ++r) {
    for (int c = 0; c < ScreenCols; ++c) cells[r][c] = cells[r + 1][c];
    continued[r] = continued[r + 1];
    goesOnAfterBlank[r] = goesOnAfterBlank[r + 1];
  }
  for (int c = 0; c < ScreenCols; ++c)
    cells[ScreenRows - 1][c] = ScreenCell{' ', textColour, false};
  continued[ScreenRows - 1] = false;
  goesOnAfterBlank[ScreenRows - 1] = false;
}

void ScreenModel::SetColour(int colour) {
  textColour = static_cast<std::uint8_t>(colour & 0x0F);
  textBlink = (colour & 0x10) != 0;
}

void ScreenModel::GotoXY(int col, int row) {
  if (col < 1 || col > ScreenCols || row < 1 || row > ScreenRows) return;
  cursorCol = col;
  cursorRow = row;
  wrapped = goesOn = false;
}

void ScreenModel::Clear() {
  for (auto& row : cells)
    for (ScreenCell& c : row) c = ScreenCell{' ', textColour, false};
  cursorCol = 1;
  cursorRow = 1;
  for (bool& c : continued) c = false;
  for (bool& c : goesOnAfterBlank) c = false;
  wrapped = goesOn = false;
  anchored = true;
}

void ScreenModel::ClearEol() {
  if (cursorCol == 1) continued[cursorRow - 1] = goesOnAfterBlank[cursorRow - 1] = false;
  for (int c = cursorCol; c <= ScreenCols; ++c)
    cells[cursorRow - 1][c - 1] = ScreenCell{' ', textColour, false};
}

void ScreenModel::SetCursorType(int startLine, int endLine) {
  cursorHidden = (startLine & 0x20) != 0;
  if (!cursorHidden) {
    cursorStart = startLine & 0x1F;
    cursorEnd = endLine & 0x1F;
  }
}

std::string ScreenModel::RowTrimmed(int row) const {
  std::string s;
  for (int c = 0; c < ScreenCols; ++c) s.push_back(static_cast<char>(cells[row - 1][c].ch));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string ScreenModel::Lines() const {
  // Each row's glyphs are looked at once: the width a row shows is known
  // from its cells, and a row is rendered only as far as the text needs it
  // (whole when the next row continues it: the blanks between are text).
  int widths[ScreenRows];
  int lastRow = 0;
  for (int r = 1; r <= ScreenRows; ++r) {
    widths[r - 1] = ShownWidth(*this, r);
    if (widths[r - 1] > 0) lastRow = r;
  }
  std::string out;
  std::string line;
  for (int r = 1; r <= lastRow; ++r) {
    line.clear();
    // A row goes on whole into the next one (the blanks between are text)
    // unless the next one goes on after a blank of its own.
    const auto shown = [&](int row) {
      return row < lastRow && continued[row] && !goesOnAfterBlank[row] ? ScreenCols
                                                                       : widths[row - 1];
    };
    AppendGlyphs(line, *this, r, shown(r));
    while (r < lastRow && continued[r]) {
      if (goesOnAfterBlank[r]) {
        TrimBlanks(line);
        line += ' ';
      }
      ++r;
      AppendGlyphs(line, *this, r, shown(r));
    }
    TrimBlanks(line);
    out += line;
    out += '\n';
  }
  return out;
}

int ScreenModel::RowBelowTheText() const {
  int last = 0;
  for (int r = 0; r < ScreenRows; ++r)
    for (const ScreenCell& c : cells[r])
      if (c.ch != ' ' && c.ch != 0) {
        last = r + 1;
        break;
      }
  return last + 1;
}

}  // namespace console
