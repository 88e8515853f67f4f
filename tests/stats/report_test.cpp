#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "control/control.h"
#include "platform/console.h"
#include "platform/files.h"
#include "stats/rank.h"
#include "stats/report.h"
#include "stats/tally.h"
#include "support/base_fixture.h"
#include "support/run_harness.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "util/text.h"
#include "util/version.h"

namespace {

const std::string CrLf = "\r\n";
// The build sets the version; the report's last line carries it.
const std::string Created = " Statistics created by MBTALLY v" + std::string(VersionText);

std::string Rule(int n) {
  return std::string(static_cast<std::size_t>(n), '\xC4');
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartInProcessRun();
    ASSERT_TRUE(ReserveTallyTable(tally));
    ReserveRankTable(rank);
    facts.kind = StatKind::From;
    facts.systemName = "The Example BBS";
    facts.dateText = "05-03-1994";
    facts.topN = 3;
    reportPath = dir.File("writers.txt");
  }
  void TearDown() override { StartInProcessRun(); }

  std::string ReportBytes() const {
    std::vector<unsigned char> b = ReadFileBytes(reportPath);
    return std::string(b.begin(), b.end());
  }
  std::vector<std::string> ReportLines() const {
    std::vector<std::string> lines;
    const std::string all = ReportBytes();
    for (std::size_t at = 0; at < all.size();) {
      std::size_t end = all.find(CrLf, at);
      if (end == std::string::npos) {
        lines.push_back(all.substr(at));  // a last line without its line end
        break;
      }
      lines.push_back(all.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
  // Fills the rank slots directly and writes the report; gives the
  // number of messages it says were selected.
  std::int32_t WriteWith(const std::vector<std::pair<std::string, int>>& slots, int scanned) {
    ReserveRankTable(rank);
    for (std::size_t r = 0; r < slots.size(); ++r) {
      rank.names[r + 1] = slots[r].first;
      rank.counts[r + 1] = slots[r].second;
    }
    facts.messagesScanned = scanned;
    return WriteReport(reportPath, facts, rank);
  }

  TempDir dir;
  TallyTable tally;
  RankTable rank;
  ReportFacts facts;
  std::string reportPath;
};

TEST_F(ReportTest, SampleReportByteForByte) {
  for (int i = 0; i < 120; ++i) TallyKey(tally, "JOHN SMITH");
  for (int i = 0; i < 42; ++i) TallyKey(tally, "Peter van der Berg");
  for (int i = 0; i < 95; ++i) TallyKey(tally, "mary jones");
  TallyKey(tally, "Somebody Else");
  facts.messagesScanned = 1200;
  console::GotoXY(12, 8);

  RankInto(tally, facts.topN, rank);
  const std::int32_t selected = WriteReport(reportPath, facts, rank);

  const std::string expected =
      Rule(60) + CrLf + " Best Message Writers found on The Example BBS on 05-03-1994" + CrLf +
      Rule(60) + CrLf + CrLf + " 1: John Smith" + std::string(25, ' ') + "   120     10.0%" + CrLf +
      " 2: Mary Jones" + std::string(25, ' ') + "    95      7.9%" + CrLf +
      " 3: Peter Van Der Berg" + std::string(17, ' ') + "    42      3.5%" + CrLf + Rule(60) +
      CrLf + " Total Scanned:   1200         Selected:  257" + CrLf + CrLf + Created + CrLf;
  EXPECT_EQ(ReportBytes(), expected);
  EXPECT_EQ(selected, 257);
  // The report leaves the screen to the run: row 8 is ended there.
  EXPECT_EQ(console::Screen().cursorRow, 8);
  EXPECT_EQ(console::Screen().cursorCol, 12);
}

TEST_F(ReportTest, ShareIsRoundedHalfAwayFromZero) {
  struct {
    int count, scanned;
    const char* tail;  // from column 41 on
  } cases[] = {
      {1, 16, "    1      6.3%"},
      {3, 16, "    3     18.8%"},
      {95, 1200, "   95      7.9%"},
      {1, 3, "    1     33.3%"},
      {2, 3, "    2     66.7%"},
      {1, 30000, "    1      0.0%"},
      {16, 16, "   16     100.0%"},
      {123456, 200000, "123456     61.7%"},  // wider numbers push the line on
  };
  for (const auto& c : cases) {
    facts.topN = 1;
    WriteWith({{"x", c.count}}, c.scanned);
    std::vector<std::string> lines = ReportLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[4], " 1: X" + std::string(34, ' ') + " " + c.tail)
        << c.count << "/" << c.scanned;
  }
}

TEST_F(ReportTest, HeadingAndRulesFollowTheKindAndLength) {
  struct {
    StatKind kind;
    std::string system;
    std::string heading;
    int rule;
  } cases[] = {
      {StatKind::From, "BBS", " Best Message Writers found on BBS on 05-03-1994", 55},
      {StatKind::To, std::string(23, 'r'),
       " Best Message Receivers found on " + std::string(23, 'r') + " on 05-03-1994", 70},
      {StatKind::Subject, "Sub", " Best Subjects found on Sub on 05-03-1994", 55},
      {StatKind::Subject, std::string(80, 'N'),
       (" Best Subjects found on " + std::string(80, 'N')).substr(0, 80), 80},
      {StatKind::From, std::string(37, 'w'),
       " Best Message Writers found on " + std::string(37, 'w') + " on 05-03-19", 80},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(KindWord(c.kind)) + " on " + c.system;
    facts.kind = c.kind;
    facts.systemName = c.system;
    EXPECT_EQ(ReportHeadingText(c.kind, c.system, facts.dateText), c.heading) << what;
    WriteWith({}, 0);
    std::vector<std::string> lines = ReportLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], Rule(c.rule)) << what;
    EXPECT_EQ(lines[1], c.heading) << what;
    EXPECT_EQ(lines[2], Rule(c.rule)) << what;
  }
}

TEST_F(ReportTest, NothingScanned) {
  facts.kind = StatKind::Subject;
  facts.systemName = "BBS";
  const std::int32_t selected = WriteWith({}, 0);
  const std::string expected = Rule(55) + CrLf + " Best Subjects found on BBS on 05-03-1994" +
                               CrLf + Rule(55) + CrLf + CrLf + Rule(55) + CrLf +
                               " Total Scanned:      0         Selected:    0" + CrLf + CrLf +
                               Created + CrLf;
  EXPECT_EQ(ReportBytes(), expected);
  EXPECT_EQ(selected, 0);
}

TEST_F(ReportTest, OnlySlotsWithACountAreListed) {
  struct {
    const char* what;
    int topN;
    std::vector<std::pair<std::string, int>> slots;
    std::vector<std::string> entries;
    int selected;
  } cases[] = {
      {"fewer entries than places",
       5,
       {{"a", 4}, {"b", 2}},
       {" 1: A" + std::string(34, ' ') + "     4     40.0%",
        " 2: B" + std::string(34, ' ') + "     2     20.0%"},
       6},
      {"no places", 0, {{"a", 4}}, {}, 0},
      {"negative places", -3, {{"a", 4}}, {}, 0},
      {"only places asked for count",
       1,
       {{"a", 4}, {"b", 2}},
       {" 1: A" + std::string(34, ' ') + "     4     40.0%"},
       4},
      {"empty subject prints as spaces",
       1,
       {{"", 3}},
       {" 1: " + std::string(35, ' ') + "     3     30.0%"},
       3},
      {"35 characters need no padding",
       1,
       {{std::string(35, 'z'), 1}},
       {" 1: Z" + std::string(34, 'z') + "     1     10.0%"},
       1},
      {"control bytes show as ?",
       1,
       {{"a\x01"
         "b\x1A"
         "c\rd\ne",
         1}},
       {" 1: A?b?c?d?e" + std::string(26, ' ') + "     1     10.0%"},
       1},
      {"only a space starts a word",
       1,
       {{"o'BRIEN 1st mary-ANN", 1}},
       {" 1: O'brien 1St Mary-ann" + std::string(15, ' ') + "     1     10.0%"},
       1},
  };
  for (const auto& c : cases) {
    facts.topN = c.topN;
    const std::int32_t selected = WriteWith(c.slots, 10);
    std::vector<std::string> lines = ReportLines();
    ASSERT_EQ(lines.size(), 8u + c.entries.size()) << c.what;
    std::vector<std::string> entries(lines.begin() + 4,
                                     lines.begin() + 4 + static_cast<long>(c.entries.size()));
    EXPECT_EQ(entries, c.entries) << c.what;
    EXPECT_EQ(lines[4 + c.entries.size()], Rule(60)) << c.what;
    EXPECT_EQ(selected, c.selected) << c.what;
  }
}

TEST_F(ReportTest, PositionsKeepTheColonInColumnThreeUpTo99) {
  facts.topN = 300;
  std::vector<std::pair<std::string, int>> slots;
  for (int p = 1; p <= RankLimit; ++p) slots.emplace_back("n", 1);
  const std::int32_t selected = WriteWith(slots, 10000);
  std::vector<std::string> lines = ReportLines();
  ASSERT_EQ(lines.size(), 8u + RankLimit);
  EXPECT_EQ(lines[4].substr(0, 5), " 1: N");
  EXPECT_EQ(lines[4 + 8].substr(0, 5), " 9: N");
  EXPECT_EQ(lines[4 + 9].substr(0, 5), "10: N");
  EXPECT_EQ(lines[4 + 98].substr(0, 5), "99: N");
  EXPECT_EQ(lines[4 + 99].substr(0, 6), "100: N");
  EXPECT_EQ(lines[4 + 98].size(), 55u);
  EXPECT_EQ(lines[4 + 99].size(), 56u);
  EXPECT_EQ(lines[4 + RankLimit - 1].substr(0, 6), "255: N");
  EXPECT_EQ(selected, RankLimit);
}

TEST_F(ReportTest, AnExistingFileIsReplaced) {
  WriteFileBytes(reportPath, std::vector<unsigned char>(5000, '#'));
  WriteWith({{"a", 1}}, 1);
  const std::string all = ReportBytes();
  EXPECT_EQ(all.find('#'), std::string::npos);
  const std::string last = Created + CrLf;
  ASSERT_GT(all.size(), last.size());
  EXPECT_EQ(all.substr(all.size() - last.size()), last);
}

// The old report is written over, not emptied first: what is left of it
// past the new text must go also when the writing fails, as it would have
// with a file emptied on opening.
TEST_F(ReportTest, AFailedWriteLeavesNothingOfAnOldReport) {
  WriteFileBytes(reportPath, std::vector<unsigned char>(5000, '#'));
  TestFiles().InjectFault(FileOp::Write, 1, ENOSPC, "writers.txt");
  EXPECT_EQ(ExitCodeOf([this] { WriteWith({{"a", 1}}, 1); }), 101);
  EXPECT_EQ(ReportBytes(), "");
}

TEST_F(ReportTest, FileFailuresEndTheRunWithTheirNumber) {
  reportPath = dir.File("missing/writers.txt");
  EXPECT_EQ(ExitCodeOf([this] { WriteWith({}, 0); }), 3);

  reportPath = dir.File("writers.txt");
  TestFiles().InjectFault(FileOp::Write, 1, ENOSPC, "writers.txt");
  EXPECT_EQ(ExitCodeOf([this] { WriteWith({}, 0); }), 101);
  EXPECT_NE(ScreenTextUtf8(25).find("Run-time error 101"), std::string::npos);
}

TEST(PercentTextTest, WritesTheShareAsTheDecimalRenderingDoes) {
  struct Case {
    std::int32_t count, total;
    const char* text;
  };
  // Exact halves of a tenth go up, as the decimal rendering takes them.
  const Case cases[] = {{0, 0, "0.0"},
                        {0, 5, "0.0"},
                        {5, 5, "100.0"},
                        {1, 16, "6.3"},
                        {1, 8, "12.5"},
                        {1, 3, "33.3"},
                        {2, 3, "66.7"},
                        {1, 2000, "0.1"},
                        {1, 2001, "0.0"},
                        {3, 2000, "0.2"},
                        {32767, 32767, "100.0"},
                        {7, 2000000, "0.0"},
                        {1000001, 2000000, "50.0"}};
  for (const Case& c : cases)
    EXPECT_EQ(PercentText(c.count, c.total), c.text) << c.count << " of " << c.total;
  // Every share of the totals up to 300, and of a few larger ones, written
  // as the decimal rendering of the share writes it.
  const auto same = [](std::int32_t count, std::int32_t total) {
    return PercentText(count, total) == RealToText(PercentOf(count, total), 1);
  };
  int differing = 0;
  for (std::int32_t total = 1; total <= 300; ++total)
    for (std::int32_t count = 0; count <= total; ++count) differing += same(count, total) ? 0 : 1;
  for (const std::int32_t total : {32767, 65536, 999999, 1000000, 1000001})
    for (std::int32_t count = 0; count <= total; count += 1 + count / 50)
      differing += same(count, total) ? 0 : 1;
  EXPECT_EQ(differing, 0);
}

}  // namespace
