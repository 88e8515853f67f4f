#include "util/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string UpperCase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string LowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Only a space starts a word, so "1st" becomes "1St" and "o'brien" "O'brien":
// one plain rule gives a name the same spelling in every report, so readers
// who compare this week's ranking with last week's find the same text.
void ProperCaseInPlace(char* first, char* last) {
  bool wordStart = true;
  for (char* p = first; p != last; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (wordStart && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
      wordStart = false;
    } else if (!wordStart && c == ' ') {
      wordStart = true;
    }
    *p = c;
  }
}

std::string ProperCase(std::string s) {
  ProperCaseInPlace(s.data(), s.data() + s.size());
  return s;
}

std::string NumberToText(std::int32_t n) {
  return std::to_string(n);
}

std::string PadToTwoDigits(std::uint16_t n) {
  std::string s = std::to_string(n);
  if (s.size() == 1) s.insert(s.begin(), '0');
  return s;
}

std::string NonNegativeToText(std::int32_t n) {
  std::string s;
  while (n > 0) {
    s.insert(s.begin(), static_cast<char>('0' + n % 10));
    n /= 10;
  }
  return s.empty() ? "0" : s;
}

// The value is first taken to 12 significant digits, which drops the noise of
// the binary fraction, and then rounded on its decimal digits with halves away
// from zero. printf's fixed-point rounding works on the binary value: it gives
// 0.1 for 0.15 (stored just below the half) and 6.2 for the exact half 6.25.
std::string RealToText(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 11);
  if (!std::isfinite(value)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%f", value);
    return buf;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.11e", std::fabs(value));
  // buf is "d.ddddddddddde[+-]XX": twelve digits and the decimal exponent.
  std::string digits;
  const char* p = buf;
  for (; *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  int exponent = std::atoi(p + 1);

  // The digits of value * 10^decimals before its point, then the next digit.
  long kept = static_cast<long>(exponent) + 1 + decimals;
  std::string n;
  if (kept > 0) {
    n = digits.substr(0, static_cast<std::size_t>(std::min<long>(kept, 12)));
    if (kept > 12) n.append(static_cast<std::size_t>(kept - 12), '0');
  }
  if (kept >= 0 && kept < 12 && digits[static_cast<std::size_t>(kept)] >= '5') {
    std::size_t i = n.size();
    while (i > 0 && n[i - 1] == '9') n[--i] = '0';
    if (i == 0)
      n.insert(n.begin(), '1');
    else
      ++n[i - 1];
  }
  n.erase(0, std::min(n.find_first_not_of('0'), n.size()));
  if (n.size() < static_cast<std::size_t>(decimals) + 1)
    n.insert(0, static_cast<std::size_t>(decimals) + 1 - n.size(), '0');
  if (decimals > 0) n.insert(n.size() - static_cast<std::size_t>(decimals), 1, '.');
  if (value < 0) n.insert(n.begin(), '-');
  return n;
}

std::string RepeatChar(int count, char ch) {
  return std::string(static_cast<std::size_t>(std::clamp(count, 0, 255)), ch);
}

std::string PadLeft(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string PadRight(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}
