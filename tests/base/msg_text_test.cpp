/*
 * Exercises message text kept as a linked chain of chunks, network addresses read and written as
 * text, and the number and date helpers around the MSGID line. The parts meet in the last tests:
 * the clock's time becomes a 32-bit number, and the address and that number are put into one line
 * at the end of a text. Those tests share one test clock and must set it before they ask for a
 * number, because the result depends on it.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "base/msg_text.h"
#include "platform/clock.h"
#include "support/run_harness.h"
#include "support/test_env.h"
#include "support/test_values.h"

namespace {

// Walks the chain through borrowed pointers, so the text keeps ownership and must outlive the
// call. A text without a first chunk gives an empty vector.
std::vector<std::size_t> ChunkSizes(const MessageText& t) {
  std::vector<std::size_t> sizes;
  for (const TextChunk* c = t.first.get(); c != nullptr; c = c->next.get())
    sizes.push_back(c->text.size());
  return sizes;
}

// The alphabet repeats every 26 characters, so lost or shifted text shows up in a comparison,
// which a run of one letter would hide.
std::string Letters(std::size_t n, char from) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(from + static_cast<char>(i % 26));
  return s;
}

TEST(MessageText, AppendsFillEachChunkTo255AndCarryOnInANewOne) {
  MessageText t = NewMessageText("");
  std::string a = Letters(200, 'a');
  std::string b = Letters(100, 'A');
  AppendMessageText(t, a);
  AppendMessageText(t, b);
  // The first chunk holds 200 letters and has room for 55 of the next 100; the other 45 open the
  // second chunk.
  EXPECT_EQ(ChunkSizes(t), (std::vector<std::size_t>{255, 45}));
  EXPECT_EQ(MessageTextString(t), a + b);  // nothing inserted at the boundary
  DisposeMessageText(t);
  EXPECT_EQ(CountChunks(t), 0);
}

TEST(MessageText, ExactlyFullChunkTakesNothingMore) {
  MessageText t = NewMessageText("");
  AppendMessageText(t, std::string(255, 'x'));
  EXPECT_EQ(ChunkSizes(t), (std::vector<std::size_t>{255}));
  // An empty append to a full chunk must not leave an empty chunk at the end of the chain.
  AppendMessageText(t, "");
  EXPECT_EQ(ChunkSizes(t), (std::vector<std::size_t>{255}));
  AppendMessageText(t, "y");
  EXPECT_EQ(ChunkSizes(t), (std::vector<std::size_t>{255, 1}));
  EXPECT_EQ(t.first->next->text, "y");
}

TEST(MessageText, LongerAppendStillKeepsChunksAtMost255) {
  MessageText t = NewMessageText("abc");
  std::string s = Letters(600, 'a');
  AppendMessageText(t, s);
  // 3 + 600 = 603 characters, which is 255 + 255 + 93: a single append can open more than one
  // chunk.
  EXPECT_EQ(ChunkSizes(t), (std::vector<std::size_t>{255, 255, 93}));
  EXPECT_EQ(MessageTextString(t), "abc" + s);
}

TEST(MessageText, TearLine) {
  MessageText t = NewMessageText("");
  AddTearLine(t, "");
  EXPECT_EQ(MessageTextString(t), "---\r");

  MessageText u = NewMessageText("");
  AddTearLine(u, Letters(40, 'a'));
  // Only 35 of the 40 letters are kept, so the line is at most 39 characters before its "\r".
  // Without a text, the space after the dashes goes too.
  EXPECT_EQ(MessageTextString(u), "--- " + Letters(35, 'a') + "\r");
}

TEST(NetAddress, Format) {
  EXPECT_EQ(FormatNetAddress({2, 280, 100, 0}), "2:280/100");
  EXPECT_EQ(FormatNetAddress({2, 280, 100, 5}), "2:280/100.5");
  EXPECT_EQ(FormatNetAddress({65535, 0, 0, 65535}), "65535:0/0.65535");
}

// The text and its written form differ because formatting always gives zone, net and node, but the
// point only when it is not zero.
struct ParseCase {
  std::string text;
  NetAddress want;
  std::string written;  // how the origin line quotes it
};

TEST(NetAddress, ParseTakesTheGivenPartsAndLeavesTheOthersZero) {
  // A separator says where the digits before it go: ":" to the zone, "/" to the net, "." to the
  // node. What ends the text goes to the net after ":", to the point after "." and otherwise to
  // the node. So "3:4/5.6/7" sets net 4 and node 5, then overwrites them with 6 and 7. Other
  // characters are dropped, which turns "2x80" into 280. The 32-bit limit applies before the cut
  // to 16 bits: 4294967297 would otherwise leave 1, not 0.
  const ParseCase cases[] = {
      {"2:280/100.5", {2, 280, 100, 5}, "2:280/100.5"},
      {"280/100", {0, 280, 100, 0}, "0:280/100"},
      {" 2 : 2x80 / 1a00 .5 ", {2, 280, 100, 5}, "2:280/100.5"},
      {"2:280/", {2, 280, 0, 0}, "2:280/0"},
      {".7", {0, 0, 0, 7}, "0:0/0.7"},
      {"", {0, 0, 0, 0}, "0:0/0"},
      {"abc", {0, 0, 0, 0}, "0:0/0"},   // no digits, no separators
      {"99", {0, 0, 99, 0}, "0:0/99"},  // a lone number is the node
      {"5:", {5, 0, 0, 0}, "5:0/0"},    // the empty group goes to the net
      {":5/6", {0, 5, 6, 0}, "0:5/6"},
      {"9:/6", {9, 0, 6, 0}, "9:0/6"},
      {"9:8/.4", {9, 8, 0, 4}, "9:8/0.4"},
      {"3:4/5.6/7", {3, 6, 7, 0}, "3:6/7"},         // a later group replaces an earlier one
      {"2:280/100.5:", {5, 0, 100, 0}, "5:0/100"},  // point only after a final "."
      {"1:65537/2", {1, 1, 2, 0}, "1:1/2"},         // low 16 bits
      {"1:4294967297/2", {1, 0, 2, 0}, "1:0/2"},    // beyond 32-bit signed: 0
      {"1:2147483647/2", {1, 65535, 2, 0}, "1:65535/2"},
  };
  for (const ParseCase& c : cases) {
    const NetAddress a = ParseNetAddress(c.text);
    EXPECT_EQ(a.zone, c.want.zone) << c.text;
    EXPECT_EQ(a.net, c.want.net) << c.text;
    EXPECT_EQ(a.node, c.want.node) << c.text;
    EXPECT_EQ(a.point, c.want.point) << c.text;
    EXPECT_EQ(FormatNetAddress(a), c.written) << c.text;
  }
}

TEST(Numbers, DigitsValue) {
  EXPECT_EQ(DigitsValue(""), 0);
  EXPECT_EQ(DigitsValue("0042"), 42);
  EXPECT_EQ(DigitsValue("2147483647"), 2147483647);
  // One above the largest signed 32-bit value. Overflow, a stray letter and an empty text all give
  // 0, so a caller can't tell them from a real zero.
  EXPECT_EQ(DigitsValue("2147483648"), 0);
  EXPECT_EQ(DigitsValue("99999999999999999999"), 0);
  EXPECT_EQ(DigitsValue("12a"), 0);
}

TEST(Numbers, HexText8) {
  EXPECT_EQ(HexText8(0), "00000000");
  EXPECT_EQ(HexText8(0x2D5B0A1F), "2D5B0A1F");
  EXPECT_EQ(HexText8(0xFFFFFFFF), "FFFFFFFF");
}

TEST(Numbers, MonthAndYearLengths) {
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(DaysInMonth(m, 1994), lengths[m - 1]) << m;
  EXPECT_EQ(DaysInMonth(2, 1996), 29);
  // 1900 is divisible by 100 but not by 400, so it is no leap year; 2000 is divisible by 400 and
  // is one.
  EXPECT_EQ(DaysInMonth(2, 1900), 28);
  EXPECT_EQ(DaysInMonth(2, 2000), 29);
  EXPECT_EQ(DaysInYear(1994), 365);
  EXPECT_EQ(DaysInYear(2000), 366);
}

TEST(Numbers, SecondsSince1970CountsLikeTheCLibraryWithinItsRange) {
  struct Case {
    int y, mo, d, h, mi, s;
  };
  // The last date lies past the signed 32-bit limit of January 2038, so the result has to be
  // unsigned.
  const Case ok[] = {{1970, 1, 1, 0, 0, 0},
                     {1994, 3, 5, 20, 30, 0},
                     {2000, 2, 29, 23, 59, 59},
                     {2024, 12, 31, 12, 0, 1},
                     {2038, 12, 31, 23, 59, 59}};
  for (const Case& c : ok) {
    std::uint32_t got = 0;
    ASSERT_TRUE(SecondsSince1970(c.y, c.mo, c.d, c.h, c.mi, c.s, got)) << c.y;
    EXPECT_EQ(got, UtcSeconds(c.y, c.mo, c.d, c.h, c.mi, c.s)) << c.y << "-" << c.mo;
  }
  // Each entry has a single field out of range, so no other check can hide a missing one. February
  // 29 fails here only because 1994 is not a leap year.
  const Case bad[] = {{1969, 12, 31, 23, 59, 59}, {2039, 1, 1, 0, 0, 0},  {1994, 13, 1, 0, 0, 0},
                      {1994, 0, 1, 0, 0, 0},      {1994, 2, 29, 0, 0, 0}, {1994, 4, 31, 0, 0, 0},
                      {1994, 3, 0, 0, 0, 0},      {1994, 3, 5, 24, 0, 0}, {1994, 3, 5, 0, 60, 0},
                      {1994, 3, 5, 0, 0, 60}};
  for (const Case& c : bad) {
    std::uint32_t got = 0;
    EXPECT_FALSE(SecondsSince1970(c.y, c.mo, c.d, c.h, c.mi, c.s, got))
        << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
  }
}

class MsgId : public ::testing::Test {
 protected:
  // Runs before each test body, so a test sets its clock time after the run has been started.
  void SetUp() override { StartInProcessRun(); }
};

TEST_F(MsgId, NumberIsTheSecondsOfTheClockAndTheLineCarriesIt) {
  TestClock().Set({1994, 3, 5}, {20, 30, 0, 0});
  const std::uint32_t midnight = UtcSeconds(1994, 3, 5, 0, 0, 0);
  const std::uint32_t number = MsgIdNumberNow();
  // 20:30 is 20 * 3600 + 30 * 60 = 73800 seconds after midnight.
  EXPECT_EQ(number, midnight + 73800);
  MessageText t = NewMessageText("");
  AddMsgIdLine({2, 280, 100, 5}, number, t);
  EXPECT_EQ(MessageTextString(t),
            std::string("\x01") + "MSGID: 2:280/100.5 " + HexText8(midnight + 73800) + "\r");

  // The line goes after what the text holds, with the number it is given.
  AddMsgIdLine({2, 280, 100, 0}, 0x0000ABCD, t);
  EXPECT_EQ(MessageTextString(t), std::string("\x01") + "MSGID: 2:280/100.5 " +
                                      HexText8(midnight + 73800) + "\r" + "\x01" +
                                      "MSGID: 2:280/100 0000ABCD\r");
}

// All 32 bits of the serial count, unsigned: a clock after 2038 gives its
// seconds, and only a clock past early 2106 (or before 1970) eight zeros.
TEST_F(MsgId, TheSerialCountsToTheYear2106AndIsAskedAgainNextTime) {
  struct Case {
    Date date;
    TimeOfDay time;
    std::uint32_t serial;
  };
  // Zero stands for both ends of the range, so the early valid case uses January 2, one day and
  // one second in, to give a result that differs from a refusal.
  const Case cases[] = {
      {{2039, 1, 1}, {12, 0, 0, 0}, 2177496000u},
      {{2038, 1, 19}, {3, 14, 8, 0}, 2147483648u},  // the second a signed count wraps
      {{2106, 2, 7}, {6, 28, 15, 0}, 4294967295u},  // the last one
      {{2106, 2, 7}, {6, 28, 16, 0}, 0u},
      {{1970, 1, 2}, {0, 0, 1, 0}, 86401u},
      {{1969, 12, 31}, {23, 59, 59, 0}, 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date.year);
    TestClock().Set(c.date, c.time);
    EXPECT_EQ(MsgIdNumberNow(), c.serial);
  }
  // 2040 is beyond the last year SecondsSince1970 accepts, yet the line must still carry the full
  // number: 25567 days * 86400 = 2208988800.
  TestClock().Set({2040, 1, 1}, {0, 0, 0, 0});
  MessageText t = NewMessageText("");
  AddMsgIdLine({1, 2, 3, 0}, MsgIdNumberNow(), t);
  EXPECT_EQ(MessageTextString(t),
            std::string("\x01") + "MSGID: 1:2/3 " + HexText8(2208988800u) + "\r");
}

}  // namespace
