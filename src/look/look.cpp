#include "look/look.h"

#include "platform/console.h"
#include "platform/run_end.h"

void ShowBanner(std::string_view version, const std::vector<std::string>& environmentLines) {
  console::ClearScreen();
  console::SetColour(ColourWhite);
  console::Write("MBTALLY v");
  console::Write(version);
  console::EndLine();
  console::GotoXY(1, screen_row::Environment);
  console::SetColour(ColourWhite);
  for (const std::string& line : environmentLines) {
    console::Write(line);
    console::EndLine();
  }
  // Only the first environment line stays: row 4 is the gap before the run.
  console::GotoXY(1, screen_row::Environment + 1);
  console::ClearEol();
  console::EndLine();
}

void WriteStatusMarker() {
  console::SetColour(ColourLightRed);
  console::Write("\xFE ");
  console::SetColour(ColourWhite);
}

void StatusLine(std::string_view text) {
  WriteStatusMarker();
  console::Write(text);
  console::EndLine();
}

void ErrorBeep() {
  console::Sound(300);
  console::Delay(300);
  console::Sound(200);
  console::Delay(300);
  console::NoSound();
}

void HideCursor() {
  console::SetCursorType(0x20, 0x00);
}

void ShowCursor() {
  console::SetCursorType(0x06, 0x07);
}

void ShowRunEnd(const RunEnd& end) {
  if (end.Look() != EndLook::Plain) ErrorBeep();
  if (end.Line().empty()) return;
  if (end.Look() == EndLook::BeepStatus) {
    StatusLine(end.Line());
    return;
  }
  if (console::Screen().cursorCol != 1) console::EndLine();
  console::Write(end.Line());
  console::EndLine();
}
