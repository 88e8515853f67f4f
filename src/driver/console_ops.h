// The console operations every phase uses for its look.
#pragma once

#include <string>
#include <string_view>

inline constexpr int ColourLightGreen = 10;
inline constexpr int ColourLightRed = 12;
inline constexpr int ColourWhite = 15;
inline constexpr int ColourBlinkWhite = 31;

void ShowBanner(const std::string& versionText);
void WriteStatusMarker();                // 0xFE and a blank in light red, then white
void StatusLine(std::string_view text);  // marker, text, line end
void ErrorBeep();
void HideCursor();
void ShowCursor();
