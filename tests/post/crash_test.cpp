// A posting run cut off at each of its file calls in turn, the way kill -9
// cuts it: the run goes on in a child process, which the file layer kills
// on the spot at call k (no handler, no undo, no unlock; the kernel closes
// its files and drops its locks). The parent, which never opened the base,
// then judges what is on disk, and posts once more on it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/crash_checks.h"
#include "support/in_process.h"
#include "support/lock_holder.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

constexpr int PostBoard = 5;

// A base of three boards whose messages have texts of one to three blocks
// (and a deleted slot), a report to post and delete, and an export list
// that is there or not.
struct CrashScene {
  TempDir dir;
  std::string base = dir.File("msgbase") + "/";
  std::string control = dir.File("post.ctl");
  bool listThere;

  explicit CrashScene(bool withList) : listThere(withList) {}

  // Each crash point starts from a fresh scene: a run cut off inside the
  // directory probes leaves its probe file behind too.
  void Prepare() const {
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      std::filesystem::remove_all(e.path());
    mkdir(base.c_str(), 0755);
    WriteCrashSweepBase(base, listThere);
    ControlLines lines;
    lines.postBoard = std::to_string(PostBoard);
    lines.postOption = "POSTYES";
    lines.deleteOption = "DELYES";
    lines.reportPath = dir.File("WRITERS.TXT");
    lines.basePath = dir.File("msgbase");
    WriteControlFile(control, lines);
  }
};

void StartRun(int minute) {
  StartInProcessRun();
  TestClock().Set(Date{1994, 3, 5}, TimeOfDay{9, minute, 0, 0});
}

// The posting run in a child that is killed at call k. False when it ran
// to its end instead (k past its last call).
bool CutOffAt(const CrashScene& scene, long k) {
  pid_t pid = fork();
  if (pid == 0) {
    StartRun(7);
    TestFiles().PlanCrashAt(k);
    _exit(RunProgramInProcess({scene.control}));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::string CallText(const FileCallRec& c) {
  static const char* const ops[] = {"open",  "create", "read", "write",    "seek",  "size", "sync",
                                    "close", "delete", "lock", "truncate", "flock", "stat"};
  const std::size_t slash = c.path.rfind('/');
  return std::string(ops[static_cast<int>(c.op)]) + " " +
         (slash == std::string::npos ? c.path : c.path.substr(slash + 1));
}

class CrashAtEveryCall : public ::testing::TestWithParam<bool> {};

TEST_P(CrashAtEveryCall, LeavesABaseTheNextPostCanUse) {
  const CrashScene scene(GetParam());

  // The clean run: how many calls there are, and what each is.
  scene.Prepare();
  StartRun(7);
  TestFiles().Trace(true);
  ASSERT_EQ(RunProgramInProcess({scene.control}), 0);
  TestFiles().Trace(false);
  const std::vector<FileCallRec> calls = TestFiles().Calls();
  ASSERT_GT(calls.size(), 40u);

  std::vector<CrashState> states;
  int seen[CrashStateCount] = {};
  for (long k = 1; k <= static_cast<long>(calls.size()); ++k) {
    SCOPED_TRACE("crash at call " + std::to_string(k) + ", " +
                 CallText(calls[static_cast<std::size_t>(k - 1)]));
    scene.Prepare();
    const BaseSnapshot before = BaseSnapshot::Of(scene.base);
    ASSERT_TRUE(CutOffAt(scene, k)) << "the run did not reach call " << k;

    std::vector<std::string> problems;
    const BaseSnapshot cut = BaseSnapshot::Of(scene.base);
    const CrashState state = JudgeCutOffPost(before, cut, scene.base, PostBoard, problems);
    if (!OtherProcessCanLock(scene.base + "MsgInfo.Bbs")) problems.push_back("the lock is held");
    if (PathExists(scene.base + "MbUnLock.Now")) problems.push_back("a semaphore was left");

    StartRun(30);
    const int next = RunProgramInProcess({scene.control});
    if (next != 0) {
      std::string screen;
      for (int row = 1; row <= console::ScreenRows; ++row)
        screen += console::ScreenRowTrimmed(row) + "\n";
      problems.push_back("the next post ended with " + std::to_string(next) + ":\n" + screen);
    }
    JudgeNextPost(cut, BaseSnapshot::Of(scene.base), scene.base, PostBoard, OptionsAfter(state),
                  problems);
    for (const std::string& p : problems) ADD_FAILURE() << p;

    if (!states.empty() && state < states.back())
      ADD_FAILURE() << "the state went back from " << CrashStateName(states.back()) << " to "
                    << CrashStateName(state);
    states.push_back(state);
    ++seen[static_cast<int>(state)];
  }
  // Past its last call the run is not cut off at all.
  scene.Prepare();
  EXPECT_FALSE(CutOffAt(scene, static_cast<long>(calls.size()) + 1));

  // Every state a cut-off post can leave was reached: the sweep covers the
  // whole store, down to the gaps between its last writes.
  for (int s = 0; s < CrashStateCount; ++s)
    EXPECT_GT(seen[s], 0) << CrashStateName(static_cast<CrashState>(s)) << " never reached";

  // The table of crash points: runs of calls that leave the same state.
  std::cout << "[ crashes  ] " << calls.size() << " crash points, ECHOMAIL.BBS "
            << (scene.listThere ? "there" : "missing") << "\n";
  for (std::size_t a = 0; a < states.size();) {
    std::size_t b = a;
    while (b + 1 < states.size() && states[b + 1] == states[a]) ++b;
    std::cout << "[ crashes  ] calls " << a + 1 << "-" << b + 1 << " (" << CallText(calls[a])
              << (b > a ? " ... " + CallText(calls[b]) : "") << "): " << CrashStateName(states[a])
              << "\n";
    a = b + 1;
  }
  // The calls from the lock on, one by one.
  std::size_t lock = 0;
  while (lock < calls.size() && calls[lock].op != FileOp::Lock) ++lock;
  for (std::size_t k = lock; k < calls.size(); ++k)
    std::cout << "[ crashes  ]   call " << k + 1 << " " << CallText(calls[k]) << ": "
              << CrashStateName(states[k]) << "\n";
}

INSTANTIATE_TEST_SUITE_P(ExportList, CrashAtEveryCall, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "There" : "Missing"; });

}  // namespace
