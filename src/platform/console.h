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
};

extern ScreenModel Screen;

// Start-up: resets the model, finds the controlling terminal and installs
// the stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT).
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

// Seams for tests: ModelOnly never touches a terminal or standard error.
enum class Output { Auto, ModelOnly };
void SetOutput(Output mode);

// Test helpers over the model.
std::string ScreenRowText(int row);       // 80 raw bytes of a row
std::string ScreenRowTrimmed(int row);    // without trailing blanks
std::string ScreenTextUtf8(int lastRow);  // rows 1..lastRow as UTF-8, one per line

// Code page 437 byte to UTF-8 (0x00 shows as a blank).
std::string_view Cp437ToUtf8(unsigned char ch);

}  // namespace console
