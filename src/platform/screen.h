// The PC's 80x25 text screen as a value: the cells, the cursor, the text
// colour, and what writing, moving and clearing do to them. The console
// keeps the run's screen in one; a terminal draws it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

inline constexpr int ScreenCols = 80;
inline constexpr int ScreenRows = 25;

struct ScreenCell {
  unsigned char ch = ' ';
  std::uint8_t colour = 7;  // PC foreground 0..15
  bool blink = false;
};

struct ScreenModel {
  ScreenCell cells[ScreenRows][ScreenCols];
  int cursorCol = 1;  // 1-based
  int cursorRow = 1;
  std::uint8_t textColour = 7;
  bool textBlink = false;
  bool cursorHidden = false;
  int cursorStart = 6;  // scan lines of the visible cursor shape
  int cursorEnd = 7;
  bool anchored = false;  // the screen has been cleared once: we own it now
  int soundHz = 0;        // speaker frequency, 0 when silent
  // A row that text ran onto from the end of the row above: one line of
  // text, which a log must not split.
  bool continued[ScreenRows] = {};
  // Of those, a row a message goes on to by design ("... of" and the path
  // under it): a log joins the two with one blank.
  bool goesOnAfterBlank[ScreenRows] = {};
  bool wrapped = false;  // the cursor reached its place by running off a row
  bool goesOn = false;   // the cursor reached its place by GoOnNextRow

  // Text at the cursor, wrapping after column 80 and scrolling at the
  // bottom, in the text colour.
  void Write(std::string_view text);
  // The cursor to the start of the next row, scrolling at the bottom.
  void NextRow();
  // The same, for a line the screen goes on with on the next row.
  void GoOnNextRow();
  void SetColour(int colour);     // 0..31; 16 and above blink
  void GotoXY(int col, int row);  // outside the screen: no move
  // Blanks in the text colour, the cursor home; the screen is ours from now on.
  void Clear();
  void ClearEol();
  // BIOS cursor type: bit 5 of startLine hides the cursor.
  void SetCursorType(int startLine, int endLine);

  // A row's raw bytes without trailing blanks.
  std::string RowTrimmed(int row) const;
  // The screen as the lines of text it holds, in UTF-8, up to the last row
  // that is not blank: a row continued from the row above joins it,
  // trailing blanks go.
  std::string Lines() const;
  // The row below the last one that holds text: where whatever comes after
  // the run may write.
  int RowBelowTheText() const;
};

// Code page 437 byte to UTF-8 (0x00 shows as a blank).
std::string_view Cp437ToUtf8(unsigned char ch);

}  // namespace console
