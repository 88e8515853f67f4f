// The tick counter and text-file line ends.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/clock.h"
#include "platform/text_file.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

TEST(Clock, TicksRunAt18Point2PerSecondAndRestartAtMidnight) {
  TestClock().UseFake(true);
  TestClock().Set(Date{1994, 3, 5}, TimeOfDay{0, 0, 0, 0});
  EXPECT_EQ(GetTicks(), 0u);
  TestClock().AdvanceMs(10'000);
  EXPECT_EQ(GetTicks(), 182u);
  TestClock().Set(Date{1994, 3, 5}, TimeOfDay{23, 59, 59, 99});
  EXPECT_EQ(GetTicks(), 1573039u);  // the last tick of the day on a PC
  TestClock().AdvanceMs(20);
  EXPECT_EQ(GetTicks(), 0u);
  Date d = GetDate();
  EXPECT_EQ(d.day, 6);
  EXPECT_EQ(GetTime().hour, 0);
}

TEST(Clock, FakeDelaysAdvanceTheClockWithoutSleeping) {
  TestClock().UseFake(true);
  TestClock().ForgetSleeps();
  TestClock().Set(Date{2000, 12, 31}, TimeOfDay{23, 59, 59, 0});
  DelayMs(1500);
  EXPECT_EQ(GetDate().year, 2001);
  EXPECT_EQ(GetTime().second, 0);
  EXPECT_EQ(TestClock().SleptMs(), 1500);
}

// The fake clock's date and time of day are taken as UTC: the serials of
// posts made under it are the seconds since 1970 of that date and time.
TEST(Clock, UtcMillisecondsOfTheFakeClock) {
  TestClock().UseFake(true);
  struct Case {
    Date date;
    TimeOfDay time;
    std::int64_t ms;
  } cases[] = {
      {{1970, 1, 1}, {0, 0, 0, 0}, 0},
      {{1994, 3, 5}, {9, 7, 0, 50}, 762858420'500},
      {{2000, 2, 29}, {23, 59, 59, 99}, 951868799'990},
      {{1969, 12, 31}, {23, 59, 59, 0}, -1000},
      {{2038, 1, 19}, {3, 14, 8, 0}, 2147483648'000},
  };
  for (const Case& c : cases) {
    TestClock().Set(c.date, c.time);
    EXPECT_EQ(UtcNowMs(), c.ms) << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
  TestClock().Set(Date{1994, 3, 5}, TimeOfDay{23, 59, 59, 90});
  TestClock().AdvanceMs(100);
  EXPECT_EQ(UtcNowMs(), 762911999'900 + 100) << "over midnight";
}

TEST(TextFile, LineEndsAndTheEndOfFileMark) {
  TempDir dir;
  std::ofstream(dir.File("t"), std::ios::binary)
      << "one\r\ntwo\rthree\nfour-is-long\r\n\x1Ahidden\r\n";
  TextFile t;
  ASSERT_EQ(TextOpenRead(t, dir.File("t")), DosOk);
  std::vector<std::string> lines;
  bool eof = false;
  while (TextAtEof(t, eof) == DosOk && !eof) {
    std::string line;
    ASSERT_EQ(TextReadLine(t, line, 4), DosOk);
    lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "thre", "four"}));
  EXPECT_EQ(TextClose(t), DosOk);
}

// Lines and their count, read a byte at a time as the control file's
// number lines start: the reference for the reading of whole lines.
std::vector<std::pair<std::string, int>> LinesByteByByte(TextFile& t) {
  std::vector<std::pair<std::string, int>> lines;
  for (int ch = 0; TextPeek(t, ch) == DosOk && ch >= 0;) {
    std::string line;
    for (;;) {
      EXPECT_EQ(TextPeek(t, ch), DosOk);
      if (ch < 0) break;
      EXPECT_EQ(TextSkip(t), DosOk);
      if (ch == '\n') break;
      if (ch == '\r') {
        EXPECT_EQ(TextPeek(t, ch), DosOk);
        if (ch == '\n') {
          EXPECT_EQ(TextSkip(t), DosOk);
        }
        break;
      }
      line.push_back(static_cast<char>(ch));
    }
    lines.emplace_back(line, t.line);
  }
  return lines;
}

TEST(TextFile, WholeLinesReadAsByteByByteWithTheSameLineCount) {
  // A CR as the last byte of a read-ahead buffer (16384 bytes), its LF the
  // next read's first; blank lines of every kind; a line cut by the mark.
  const std::string filler(16384 - 3, 'f');
  const std::vector<std::string> texts = {
      "a\r\n\r\nb\r\rc\n\nd\n\re",
      "x" + filler + "\r\ny\rz\r",
      "\n\r\n\r\r\n1\n2 two\r3\x1Alost\n",
      filler + "ab\r\nnext\n",
  };
  TempDir dir;
  for (const std::string& text : texts) {
    std::ofstream(dir.File("t"), std::ios::binary | std::ios::trunc) << text;
    TextFile byBytes, byLines;
    ASSERT_EQ(TextOpenRead(byBytes, dir.File("t")), DosOk);
    ASSERT_EQ(TextOpenRead(byLines, dir.File("t")), DosOk);
    const auto expected = LinesByteByByte(byBytes);
    std::vector<std::pair<std::string, int>> lines;
    for (bool eof = false; TextAtEof(byLines, eof) == DosOk && !eof;) {
      std::string line;
      ASSERT_EQ(TextReadLine(byLines, line, 1u << 20), DosOk);
      lines.emplace_back(line, byLines.line);
    }
    EXPECT_EQ(lines, expected) << text.substr(0, 20);
    EXPECT_GE(expected.size(), 2u);
  }
}

TEST(TextFile, WrittenLinesEndWithCrLf) {
  TempDir dir;
  TextFile t;
  ASSERT_EQ(TextCreate(t, dir.File("w")), DosOk);
  ASSERT_EQ(TextWriteLine(t, "a"), DosOk);
  ASSERT_EQ(TextWrite(t, "b"), DosOk);
  ASSERT_EQ(TextClose(t), DosOk);
  std::ifstream in(dir.File("w"), std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "a\r\nb");
}

}  // namespace
