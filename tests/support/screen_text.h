// The run's screen as tests read it.
#pragma once

#include <string>

// The 80 raw bytes of a row (1-based).
std::string ScreenRowText(int row);
// Rows 1..lastRow as UTF-8 without trailing blanks, one per line.
std::string ScreenTextUtf8(int lastRow);
