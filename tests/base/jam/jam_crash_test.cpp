// A JAM post cut off at each of its file calls in turn, the way kill -9
// cuts it: the post runs in a child process, which the file layer kills
// on the spot at call k (no handler, no take-back, no unlock; the kernel
// closes its files and drops its lock). The parent then judges what is on
// disk with the checker, and posts once more on it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/jam/jam_store.h"
#include "checker/jam_checker.h"
#include "support/base_fixture.h"
#include "support/fault_run.h"
#include "support/jam_lock_peer.h"
#include "support/jam_post_area.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

struct Scene {
  TempDir dir;
  std::string area;
  std::string echoToss = dir.File("echotoss.log");

  void Prepare() {
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      std::filesystem::remove_all(e.path());
    JamAreaShape shape;
    shape.dir = dir.Dir();
    shape.baseMsgNum = 10;
    shape.messages = 3;
    area = MakeJamArea(shape);
    WriteFileBytes(dir.File("echomail.jam"), {'/', 'x', ' ', '1', '\r', '\n'});
    WriteFileBytes(echoToss, {'L', 'O', 'C', 'A', 'L', '\r', '\n'});
  }
  JamExportLists Lists() const { return {dir.Dir(), echoToss, "FIDO.STATS"}; }
};

JamMessage Message(std::uint32_t serial) {
  JamMessage m;
  m.origin = "2:280/5555";
  m.whoFrom = "Sysop";
  m.whoTo = "All";
  m.subject = "Top 10 writers";
  m.msgId = "2:280/5555 " + std::to_string(serial);
  m.pid = "MBTALLY v2.7";
  m.body = "Line one\rLine two\r--- MBTALLY v2.7\r";
  return m;
}

void StartPost() {
  StartInProcessRun();
  TestClock().Set({1994, 3, 5}, {9, 7, 0, 0});
}

// One post from the open to the close; false when it was not stored.
bool PostOnce(const Scene& scene, std::uint32_t serial) {
  JamPostTarget a;
  if (a.Open(scene.area) != DosOk || a.TakeLock() != LockOutcome::Held) return false;
  const bool stored = a.Store(Message(serial), scene.Lists()) == JamStoreResult::Stored;
  return a.Close() == DosOk && stored;
}

// The post in a child that is killed at call k of it. False when it ran
// to its end instead.
bool CutOffAt(const Scene& scene, long k) {
  const pid_t pid = fork();
  if (pid == 0) {
    StartPost();
    TestFiles().PlanCrashAt(TestFiles().CallCount() + k);
    _exit(PostOnce(scene, 1) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(JamCrash, AKillAtEveryCallLeavesAnAreaTheNextPostCanUse) {
  Scene scene;
  scene.Prepare();
  const DirSnapshot before = SnapshotDir(scene.dir.Path());
  StartPost();
  TestFiles().Trace(true);
  const long first = TestFiles().CallCount();
  ASSERT_TRUE(PostOnce(scene, 1));
  TestFiles().Trace(false);
  const long calls = TestFiles().CallCount() - first;
  const std::vector<FileCallRec> trace = TestFiles().Calls();
  const DirSnapshot clean = SnapshotDir(scene.dir.Path());
  ASSERT_GT(calls, 20);
  ASSERT_GE(static_cast<long>(trace.size()), calls);

  std::vector<JamCut> cuts;
  int seen[JamCutCount] = {};
  for (long k = 1; k <= calls; ++k) {
    const FileCallRec& call = trace[trace.size() - static_cast<std::size_t>(calls - k + 1)];
    SCOPED_TRACE("a kill at call " + std::to_string(k) + ", " + FileOpName(call.op) + " " +
                 call.path);
    scene.Prepare();
    ASSERT_TRUE(CutOffAt(scene, k)) << "the post did not reach call " << k;
    std::vector<std::string> problems;
    const DirSnapshot cut = SnapshotDir(scene.dir.Path());
    const JamCut state = JudgeJamCut(scene.area, before, clean, cut, problems);
    if (!OtherProcessCanLockByte(scene.area + ".jhr")) problems.push_back("the lock is held");

    // The next post: one message more, numbered after every record there.
    const std::size_t records = cut.at("fido.stats.jdx").size() / 8;
    StartPost();
    if (!PostOnce(scene, 2)) problems.push_back("the next post was not stored");
    const JamReadArea next = ReadJamArea(scene.area, false);
    for (const std::string& p : next.problems) problems.push_back("after the next post: " + p);
    if (next.messages.size() != records + 1 ||
        next.messages.back().header.messageNumber != 10 + records)
      problems.push_back("the next post is not number " + std::to_string(10 + records));
    for (const std::string& p : CheckJamArea(scene.area).problems)
      problems.push_back("checker after the next post: " + p);
    const DirSnapshot afterNext = SnapshotDir(scene.dir.Path());
    for (const auto& [name, bytes] : cut)
      if (name != "fido.stats.jhr" && !StartsWith(afterNext.at(name), bytes))
        problems.push_back("the next post changed what " + name + " held");
    for (const std::string& p : problems) ADD_FAILURE() << p;

    if (!cuts.empty() && state < cuts.back())
      ADD_FAILURE() << "went back from " << JamCutName(cuts.back()) << " to " << JamCutName(state);
    cuts.push_back(state);
    ++seen[static_cast<int>(state)];
  }
  scene.Prepare();
  EXPECT_FALSE(CutOffAt(scene, calls + 1));
  // Every state a cut-off post can leave was reached.
  for (int s = 0; s < JamCutCount; ++s)
    EXPECT_GT(seen[s], 0) << JamCutName(static_cast<JamCut>(s)) << " never reached";

  std::cout << "[ crashes  ] " << calls << " kill points of a JAM post\n";
  for (std::size_t a = 0; a < cuts.size();) {
    std::size_t b = a;
    while (b + 1 < cuts.size() && cuts[b + 1] == cuts[a]) ++b;
    std::cout << "[ crashes  ] calls " << a + 1 << "-" << b + 1 << ": " << JamCutName(cuts[a])
              << "\n";
    for (std::size_t k = a; k <= b; ++k) {
      const FileCallRec& c = trace[trace.size() - static_cast<std::size_t>(calls) + k];
      std::cout << "[ crashes  ]   call " << k + 1 << " " << FileOpName(c.op) << " "
                << c.path.substr(c.path.rfind('/') + 1) << "\n";
    }
    a = b + 1;
  }
}

}  // namespace
