// Stop requests, memory failure and the run's date text.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "stats/tally.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/heap_refusal.h"
#include "support/in_process.h"
#include "support/real_terminal.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

TEST(Stop, InterruptDuringTheBeepEndsWithCaretCAnd255) {
  TempDir dir;
  // The usage text waits 600 ms in its error beep; the signal lands in it.
  DetachedRun run = RunDetached({}, dir.Path(), 150);
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "MBTALLY v2.7\n\n\n\n^C\n") << "nothing after the stop is written";
}

TEST(Stop, AStandardErrorWithoutReaderDoesNotChangeTheExitCode) {
  TempDir dir;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no terminal: the final screen goes to standard error
    close(fds[0]);
    dup2(fds[1], 2);
    if (chdir(dir.Path().c_str()) != 0) _exit(120);
    execl(MBTALLY_BINARY, MBTALLY_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);  // nobody will ever read what the run writes
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the usage text ends with 1";
}

TEST(Stop, PendingStopActsAtTheNextOutputAndShowsTheCursor) {
  StartInProcessRun();
  raise(SIGINT);  // a Ctrl-C before the first output
  EXPECT_EQ(RunProgramInProcess({}), 255);
  EXPECT_EQ(console::ScreenRowTrimmed(1), "^C");
  EXPECT_FALSE(console::Screen().cursorHidden);
}

TEST(Stop, NoMemoryEndsWith203BeforeTheScreenIsCleared) {
  StartInProcessRun();
  // The start-up reservation of the run's tally table.
  RefuseAllocationsOf((TallyCapacity + 1) * sizeof(TallyEntry));
  const int code = RunProgramInProcess({});
  RefuseAllocationsOf(0);
  EXPECT_EQ(code, 203);
  EXPECT_FALSE(console::Screen().anchored);
  EXPECT_NE(console::ScreenRowTrimmed(1).find("203"), std::string::npos)
      << console::ScreenRowTrimmed(1);
}

TEST(Stop, DateTextIsDayMonthYear) {
  StartInProcessRun();
  TestClock().Set(Date{1994, 3, 5}, TimeOfDay{9, 7, 0, 0});
  TempDir dir;
  WriteThreeBoardBase(dir.Path());
  ControlLines lines;
  lines.reportPath = dir.File("writers.txt");
  lines.basePath = dir.Path();
  WriteControlFile(dir.File("stats.ctl"), lines);
  ASSERT_EQ(RunProgramInProcess({dir.File("stats.ctl")}), 0);
  std::vector<unsigned char> report = ReadFileBytes(lines.reportPath);
  const std::string text(report.begin(), report.end());
  EXPECT_NE(text.find(" found on The Example BBS on 05-03-1994\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" Statistics created by MBTALLY v2.7\r\n"), std::string::npos) << text;
}

}  // namespace
