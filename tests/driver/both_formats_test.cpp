// One run over the same messages in a Hudson base and in JAM areas: the
// report, its totals and ties, the screen and --check agree, and differ
// only in how each format names its areas (a board's number, an area's
// tag). The JAM areas carry what tossers leave in the wild (BaseMsgNum
// above 1, upper-case extensions, messages deleted both ways, names
// longer than the header's 35 bytes kept whole).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "support/base_fixture.h"
#include "support/both_formats.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/run_harness.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

const std::string LongName = "A Writer Whose Name Runs Past Thirty-Five Bytes";

// Listed 3, 1, 2. Bob, Cy and Ann write two messages each: the tie is
// broken by where a walk of the list meets each first (Bob in board 3, Cy
// before ann in board 1), and Ann keeps the spelling met first, "ann".
const std::vector<BothMessage> Messages = {
    {2, "All", "Bob", "One"},      {2, "All", "Ann", "Two"},
    {1, "All", "Cy", "Three"},     {3, "All", "Dee", "Gone", "03-05-94", 19940503, true},
    {1, "All", "ann", "Four"},     {3, "All", "Bob", "Five"},
    {2, "All", "Cy", "Six"},       {3, "All", "Eve", "Gone", "03-05-94", 19940503, true},
    {2, "All", LongName, "Seven"},
};

class RunInBothFormats : public testing::TestWithParam<FormatParam> {
 protected:
  BaseFormat format = GetParam().format;
  TempDir dir;
  ControlLines lines;
  RunInBothFormats() {
    WriteMessages(format, dir.File("base"), Messages);
    lines.basePath = dir.File("base");
    lines.reportPath = dir.File("report.txt");
    lines.boards = AreaLines(format, {3, 1, 2});
  }
  void Start() {
    WriteControlFile(dir.File("run.ctl"), lines);
    StartInProcessRun();
    TestClock().Set(Date{1994, 3, 5}, TimeOfDay{20, 30, 0, 0});
  }
  // "Board 3" or "Area AREA3"
  std::string Named(int board) const {
    return std::string(format == BaseFormat::Hudson ? "Board " : "Area ") +
           AreaLabel(format, board);
  }
  std::string Plural() const { return format == BaseFormat::Hudson ? "boards" : "areas"; }
  // What the check prints of the scene's three areas, listed 3, 1, 2.
  std::string CheckedCounts() const {
    return "\n" + Named(3) + ": 1 messages\n" + Named(1) + ": 2 messages\n" + Named(2) +
           ": 4 messages\nTotal: 7 messages in 3 " + Plural() + "\n";
  }
};
INSTANTIATE_TEST_SUITE_P(, RunInBothFormats, testing::ValuesIn(BothFormats), FormatParamName);

TEST_P(RunInBothFormats, RanksTiesInListOrderThenIndexOrder) {
  Start();
  ASSERT_EQ(RunProgramInProcess({dir.File("run.ctl")}), 0);
  const std::vector<std::string> report = ReportLines(lines.reportPath);
  ASSERT_EQ(report.size(), 12u);
  const std::vector<std::string> want = {
      " 1: Bob                                     2     28.6%",
      " 2: Cy                                      2     28.6%",
      " 3: Ann                                     2     28.6%",
      " 4: " + LongName.substr(0, 35) + "     1     14.3%",
  };
  EXPECT_EQ(std::vector<std::string>(report.begin() + 4, report.begin() + 8), want);
  EXPECT_EQ(report[9], " Total Scanned:      7         Selected:    7");
}

// The kinds count their own field; the subjects, all met once, come in
// the order of the list (3, 1, 2), each area's in its index order.
TEST_P(RunInBothFormats, EachKindCountsItsField) {
  struct Case {
    const char* kind;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"TO", {" 1: All                                     7     100.0%"}},
      {"SUBJECT",
       {" 1: Five                                    1     14.3%",
        " 2: Three                                   1     14.3%",
        " 3: Four                                    1     14.3%",
        " 4: One                                     1     14.3%",
        " 5: Two                                     1     14.3%",
        " 6: Six                                     1     14.3%",
        " 7: Seven                                   1     14.3%"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    lines.kind = c.kind;
    Start();
    ASSERT_EQ(RunProgramInProcess({dir.File("run.ctl")}), 0);
    const std::vector<std::string> report = ReportLines(lines.reportPath);
    ASSERT_EQ(report.size(), 8 + c.entries.size());
    EXPECT_EQ(std::vector<std::string>(report.begin() + 4, report.end() - 4), c.entries);
  }
}

TEST_P(RunInBothFormats, TheScreenNamesEachAreaAsItsFormatDoes) {
  Start();
  ASSERT_EQ(RunProgramInProcess({dir.File("run.ctl")}), 0);
  const std::string screen = ScreenTextUtf8(console::ScreenRows);
  EXPECT_NE(screen.find("Scanned 7 message's in 3 " + Plural() + ", selected 7 message's"),
            std::string::npos)
      << screen;
  const std::string scanning =
      std::string("Scanning ") + (format == BaseFormat::Hudson ? "Board" : "Area") + " [";
  EXPECT_NE(screen.find(scanning + "FINISHED]"), std::string::npos) << screen;
}

TEST_P(RunInBothFormats, TheCheckNamesEachAreaWithItsCount) {
  Start();
  const InProcessRun run = RunCapturingStandardStreams({"--check", dir.File("run.ctl")});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find(CheckedCounts()), std::string::npos) << run.out;
}

// An area listed twice is counted once, at its first place, as a board is.
TEST_P(RunInBothFormats, AnAreaListedTwiceIsCountedOnce) {
  lines.boards = AreaLines(format, {3, 1, 3, 2, 1});
  Start();
  const InProcessRun run = RunCapturingStandardStreams({"--check", dir.File("run.ctl")});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find(CheckedCounts()), std::string::npos) << run.out;
}

}  // namespace
