#include "util/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

struct TextCase {
  std::string in;
  std::string out;
};

TEST(CaseConversion, OnlyTheAsciiLettersChange) {
  // '@' '[' '`' '{' sit right beside the letter ranges; 0x84/0x8E are the
  // code page's a-umlaut and A-umlaut.
  const std::string others = "@[`{ 09!~\x84\x8E\xFF\t";
  EXPECT_EQ(UpperCase("Hello, World " + others), "HELLO, WORLD " + others);
  EXPECT_EQ(LowerCase("Hello, World " + others), "hello, world " + others);
  EXPECT_EQ(UpperCase("abcdefghijklmnopqrstuvwxyz"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(LowerCase("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(UpperCase(""), "");
  EXPECT_EQ(LowerCase(""), "");
}

TEST(CaseConversion, KeepsAFullLengthText) {
  std::string lower(255, 'x');
  EXPECT_EQ(UpperCase(lower), std::string(255, 'X'));
  EXPECT_EQ(LowerCase(std::string(255, 'X')), lower);
}

TEST(CaseConversion, ProperCaseStartsWordsOnlyAtSpaces) {
  const std::vector<TextCase> cases = {
      {"JOHN SMITH", "John Smith"},
      {"o'brien", "O'brien"},
      {"mary-ann jones", "Mary-ann Jones"},
      {"1st place", "1St Place"},
      {"  two  spaces", "  Two  Spaces"},
      {"ab\tcd", "Ab\tcd"},            // a tab inside a word starts nothing
      {"\tab", "\tAb"},                // the word has not begun before the tab
      {"\x84rger ok", "\x84Rger Ok"},  // a code-page letter is no letter
      {"", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(ProperCase(c.in), c.out) << "input [" << c.in << "]";
}

TEST(NumberText, SignedDecimal) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, "0"},
      {-5, "-5"},
      {32767, "32767"},
      {-32768, "-32768"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(NumberToText(n), text);
}

TEST(NumberText, PadToTwoDigits) {
  const std::vector<std::pair<std::uint16_t, std::string>> cases = {
      {0, "00"}, {7, "07"}, {12, "12"}, {1994, "1994"}, {65535, "65535"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(PadToTwoDigits(n), text);
}

TEST(NumberText, UnsignedNeverShowsASign) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, "0"},
      {1, "1"},
      {10, "10"},
      {65535, "65535"},
      {-1, "0"},
      {INT32_MIN, "0"},
      {INT32_MAX, "2147483647"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(NonNegativeToText(n), text) << n;
}

TEST(RealToTextTest, RoundsHalvesAwayFromZeroOnTheDecimalDigits) {
  struct Case {
    double value;
    int decimals;
    std::string out;
  };
  const std::vector<Case> cases = {
      {6.25, 1, "6.3"},  // an exact binary half: printf would give 6.2
      {18.75, 1, "18.8"},
      {100, 1, "100.0"},
      {0, 1, "0.0"},
      {0.04, 1, "0.0"},
      {0.05, 1, "0.1"},
      {33.333, 1, "33.3"},
      {9.96, 1, "10.0"},  // the carry runs into a new digit
      {99.95, 1, "100.0"},
      {-1.25, 1, "-1.3"},
      {0.15, 1, "0.2"},    // stored just below the half
      {2.675, 2, "2.68"},  // likewise
      {1.0005, 3, "1.001"},
      {2.5, 0, "3"},
      {0.4, 0, "0"},
      {0.000001, 1, "0.0"},
      {123456789.25, 1, "123456789.3"},
      {1e15, 1, "1000000000000000.0"},
      {100.0 * 1 / 3, 1, "33.3"},
      {100.0 * 2 / 3, 1, "66.7"},
      {1.5, 11, "1.50000000000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RealToText(c.value, c.decimals), c.out) << c.value << " with " << c.decimals;
}

TEST(RepeatCharTest, MakesCountCopies) {
  EXPECT_EQ(RepeatChar(55, '\xC4'), std::string(55, '\xC4'));
  EXPECT_EQ(RepeatChar(1, '='), "=");
  EXPECT_EQ(RepeatChar(0, '='), "");
}

TEST(Padding, FillsToWidthAndNeverCuts) {
  EXPECT_EQ(PadLeft("7", 3), "  7");
  EXPECT_EQ(PadRight("7", 3), "7  ");
  EXPECT_EQ(PadLeft("1234", 3), "1234");
  EXPECT_EQ(PadRight("1234", 3), "1234");
  EXPECT_EQ(PadLeft("", 2), "  ");
}

}  // namespace
