#include "util/code_page.h"

#include "platform/console.h"

std::string Utf8FromCp437(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) out.append(console::Cp437ToUtf8(static_cast<unsigned char>(c)));
  return out;
}

std::string Cp437FromUtf8(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(utf8[i++]);
      continue;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > utf8.size()) return std::string(utf8);
    const std::string_view glyph = utf8.substr(i, length);
    int found = -1;
    // The upper half only: ASCII stands for itself and the glyphs of the
    // control bytes are never typed as names.
    for (int b = 0x80; b <= 0xFF && found < 0; ++b)
      if (console::Cp437ToUtf8(static_cast<unsigned char>(b)) == glyph) found = b;
    if (found < 0) return std::string(utf8);
    out.push_back(static_cast<char>(found));
    i += length;
  }
  return out;
}
