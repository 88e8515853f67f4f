// Whole runs: the screen at the end of a run, in the model and in a real
// terminal, for a run that only writes the report and one that posts it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "support/base_fixture.h"
#include "support/both_formats.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/real_terminal.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace {

struct Piece {
  std::string text;
  int pc;  // PC colour
  bool blink;
};
using Row = std::vector<Piece>;

const std::string Marker = "\xFE ";

Row Status(const std::string& text) {
  return {{Marker, 12, false}, {text, 15, false}};
}

// Rows 5 to 17 of a finished run over three boards (12 live messages), to
// 18 when it posts; over three JAM areas the same with their words.
std::vector<Row> FinishedRun(const std::string& ctl, const std::string& report, bool posting,
                             BaseFormat format = BaseFormat::Hudson) {
  const bool hudson = format == BaseFormat::Hudson;
  std::vector<Row> rows = {
      Status("Creating WRITERS Top 10"),
      Status("Using Control-File [" + ctl + "]"),
      {{Marker, 12, false},
       {hudson ? "Scanning Board " : "Scanning Area ", 15, false},
       {"[FINISHED]", 12, false}},
      {{Marker, 12, false}, {"Creating [" + report + "] ", 15, false}, {"...", 15, true}},
      {},
      Status(std::string("Scanned 12 message's in 3 ") + (hudson ? "boards" : "areas") +
             ", selected 12 message's"),
      {},
      Status(posting ? "Deleting [" + report + "]" : "Created [" + report + "]"),
      {},
      Status(posting ? "Writing message from 'Sysop' to 'All' in board 5...."
                     : "Message Posting Disabled"),
      {},
      {{"MBTALLY v2.7 finished.", 15, false}},
      {},
  };
  // The post names the message it stored, on the row after its own.
  if (posting) rows.insert(rows.begin() + 10, Status("Message stored as number 15 in board 5"));
  return rows;
}

std::string Joined(const Row& row) {
  std::string s;
  for (const Piece& p : row) s += p.text;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Utf8(const std::string& cp437) {
  std::string s;
  for (char c : cp437) s += console::Cp437ToUtf8(static_cast<unsigned char>(c));
  return s;
}

void ExpectModelRows(const std::vector<Row>& rows, int firstRow) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    int r = firstRow + static_cast<int>(i);
    EXPECT_EQ(console::ScreenRowTrimmed(r), Joined(rows[i])) << "row " << r;
    std::size_t col = 0;
    for (const Piece& p : rows[i])
      for (char ch : p.text) {
        const console::ScreenCell& cell = console::Screen().cells[r - 1][col++];
        if (ch == ' ') continue;
        EXPECT_EQ(cell.colour, p.pc) << "row " << r << " col " << col;
        EXPECT_EQ(cell.blink, p.blink) << "row " << r << " col " << col;
      }
  }
}

int Sgr(int pc) {
  return pc == 12 ? SgrLightRed : pc == 10 ? SgrLightGreen : SgrWhite;
}

void ExpectTerminalRows(const TermScreen& screen, const std::vector<Row>& rows, int firstRow) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    int r = firstRow + static_cast<int>(i);
    std::string want;
    for (const Piece& p : rows[i]) want += Utf8(p.text);
    while (!want.empty() && want.back() == ' ') want.pop_back();
    EXPECT_EQ(screen.Row(r), want) << "row " << r;
    std::size_t col = 0;
    for (const Piece& p : rows[i])
      for (char ch : p.text) {
        const TermCell& cell = screen.Cells(r)[col++];
        if (ch == ' ') continue;
        EXPECT_EQ(cell.fg, Sgr(p.pc)) << "row " << r << " col " << col;
        EXPECT_EQ(cell.blink, p.blink) << "row " << r << " col " << col;
      }
  }
}

// The three-board base, or its live messages in JAM areas (board 9's
// message too, in an area that is not listed).
struct RunDirs {
  TempDir dir;
  std::string base, report, ctl;
  explicit RunDirs(BaseFormat format = BaseFormat::Hudson) {
    base = dir.File("msgbase");
    mkdir(base.c_str(), 0755);
    WriteThreeBoardBase(base);
    if (format == BaseFormat::Jam) WriteMessages(format, base, LiveMessagesOf(base));
    report = dir.File("WRITERS.TXT");
    ctl = dir.File("mbtally.ctl");
  }
};

class FullRunInBothFormats : public testing::TestWithParam<FormatParam> {
 protected:
  BaseFormat format = GetParam().format;
};
INSTANTIATE_TEST_SUITE_P(, FullRunInBothFormats, testing::ValuesIn(BothFormats), FormatParamName);

TEST_P(FullRunInBothFormats, ReportOnlyRunEndsWithTheSummaryScreen) {
  RunDirs d(format);
  ControlLines lines;
  lines.boards = AreaLines(format, {1, 2, 3});
  lines.reportPath = d.report;
  lines.basePath = d.base;
  lines.deleteOption = "DELYES";  // turned into DELNO: the report is not posted
  WriteControlFile(d.ctl, lines);
  StartInProcessRun();
  ASSERT_EQ(RunProgramInProcess({d.ctl}), 0);
  EXPECT_EQ(console::ScreenRowTrimmed(1), "MBTALLY v2.7");
  ExpectModelRows(FinishedRun(d.ctl, d.report, false, format), 5);
  EXPECT_EQ(console::Screen().cursorRow, 18);
  EXPECT_FALSE(console::Screen().cursorHidden);
  EXPECT_TRUE(PathExists(d.report));
}

TEST(FullRun, PostingRunInARealTerminal) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  RunDirs d;
  ControlLines lines;
  // Relative paths, as a maintenance batch started in the BBS directory has them.
  lines.reportPath = "WRITERS.TXT";
  lines.basePath = "msgbase";
  lines.deleteOption = "DELYES";
  lines.postOption = "POSTYES";
  WriteControlFile(d.ctl, lines);
  TermScreen screen = RunInTerminal({"mbtally.ctl"}, d.dir.Path());
  ASSERT_EQ(screen.exitCode, 0);
  ExpectTerminalRows(screen, {{{"MBTALLY v2.7", 15, false}}, {}, {}, {}}, 1);
  ExpectTerminalRows(screen, FinishedRun("mbtally.ctl", "WRITERS.TXT", true), 5);
  EXPECT_TRUE(screen.cursorVisible);
  EXPECT_EQ(screen.cursorRow, 19);
  EXPECT_EQ(screen.cursorCol, 1);
  EXPECT_FALSE(PathExists(d.report)) << "the posted report is deleted";
  EXPECT_EQ(ReadIndexFile(d.base).size(), 15u) << "one message more in the base";
}

TEST_P(FullRunInBothFormats, ReportOnlyRunInARealTerminal) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  RunDirs d(format);
  ControlLines lines;
  lines.boards = AreaLines(format, {1, 2, 3});
  lines.reportPath = "WRITERS.TXT";
  lines.basePath = "msgbase";
  WriteControlFile(d.ctl, lines);
  TermScreen screen = RunInTerminal({"mbtally.ctl"}, d.dir.Path());
  ASSERT_EQ(screen.exitCode, 0);
  ExpectTerminalRows(screen, FinishedRun("mbtally.ctl", "WRITERS.TXT", false, format), 5);
  EXPECT_TRUE(screen.cursorVisible);
  EXPECT_EQ(screen.cursorRow, 18);
  EXPECT_TRUE(PathExists(d.report));
}

TEST(FullRun, DirectoryChecksComeBeforeTheBaseIsOpened) {
  struct Case {
    const char* what;
    bool reportDirMissing;
    std::string message;  // before the path
  } cases[] = {
      {"report", true, "Unable to create ["},
      {"base", false, "Unable to open MessageBase in ["},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ControlLines lines;
    lines.reportPath = c.reportDirMissing ? dir.File("nowhere/R.TXT") : dir.File("R.TXT");
    lines.basePath = c.reportDirMissing ? dir.Path() : dir.File("nobase");
    WriteControlFile(dir.File("x.ctl"), lines);
    StartInProcessRun();
    EXPECT_EQ(RunProgramInProcess({dir.File("x.ctl")}), 1) << c.what;
    std::string shown = c.reportDirMissing ? lines.reportPath : lines.basePath;
    const std::string line = c.message + shown + "] (no such file or directory)";
    EXPECT_EQ(ScreenLineAt(5, line.size()), line) << c.what;
    EXPECT_EQ(console::Screen().cells[4][0].colour, 15) << "in white";
    EXPECT_TRUE(DirectoryNames(dir.Path()) == std::vector<std::string>{"x.ctl"})
        << c.what << ": no base file was created";
  }
}

TEST(FullRun, AReportDirectoryLongerThanDosAllowedIsProbedWhole) {
  RunDirs d;
  // The longest report path the control file keeps (80 characters), in a
  // directory of more than 67: a cut directory text would name no directory.
  const std::string sub = d.dir.File(std::string(73 - d.dir.Path().size(), 'd'));
  mkdir(sub.c_str(), 0755);
  ControlLines lines;
  lines.reportPath = sub + "/R.TXT";
  lines.basePath = d.base;
  ASSERT_EQ(lines.reportPath.size(), 80u);
  ASSERT_GT(sub.size() + 1, 68u);
  WriteControlFile(d.ctl, lines);
  StartInProcessRun();
  ASSERT_EQ(RunProgramInProcess({d.ctl}), 0);
  EXPECT_EQ(console::ScreenRowTrimmed(5), Marker + "Creating WRITERS Top 10");
  EXPECT_TRUE(PathExists(lines.reportPath));
}

}  // namespace
