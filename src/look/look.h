// The look every phase shares: the banner, the status marker and line, the
// error beep and the cursor, and the rows of the screen each phase writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class RunEnd;

inline constexpr int ColourLightGreen = 10;
inline constexpr int ColourLightRed = 12;
inline constexpr int ColourWhite = 15;
inline constexpr int ColourBlinkWhite = 31;

// The fixed rows of the run's screen, top to bottom. Later status lines
// follow one another from the summary on.
namespace screen_row {
inline constexpr int Banner = 1;
inline constexpr int Environment = 3;
inline constexpr int FirstStatus = 5;  // "Creating WRITERS Top 10", the usage text
inline constexpr int ControlFile = 6;  // "Using Control-File [...]"
inline constexpr int Board = 7;        // the board being scanned, then "[FINISHED]"
inline constexpr int Progress = 8;     // the progress bar, then "Creating [report] ..."
}  // namespace screen_row

// Clears the screen, writes the banner on row 1 and the environment lines
// from row 3 (only the first stays), and leaves the cursor on row 5.
void ShowBanner(std::string_view version, const std::vector<std::string>& environmentLines);
void WriteStatusMarker();                // 0xFE and a blank in light red, then white
void StatusLine(std::string_view text);  // marker, text, line end
void ErrorBeep();
void HideCursor();
void ShowCursor();

// Shows how the run ended below whatever it has drawn: the beep, then the
// end's line (as a status line when it asks for one).
void ShowRunEnd(const RunEnd& end);
