// The program drawn in a real terminal emulator: what the terminal shows
// must be the screen model, whatever the terminal did on its own.
#include <gtest/gtest.h>

#include <string>

#include "support/real_terminal.h"
#include "support/temp_dir.h"

namespace {

TEST(Terminal, TheBackgroundFoundAtTheStartIsKeptInEveryLine) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  // A blue screen, as a previous program may leave it.
  TermScreen screen = RunInTerminal({}, dir.Path(), "printf '\\033[44m\\033[2J\\033[H'");
  ASSERT_EQ(screen.exitCode, 0);
  ASSERT_EQ(screen.Row(13), "Example: MBTALLY C:\\RA\\MBTALLY\\MBTALLY.CTL");
  int checked = 0;
  for (int r : {1, 5, 7, 9, 11, 13}) {
    std::size_t width = screen.Row(r).size();
    for (std::size_t c = 0; c < width; ++c) {
      EXPECT_EQ(screen.rows[r - 1][c].bg, 44) << "row " << r << " col " << c + 1;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_EQ(screen.rows[4][0].fg, SgrLightRed) << "the foreground is still set";
}

TEST(Terminal, AStopPaintsOverWhatTheTerminalEchoed) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  // Typed during the 600 ms beep of the usage text: the terminal echoes the
  // keys and then "^C" after them, before the program writes its own "^C"
  // at the start of the row.
  TermScreen screen = RunInTerminal({}, dir.Path(), "", {"xyz", "C-c"});
  ASSERT_EQ(screen.exitCode, 255);
  EXPECT_EQ(screen.Row(1), "MBTALLY v2.7");
  EXPECT_EQ(screen.Row(5), "^C");
  for (int r = 2; r <= 25; ++r) {
    if (r == 5) continue;
    EXPECT_EQ(screen.Row(r), "") << "row " << r;
  }
  EXPECT_TRUE(screen.cursorVisible);
  EXPECT_EQ(screen.cursorRow, 6);
}

}  // namespace
