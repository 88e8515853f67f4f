// The run without a parameter: banner, usage text, exit code 0, on the
// screen model, in a real terminal and without any terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "support/in_process.h"
#include "support/real_terminal.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "util/text.h"

namespace {

struct ExpectedRow {
  int row;
  std::string text;
  int pcColour;  // colour of the row's characters; 0 for an empty row
  int sgr;       // the same colour as the terminal shows it
};

const std::vector<ExpectedRow> UsageScreen = {
    {1, "MBTALLY v2.7", 15, SgrWhite},
    {2, "", 0, 0},
    {3, "", 0, 0},
    {4, "", 0, 0},
    {5, "Invalid number of parameters found!", 12, SgrLightRed},
    {6, "", 0, 0},
    {7, "Syntax:", 15, SgrWhite},
    {8, "", 0, 0},
    {9, "MBTALLY <CONTROL-FILE>", 15, SgrWhite},
    {10, "", 0, 0},
    {11, "<CONTROL-FILE> Complete path and filename of the Control File to use.", 15, SgrWhite},
    {12, "", 0, 0},
    {13, "Example: MBTALLY /etc/mbtally/writers.ctl", 15, SgrWhite},
    {14, "", 0, 0},
    {15, "Options: --check --quiet --days N --since DATE --until DATE --exclude NAME", 15,
     SgrWhite},
    {16, "         --csv FILE|- --html FILE --help --version (see mbtally --help)", 15, SgrWhite},
    {17, "", 0, 0},
};

TEST(Usage, InProcessScreenColoursBeepAndCursor) {
  StartInProcessRun();
  EXPECT_EQ(RunProgramInProcess({}), 1);
  for (const ExpectedRow& e : UsageScreen) {
    EXPECT_EQ(console::ScreenRowTrimmed(e.row), e.text) << "row " << e.row;
    for (std::size_t c = 0; c < e.text.size(); ++c)
      ASSERT_EQ(console::Screen().cells[e.row - 1][c].colour, e.pcColour)
          << "row " << e.row << " col " << c;
  }
  EXPECT_FALSE(console::Screen().cursorHidden);
  EXPECT_EQ(console::Screen().cursorStart, 6);
  EXPECT_EQ(console::Screen().cursorEnd, 7);
  EXPECT_EQ(console::Screen().cursorRow, 17);
  EXPECT_EQ(console::Screen().soundHz, 0);
  EXPECT_EQ(TestClock().SleptMs(), 600);  // the two tones of the error beep
}

TEST(Usage, RealTerminalShowsRowsAndColours) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  TermScreen screen = RunInTerminal({}, dir.Path());
  ASSERT_EQ(screen.exitCode, 1);
  for (const ExpectedRow& e : UsageScreen) {
    EXPECT_EQ(screen.Row(e.row), e.text) << "row " << e.row;
    for (std::size_t c = 0; c < e.text.size(); ++c) {
      if (e.text[c] == ' ') continue;
      ASSERT_EQ(screen.Cells(e.row)[c].fg, e.sgr) << "row " << e.row << " col " << c;
      ASSERT_FALSE(screen.Cells(e.row)[c].blink);
    }
  }
  EXPECT_TRUE(screen.cursorVisible);
  EXPECT_EQ(screen.cursorRow, 17);
  EXPECT_EQ(screen.cursorCol, 1);
}

TEST(Usage, WithoutTerminalStdoutStaysEmptyAndScreenGoesToStderr) {
  TempDir dir;
  DetachedRun run = RunDetached({}, dir.Path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  std::string expected;
  for (const ExpectedRow& e : UsageScreen)
    if (e.row <= 16) expected += e.text + "\n";
  EXPECT_EQ(run.err, expected);
}

// A second parameter is no longer passed over: a scheduler's line with a
// word too many is refused, naming it, before the first is even opened.
TEST(Usage, ASecondParameterIsRefusedBeforeTheFirstIsRead) {
  StartInProcessRun();
  TempDir dir;
  const InProcessRun run =
      RunCapturingStandardStreams({dir.File("missing.ctl"), "second", "third"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "mbtally: unexpected parameter second after the control file " +
                         dir.File("missing.ctl") + " (see mbtally --help)\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ScreenLineAt(5, 80), "") << "nothing drawn, the control file not opened";
}

}  // namespace
