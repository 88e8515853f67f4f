#include "support/screen_text.h"

#include "platform/console.h"

std::string ScreenRowText(int row) {
  std::string s;
  for (const console::ScreenCell& c : console::Screen().cells[row - 1])
    s.push_back(static_cast<char>(c.ch));
  return s;
}

std::string ScreenTextUtf8(int lastRow) {
  std::string out;
  for (int r = 1; r <= lastRow && r <= console::ScreenRows; ++r) {
    std::string line;
    for (const console::ScreenCell& c : console::Screen().cells[r - 1])
      line.append(console::Cp437ToUtf8(c.ch));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string WholeScreenText() {
  std::string text;
  for (int row = 1; row <= console::ScreenRows; ++row) text += ScreenRowText(row);
  return text;
}
