#include "look/look.h"

#include "platform/console.h"
#include "platform/run_end.h"

void ShowBanner(std::string_view version, const std::vector<std::string>& environmentLines) {
  ConClearScreen();
  ConSetColour(ColourWhite);
  ConWrite("MBTALLY v");
  ConWrite(version);
  ConEndLine();
  ConGotoXY(1, screen_row::Environment);
  ConSetColour(ColourWhite);
  for (const std::string& line : environmentLines) {
    ConWrite(line);
    ConEndLine();
  }
  // Only the first environment line stays: row 4 is the gap before the run.
  ConGotoXY(1, screen_row::Environment + 1);
  ConClearEol();
  ConEndLine();
}

void WriteStatusMarker() {
  ConSetColour(ColourLightRed);
  ConWrite("\xFE ");
  ConSetColour(ColourWhite);
}

void StatusLine(std::string_view text) {
  WriteStatusMarker();
  ConWrite(text);
  ConEndLine();
}

void ErrorBeep() {
  ConSound(300);
  ConDelay(300);
  ConSound(200);
  ConDelay(300);
  ConNoSound();
}

void HideCursor() {
  ConSetCursorType(0x20, 0x00);
}

void ShowCursor() {
  ConSetCursorType(0x06, 0x07);
}

void ShowRunEnd(const RunEnd& end) {
  if (end.Look() != EndLook::Plain) ErrorBeep();
  if (end.Line().empty()) return;
  if (end.Look() == EndLook::BeepStatus) {
    StatusLine(end.Line());
    return;
  }
  if (Screen.cursorCol != 1) ConEndLine();
  ConWrite(end.Line());
  ConEndLine();
}
