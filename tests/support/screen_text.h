// The run's screen as tests read it.
#pragma once

#include <string>

// The 80 raw bytes of a row (1-based).
std::string ScreenRowText(int row);
// All rows' raw bytes one after the other, so a line the screen continued
// onto the next row reads as one text.
std::string WholeScreenText();
// Rows 1..lastRow as UTF-8 without trailing blanks, one per line.
std::string ScreenTextUtf8(int lastRow);
