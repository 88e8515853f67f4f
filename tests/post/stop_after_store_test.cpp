// A stop (SIGTERM here, Ctrl-C alike) that arrives at any file call of a
// posting run: storing is never cut in half, the run ends with 255, and
// once the message is stored the screen says so, so that nobody posts the
// report a second time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "checker/base_checker.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

// The last 16 characters, " before the stop", are cut off below to get the line of a run that was
// not stopped; a change to this ending must change that number too.
const std::string StoredLine = "Message stored as number 15 in board 5 before the stop";

// A first run without a signal counts the file calls; then the run is repeated with SIGTERM at
// call 1, 2 and so on up to that count.
TEST(StopAfterStore, EveryCallOfAPostingRun) {
  TempDir dir;
  const std::string base = dir.File("msgbase") + "/";
  ControlLines lines;
  lines.postOption = "POSTYES";
  lines.deleteOption = "DELYES";
  lines.reportPath = dir.File("WRITERS.TXT");
  lines.basePath = dir.File("msgbase");
  const std::string control = dir.File("post.ctl");
  const auto prepare = [&] {
    // A round may have stored its message, so the base is built anew and the next round again
    // starts with 14 slots and three export entries.
    std::filesystem::remove_all(base);
    mkdir(base.c_str(), 0755);
    WriteThreeBoardBase(base);
    WriteExportList(base + "ECHOMAIL.BBS", {0, 1, 2});
    WriteControlFile(control, lines);
  };
  const auto run = [&](long k, std::string& screen) {
    StartInProcessRun();
    TestClock().Set(Date{1994, 3, 5}, TimeOfDay{9, 7, 0, 0});
    // Calls are numbered from 1, and k = 0 means a run without a stop.
    if (k > 0) TestFiles().PlanSignalAt(k, SIGTERM);
    const int code = RunProgramInProcess({control});
    screen.clear();
    for (int row = 1; row <= console::ScreenRows; ++row)
      screen += console::ScreenRowTrimmed(row) + "\n";
    return code;
  };

  prepare();
  std::string clean;
  ASSERT_EQ(run(0, clean), 0);
  const long calls = TestFiles().CallCount();
  // The newline right after the shortened text shows that the line ends there.
  EXPECT_NE(clean.find("\xFE " + StoredLine.substr(0, StoredLine.size() - 16) + "\n"),
            std::string::npos)
      << "without a stop, the line of every post: " << clean;
  EXPECT_EQ(clean.find("before the stop"), std::string::npos) << clean;

  int stoppedBefore = 0, stoppedAfter = 0;
  for (long k = 1; k <= calls; ++k) {
    SCOPED_TRACE("SIGTERM at call " + std::to_string(k));
    prepare();
    std::string screen;
    EXPECT_EQ(run(k, screen), 255) << screen;
    EXPECT_NE(screen.find("^C"), std::string::npos) << screen;
    const std::size_t slots = ReadIndexFile(base).size();
    // Checked ahead of the branch: the base has to be sound whether the stop came before the store
    // or after it.
    EXPECT_EQ(CheckBase(base, {true, true}), std::vector<std::string>{});
    // The index tells which side of the store the stop fell on: 15 slots mean stored, and the
    // export list must agree with 3 + 1 = 4 entries.
    if (slots == 15) {
      ++stoppedAfter;
      // The line comes after the stop's ^C, and is the last one.
      const std::size_t caret = screen.find("^C");
      EXPECT_NE(screen.find("\xFE " + StoredLine, caret), std::string::npos) << screen;
      EXPECT_EQ(ReadExportList(base + "ECHOMAIL.BBS").size(), 4u);
    } else {
      ++stoppedBefore;
      EXPECT_EQ(slots, 14u);
      EXPECT_EQ(screen.find("Message stored"), std::string::npos) << screen;
      EXPECT_EQ(ReadExportList(base + "ECHOMAIL.BBS").size(), 3u);
    }
  }
  // Both counts must be above zero, or one of the two branches was never tried.
  EXPECT_GT(stoppedBefore, 0);
  EXPECT_GT(stoppedAfter, 0);
  std::cout << "[ stops    ] " << calls << " calls: " << stoppedBefore
            << " stops before the message was stored, " << stoppedAfter
            << " after (each showing the stored line)\n";
}

}  // namespace
