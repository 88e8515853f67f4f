// Text and number utilities. Texts are byte strings in the DOS code page;
// only the 26 ASCII letters change case.
#pragma once

#include <cstdint>
#include <string>

std::string UpperCase(std::string s);
std::string LowerCase(std::string s);
std::string ProperCase(std::string s);
// The same, in place over [first, last).
void ProperCaseInPlace(char* first, char* last);
std::string NumberToText(std::int32_t n);
std::string PadToTwoDigits(std::uint16_t n);
// The digits of n, and "0" for a negative n (a version part or an address
// part that the format cannot hold as negative).
std::string NonNegativeToText(std::int32_t n);
std::string RealToText(double value, int decimals);
std::string RepeatChar(int count, char ch);
// Right-aligned in width columns; longer texts stay whole.
std::string PadLeft(const std::string& s, std::size_t width);
std::string PadRight(const std::string& s, std::size_t width);
