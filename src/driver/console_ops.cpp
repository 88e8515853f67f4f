/*
 * Draws the opening screen and the marked status lines through the Con calls, and sounds the error
 * tones. The colour is shared state: what a function sets last stays for the next write.
 */
#include "driver/console_ops.h"

#include "env/environment.h"
#include "platform/console.h"

void ShowBanner(const std::string& versionText) {
  ConClearScreen();
  ConSetColour(ColourWhite);
  ConWrite("MBTALLY v" + versionText);
  ConEndLine();
  ConGotoXY(1, 3);
  ConSetColour(ColourWhite);
  PrintEnvironment();
  // Only the first environment line stays: row 4 is the gap before the run.
  ConGotoXY(1, 4);
  ConClearEol();
  ConEndLine();
}

// Ends in white, so text the caller writes next is not red.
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
