// The text console: an in-memory 80x25 screen of PC cells that every
// console operation works on, drawn on the controlling terminal when there
// is one. Tests read the model directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The console is process-wide, as the screen it stands for: one model of
// the screen and one stop flag, which a signal handler sets.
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
  bool wrapped = false;  // the cursor reached its place by running off a row
};

extern ScreenModel Screen;

// Start-up: resets the model, finds the controlling terminal (none when
// TERM says it cannot place the cursor) and installs the stop signals
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT) and those of job control (SIGTSTP,
// SIGCONT).
void Start();

void Write(std::string_view text);
void EndLine();
void SetColour(int colour);  // 0..31; 16 and above blink
void GotoXY(int col, int row);
void ClearScreen();
void ClearEol();
void Sound(int hz);
void NoSound();
void Delay(int ms);
// BIOS cursor type: bit 5 of startLine hides the cursor.
void SetCursorType(int startLine, int endLine);

// Draw what changed (rate-limited unless forced). Called by the layer
// itself at line ends, before delays and at exit.
void Flush(bool force);
// Whether the model is drawn on a terminal as it changes. Without one,
// nobody sees a state that a later one writes over before the end.
bool Draws();
// Last output of the process: final draw, or without a terminal the final
// screen as plain text on standard error. A failed run on a terminal whose
// standard error is not that terminal writes the screen there too.
void Finish(bool failed = false);

// The stop request (SIGINT and friends) as the console layer sees it.
bool BreakPending();
void RaiseBreak();  // what the signal handler does; tests call it too
// A pending stop ends the run here (RunEnd, 255), as at the next output.
// For waits that write nothing, once they have tidied up.
void ActOnStop();
// Draws the whole screen again if the run was continued after a stop by
// job control (fg); for waits that write nothing.
void Refresh();

// Seams for tests: ModelOnly never touches a terminal or standard error.
enum class Output { Auto, ModelOnly };
void SetOutput(Output mode);

// Test helpers over the model.
std::string ScreenRowText(int row);       // 80 raw bytes of a row
std::string ScreenRowTrimmed(int row);    // without trailing blanks
std::string ScreenTextUtf8(int lastRow);  // rows 1..lastRow as UTF-8, one per line
// The screen as the lines of text it holds, up to the last row that is not
// blank: a row continued from the row above joins it, trailing blanks go.
std::string ScreenLines();

// Code page 437 byte to UTF-8 (0x00 shows as a blank).
std::string_view Cp437ToUtf8(unsigned char ch);

}  // namespace console
