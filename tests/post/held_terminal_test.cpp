// The real program posting on a terminal while another program holds the
// base: a terminal that takes nothing never keeps the base locked, and a
// stop during the wait for the lock ends the run at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/lock_holder.h"
#include "support/real_terminal.h"
#include "support/temp_dir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Generous bounds for what takes milliseconds, so that a loaded machine
// does not fail the tests: the wait ends long before any of them.
constexpr int LongWaitMs = 20000;
constexpr int StopBoundMs = 5000;

// Whether cond came true within ms, asked every 10 ms.
template <typename Cond>
bool Within(int ms, Cond cond) {
  const auto deadline = steady_clock::now() + milliseconds(ms);
  while (!cond()) {
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// A posting run (DELYES, so that a run which went on would delete the
// report) into a base whose lock another process holds until told.
struct HeldBase {
  HeldBase() {
    base = dir.File("msgbase");
    std::filesystem::create_directory(base);
    WriteThreeBoardBase(base);
    lines.reportPath = dir.File("WRITERS.TXT");
    lines.basePath = base;
    lines.postOption = "POSTYES";
    lines.deleteOption = "DELYES";
    ctl = dir.File("post.ctl");
    WriteControlFile(ctl, lines);
    slotsBefore = ReadIndexFile(base).size();
  }
  std::string Info() const { return base + "/MsgInfo.Bbs"; }
  std::string Semaphore() const { return base + "/MbUnLock.Now"; }
  // The run asks the holder to let go once it has found the base busy.
  bool RunIsWaitingForTheLock() const {
    return Within(LongWaitMs, [this] { return PathExists(Semaphore()); });
  }
  bool Stored() const { return ReadIndexFile(base).size() > slotsBefore; }

  TempDir dir;
  std::string base, ctl;
  std::string go = dir.File("go");  // the holder lets go once it exists
  ControlLines lines;
  std::size_t slotsBefore = 0;
};

// The holder lets go while the terminal takes nothing (held as by Ctrl-S):
// the run stores, releases the lock within a bound of a few seconds, and
// ends either when the terminal takes output again or on SIGTERM.
TEST(HeldTerminal, ATerminalThatTakesNothingNeverKeepsTheBaseLocked) {
  struct Case {
    const char* name;
    bool stopWhileHeld;
  };
  for (const Case c : {Case{"output resumed", false}, Case{"SIGTERM while held", true}}) {
    SCOPED_TRACE(c.name);
    HeldBase scene;
    LockHolder holder(scene.Info(), scene.go, 0, LockKind::Both);
    ASSERT_TRUE(holder.Holding());
    PtyProgram run(80, 25, {scene.ctl}, scene.dir.Path());
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(scene.RunIsWaitingForTheLock());
    run.HoldOutput(true);
    WriteFileBytes(scene.go, {});
    ASSERT_TRUE(Within(LongWaitMs, [&scene] { return scene.Stored(); })) << "never stored";
    EXPECT_TRUE(Within(StopBoundMs, [&scene] { return OtherProcessCanLock(scene.Info()); }))
        << "the base stayed locked while the terminal took nothing";
    EXPECT_FALSE(PathExists(scene.Semaphore()));
    if (c.stopWhileHeld) {
      run.Signal(SIGTERM);
      ASSERT_TRUE(run.WaitForExit(StopBoundMs)) << "SIGTERM did not end the run";
      // The stop comes in the run's last lines (255, the stored message
      // named) or in its wait for the terminal at the end, when all was done.
      EXPECT_TRUE(run.ExitCode() == 0 || run.ExitCode() == 255) << run.ExitCode();
    } else {
      run.HoldOutput(false);
      ASSERT_TRUE(run.WaitForExit(LongWaitMs));
      EXPECT_EQ(run.ExitCode(), 0);
      // Blanks are drawn as moves: the closing line's last word.
      EXPECT_NE(run.Out().find("finished."), std::string::npos)
          << "the screen's end never reached the terminal";
    }
    EXPECT_EQ(ReadIndexFile(scene.base).size(), scene.slotsBefore + 1) << "stored once";
  }
}

// A stop while the run waits for the lock (at most 15 s) ends it at once:
// nothing stored, the semaphore it made removed, the report kept, and the
// holder's lock untouched. Also with a terminal that takes nothing.
TEST(HeldTerminal, AStopDuringTheLockWaitEndsTheRunAtOnce) {
  struct Case {
    const char* name;
    int signal;  // 0: Ctrl-C typed on the terminal
    bool outputHeld;
  };
  const Case cases[] = {
      {"Ctrl-C", 0, false},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
      {"SIGTERM with the terminal held", SIGTERM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldBase scene;
    LockHolder holder(scene.Info(), "", 0, LockKind::Both);
    ASSERT_TRUE(holder.Holding());
    PtyProgram run(80, 25, {scene.ctl}, scene.dir.Path());
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(scene.RunIsWaitingForTheLock());
    if (c.outputHeld) run.HoldOutput(true);
    if (c.signal == 0)
      run.Type("\x03");
    else
      run.Signal(c.signal);
    ASSERT_TRUE(run.WaitForExit(StopBoundMs)) << "the stop waited for the end of the window";
    EXPECT_EQ(run.ExitCode(), 255);
    EXPECT_FALSE(PathExists(scene.Semaphore()));
    EXPECT_TRUE(PathExists(scene.lines.reportPath)) << "the report is gone";
    EXPECT_EQ(ReadIndexFile(scene.base).size(), scene.slotsBefore);
    EXPECT_FALSE(OtherProcessCanLock(scene.Info(), LockKind::Byte));
    EXPECT_FALSE(OtherProcessCanLock(scene.Info(), LockKind::File));
  }
}

// Output held by Ctrl-S at the run's end, when all was done and only the
// terminal is waited for: a stop ends the run within about a second, not
// after one wait per draw.
TEST(HeldTerminal, AStopWhileTheEndWaitsForAHeldTerminalIsOverWithinASecond) {
  HeldBase scene;
  PtyProgram run(80, 25, {scene.ctl}, scene.dir.Path());
  ASSERT_TRUE(run.Started());
  run.HoldOutput(true);
  // The lock is free: the run stores and deletes the report, then waits
  // for the terminal that takes nothing.
  ASSERT_TRUE(Within(LongWaitMs, [&scene] { return scene.Stored(); })) << "never stored";
  ASSERT_TRUE(Within(LongWaitMs, [&scene] { return !PathExists(scene.lines.reportPath); }));
  std::this_thread::sleep_for(milliseconds(200));
  const auto stopped = steady_clock::now();
  run.Signal(SIGTERM);
  ASSERT_TRUE(run.WaitForExit(StopBoundMs));
  EXPECT_LT(steady_clock::now() - stopped, milliseconds(1300))
      << "the stop waited for the terminal";
}

}  // namespace
