// A window of days (--since, --days) gives exactly the run of the same
// control file on the base without the messages outside it: the report
// apart from its window line, the screen, and the scan step by step; in a
// Hudson base and in JAM areas alike, from one table of dates (a JAM
// message's date is its DateWritten, 0 for no date).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/formats/formats.h"
#include "driver/options.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "stats/scan.h"
#include "stats/tally.h"
#include "support/base_fixture.h"
#include "support/both_formats.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/run_harness.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "util/calendar.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// One message of the base: its header's postDate as written and the day it
// stands for (year * 10000 + month * 100 + day), 0 for a date that is none.
struct Dated {
  int board;
  const char* from;
  const char* postDate;
  int day;
  bool deleted = false;
};

// Today is 3 January 2027: the last days cross the turn of the year, and
// the two-digit years stand on both sides of the pivot (79 is 2079, 80 is
// 1980, 99 is 1999, 00 is 2000).
const Date Today{2027, 1, 3};

const std::vector<Dated> Messages = {
    {1, "Ann", "12-25-26", 20261225}, {2, "Bob", "12-31-26", 20261231},
    {1, "Bob", "01-01-27", 20270101}, {3, "Cy", "01-03-27", 20270103},
    {1, "Dee", "01-03-27", 20270103}, {2, "Ann", "01-02-27", 20270102},
    {1, "Ann", "01-04-27", 20270104},  // a day after today
    {2, "Eve", "12-20-79", 20791220}, {3, "Eve", "12-31-99", 19991231},
    {1, "Fay", "01-01-00", 20000101}, {2, "Fay", "02-29-80", 19800229},
    {3, "Gus", "02-29-81", 0},  // 1981 had no 29 February
    {1, "Gus", "13-01-26", 0},        {2, "Gus", "1-1-27", 0},
    {3, "Gus", "01/02/27", 0},        {1, "Gus", "", 0},
    {2, "Hal", "ab-cd-ef", 0},        {3, "Ivy", "01-03-27", 20270103, true},
    {1, "Bob", "12-30-26", 20261230}, {3, "Cy", "12-31-26", 20261231},
    {2, "Dee", "12-24-26", 20261224},
};

// A Hudson slot keeps its number from the whole table, kept or not, as
// the table always numbered them; JAM areas get the kept messages in
// their order.
void WriteBase(BaseFormat format, const std::string& dir,
               bool (*keep)(int day, int first, int last), int first, int last) {
  if (format == BaseFormat::Hudson) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    BaseFixture base(dir);
    int number = 0;
    for (const Dated& m : Messages) {
      ++number;
      if (keep != nullptr && !keep(m.day, first, last)) continue;
      const int slot = m.deleted ? base.AddDeleted(m.board, -number)
                                 : base.Add(m.board, number, "All", m.from, "Hello");
      base.slots[static_cast<std::size_t>(slot)].hdr.postDate = m.postDate;
    }
    base.Write();
    return;
  }
  std::vector<BothMessage> kept;
  for (const Dated& m : Messages) {
    if (keep != nullptr && !keep(m.day, first, last)) continue;
    BothMessage b;
    b.board = m.board;
    b.from = m.from;
    b.subject = "Hello";
    b.postDate = m.postDate;
    b.day = m.day;
    b.deleted = m.deleted;
    kept.push_back(b);
  }
  WriteMessages(format, dir, kept, {1, 2, 3});
}

bool InWindow(int day, int first, int last) {
  return day != 0 && day >= first && day <= last;
}

struct RunSeen {
  int code = -1;
  std::vector<std::string> report;
  std::string screen;
};

RunSeen RunWith(BaseFormat format, const TempDir& dir, const std::vector<std::string>& options) {
  ControlLines lines;
  lines.boards = AreaLines(format, {1, 2, 3});
  lines.basePath = dir.File("base");
  lines.reportPath = dir.File("report.txt");
  WriteControlFile(dir.File("run.ctl"), lines);
  StartInProcessRun();
  TestClock().Set(Today, TimeOfDay{23, 59, 0, 0});
  std::vector<std::string> args = options;
  args.push_back(dir.File("run.ctl"));
  RunSeen seen;
  seen.code = RunProgramInProcess(args);
  seen.report = LinesOf(ReadAll(lines.reportPath));
  seen.screen = ScreenTextUtf8(console::ScreenRows);
  return seen;
}

struct WindowCase {
  const char* name;
  std::vector<std::string> options;
  int first, last;  // the days the window holds
  const char* line;
};

const std::vector<WindowCase> WindowCases = {
    {"one day is yesterday only",
     {"--days", "1"},
     20270102,
     20270102,
     " Messages written from 02-01-2027 to 02-01-2027"},
    {"a week reaches back over the new year and leaves today out",
     {"--days", "7"},
     20261227,
     20270102,
     " Messages written from 27-12-2026 to 02-01-2027"},
    {"the longest window ends yesterday",
     {"--days=32767"},
     19370418,
     20270102,
     " Messages written from 18-04-1937 to 02-01-2027"},
    {"since counts every later date, 2079 too",
     {"--since", "2026-12-31"},
     20261231,
     99991231,
     " Messages written from 31-12-2026 to 03-01-2027"},
    {"since before the turn of the century",
     {"--since=1999-12-31"},
     19991231,
     99991231,
     " Messages written from 31-12-1999 to 03-01-2027"},
    {"since today",
     {"--since", "2027-01-03"},
     20270103,
     99991231,
     " Messages written from 03-01-2027 to 03-01-2027"},
    {"until ends the window on its day",
     {"--since", "2026-12-25", "--until", "2026-12-31"},
     20261225,
     20261231,
     " Messages written from 25-12-2026 to 31-12-2026"},
    {"since and until on one day",
     {"--until=2027-01-01", "--since=2027-01-01"},
     20270101,
     20270101,
     " Messages written from 01-01-2027 to 01-01-2027"},
    {"until after today counts the later dates up to it",
     {"--since", "2027-01-01", "--until", "2079-12-31"},
     20270101,
     20791231,
     " Messages written from 01-01-2027 to 31-12-2079"},
    {"a year below 1000 in four digits",
     {"--since", "0001-01-01", "--until", "0999-12-31"},
     10101,
     9991231,
     " Messages written from 01-01-0001 to 31-12-0999"},
};

// The tests that read a base run over both formats.
class WindowInBothFormats : public testing::TestWithParam<FormatParam> {
 protected:
  BaseFormat format = GetParam().format;
};
INSTANTIATE_TEST_SUITE_P(, WindowInBothFormats, testing::ValuesIn(BothFormats), FormatParamName);

TEST_P(WindowInBothFormats, GivesTheRunOfTheBaseWithoutTheMessagesOutsideIt) {
  for (const WindowCase& c : WindowCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBase(format, dir.File("base"), nullptr, 0, 0);
    const RunSeen windowed = RunWith(format, dir, c.options);
    WriteBase(format, dir.File("base"), InWindow, c.first, c.last);
    const RunSeen plain = RunWith(format, dir, {});
    ASSERT_EQ(windowed.code, 0);
    ASSERT_EQ(plain.code, 0);
    ASSERT_GE(windowed.report.size(), 4u);
    EXPECT_EQ(windowed.report[3], c.line);
    std::vector<std::string> without = windowed.report;
    without.erase(without.begin() + 3);
    EXPECT_EQ(without, plain.report);
    EXPECT_EQ(windowed.screen, plain.screen);
  }
}

TEST_P(WindowInBothFormats, UnreadableDatesCountWithoutAWindow) {
  TempDir dir;
  WriteBase(format, dir.File("base"), nullptr, 0, 0);
  const RunSeen plain = RunWith(format, dir, {});
  ASSERT_EQ(plain.code, 0);
  EXPECT_EQ(plain.report[3], "") << "no window line without a window";
  EXPECT_NE(plain.screen.find(format == BaseFormat::Jam ? "Scanning Area [" : "Scanning Board ["),
            std::string::npos)
      << plain.screen;
  const std::string totals = " Total Scanned:     20         Selected:   20";
  EXPECT_NE(std::find(plain.report.begin(), plain.report.end(), totals), plain.report.end());
}

TEST(Window, ThePostedMessageNamesIt) {
  TempDir dir;
  WriteBase(BaseFormat::Hudson, dir.File("base"), nullptr, 0, 0);
  ControlLines lines;
  lines.basePath = dir.File("base");
  lines.reportPath = dir.File("report.txt");
  lines.postOption = "POSTYES";
  WriteControlFile(dir.File("run.ctl"), lines);
  StartInProcessRun();
  TestClock().Set(Today, TimeOfDay{12, 0, 0, 0});
  ASSERT_EQ(RunProgramInProcess({"--days", "7", dir.File("run.ctl")}), 0);
  const std::vector<MsgHdrRec> headers = ReadHeaderFile(dir.File("base"));
  ASSERT_FALSE(headers.empty());
  const std::string body = ReadMessageBody(dir.File("base"), headers.back());
  EXPECT_NE(body.find("\r Messages written from 27-12-2026 to 02-01-2027\r\r 1: "),
            std::string::npos)
      << body;
}

// Weekly runs on every weekday, across a month's end and the year's: each
// week's window starts the day after the last one ended and holds seven
// days, so consecutive runs count every day exactly once.
TEST(Window, ConsecutiveWeeklyRunsCoverEveryDayOnce) {
  struct Start {
    const char* name;
    Date first;  // the first of seven consecutive days the runs begin on
  };
  const Start starts[] = {{"across the year's end", {2026, 12, 26}},
                          {"across the end of February", {2027, 2, 24}},
                          {"across a leap day", {2028, 2, 25}}};
  Options weekly;
  weekly.days = 7;
  for (const Start& start : starts) {
    for (int weekday = 0; weekday < 7; ++weekday) {
      const Date firstRun = DateOfDayNumber(DayNumber(start.first) + weekday);
      SCOPED_TRACE(std::string(start.name) + ", first run on day " +
                   std::to_string(DayNumber(firstRun)));
      std::int32_t nextDay = DayNumber(firstRun) - 7;  // the first day the first run counts
      for (int week = 0; week < 6; ++week) {
        const Date today = DateOfDayNumber(DayNumber(firstRun) + 7 * week);
        const std::optional<CountedDays> days = CountedDaysOf(weekly, today);
        ASSERT_TRUE(days.has_value());
        EXPECT_EQ(DayNumber(days->first), nextDay) << "no gap and no overlap";
        EXPECT_EQ(DayNumber(days->last), DayNumber(today) - 1) << "today is left out";
        EXPECT_FALSE(days->open);
        nextDay = DayNumber(days->last) + 1;
      }
    }
  }
}

// The real program at two hours of a Monday and the next: the message
// written on Monday at 06:45, after the 06:30 run, is counted by the next
// week's run.
TEST_P(WindowInBothFormats, AMessageAfterTheRunIsCountedNextWeek) {
  TempDir dir;
  BothMessage late, early;
  late.from = "Late";
  late.subject = early.subject = "Hello";
  late.postDate = "01-04-27";
  late.day = 20270104;
  early.from = "Early";
  early.postDate = "01-03-27";
  early.day = 20270103;
  WriteMessages(format, dir.File("base"), {late, early}, {1, 2, 3});
  ControlLines lines;
  lines.boards = AreaLines(format, {1, 2, 3});
  lines.basePath = dir.File("base");
  lines.reportPath = dir.File("report.txt");
  WriteControlFile(dir.File("run.ctl"), lines);
  std::vector<std::string> reports;
  for (const Date& monday : {Date{2027, 1, 4}, Date{2027, 1, 11}}) {
    StartInProcessRun();
    TestClock().Set(monday, TimeOfDay{6, 30, 0, 0});
    ASSERT_EQ(RunProgramInProcess({dir.File("run.ctl"), "--days", "7"}), 0);
    reports.push_back(ReadAll(lines.reportPath));
  }
  EXPECT_NE(reports[0].find("Early"), std::string::npos);
  EXPECT_EQ(reports[0].find("Late"), std::string::npos);
  EXPECT_EQ(reports[1].find("Early"), std::string::npos);
  EXPECT_NE(reports[1].find("Late"), std::string::npos);
}

// A window that cannot be meant: one line on standard error naming the
// option, exit 1, nothing read or written.
TEST_P(WindowInBothFormats, AWindowThatCountsNothingByItsOwnWordsIsRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"since tomorrow",
       {"--since", "2027-01-04"},
       "mbtally: --since 2027-01-04 is after today, 2027-01-03"},
      {"since far ahead",
       {"--since=9999-12-31"},
       "mbtally: --since 9999-12-31 is after today, 2027-01-03"},
      {"since after until",
       {"--since", "2027-01-02", "--until", "2027-01-01"},
       "mbtally: --since 2027-01-02 is after --until 2027-01-01"},
      {"until alone", {"--until", "2027-01-01"}, "mbtally: --until 2027-01-01 needs --since"},
      {"until with days",
       {"--days", "7", "--until", "2027-01-01"},
       "mbtally: --until 2027-01-01 needs --since"},
      {"until that is no date",
       {"--since", "2027-01-01", "--until", "2027-02-30"},
       "mbtally: --until 2027-02-30 is not a date written YYYY-MM-DD"},
      {"until twice",
       {"--since", "2027-01-01", "--until", "2027-01-01", "--until", "2027-01-02"},
       "mbtally: --until given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBase(format, dir.File("base"), nullptr, 0, 0);
    ControlLines lines;
    lines.boards = AreaLines(format, {1, 2, 3});
    lines.basePath = dir.File("base");
    lines.reportPath = dir.File("report.txt");
    WriteControlFile(dir.File("run.ctl"), lines);
    StartInProcessRun();
    TestClock().Set(Today, TimeOfDay{12, 0, 0, 0});
    std::vector<std::string> args = c.options;
    args.push_back(dir.File("run.ctl"));
    const InProcessRun run = RunCapturingStandardStreams(args);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, c.line + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(lines.reportPath));
  }
}

// The scan seen step by step (rows 7 and 8 after every message and every
// area without one): the area counts a terminal shows. The areas listed
// 3, 1, 2, opened through the table of formats as a run opens them.
std::vector<std::string> WatchedScan(BaseFormat format, const std::string& dir,
                                     std::optional<DateWindow> window) {
  StartInProcessRun();
  std::vector<std::string> steps;
  ControlSettings c;
  c.controlPath = dir + ".ctl";
  c.basePath = dir;
  c.postLine = ControlLine{"5", 2};
  c.areaListLine = 12;
  for (const std::string& line : AreaLines(format, {3, 1, 2}))
    c.areaLines.push_back(ControlLine{line, 12 + static_cast<int>(c.areaLines.size())});
  const BaseLook look = LookForBase(dir, format);
  EXPECT_EQ(look.found, BaseLook::Found::Base);
  const FormatRow& row = RowOf(format);
  const AreaTable areas = row.resolveAreas(c);
  const std::unique_ptr<BaseInterface> base =
      row.open(dir, BaseAccess::ReadOnly, look.listing, look.stamp, areas, PostTarget{});
  TallyTable tally;
  EXPECT_TRUE(ReserveTallyTable(tally));
  const ScanResult scan = ScanBase(
      *base, StatKind::From, areas, std::move(tally),
      [&] { steps.push_back(console::ScreenRowTrimmed(7) + "|" + console::ScreenRowTrimmed(8)); },
      window);
  steps.push_back("scanned " + std::to_string(scan.messagesScanned));
  for (std::int32_t n : scan.counted) steps.push_back("board " + std::to_string(n));
  return steps;
}

TEST_P(WindowInBothFormats, TheScanStepByStepIsThatOfTheSmallerBase) {
  for (const WindowCase& c : WindowCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBase(format, dir.File("all"), nullptr, 0, 0);
    WriteBase(format, dir.File("kept"), InWindow, c.first, c.last);
    EXPECT_EQ(WatchedScan(format, dir.File("all"), DateWindow{c.first, c.last}),
              WatchedScan(format, dir.File("kept"), std::nullopt));
  }
}

}  // namespace
