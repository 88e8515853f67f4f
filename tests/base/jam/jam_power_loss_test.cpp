// A JAM post cut off by a power loss at each of its file calls in turn. A
// kill leaves the page cache to the kernel, which writes it all out; a
// power loss keeps only what was synced. On the file system in memory the
// post's unsynced writes are dropped at the cut (and, in the second sweep,
// any of the dirty files written back whole first, as the system may), and
// the area the machine comes back with must be one the checker and the
// next post accept, holding the message once the post had said it stored it.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/jam/jam_store.h"
#include "checker/jam_checker.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/run_end.h"
#include "support/base_fixture.h"
#include "support/jam_post_area.h"
#include "support/power_loss.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

// The machine's own paths: nothing of them is on the real disk.
const std::string Root = "/bbs/jam";
const std::string Area = Root + "/fido.stats";

class Scene {
 public:
  Scene() {
    JamAreaShape shape;
    shape.dir = built_.Dir();
    shape.baseMsgNum = 10;
    shape.messages = 3;
    MakeJamArea(shape);
    WriteFileBytes(built_.File("echomail.jam"), {'/', 'x', ' ', '1', '\r', '\n'});
    WriteFileBytes(built_.File("echotoss.log"), {'L', 'O', 'C', 'A', 'L', '\r', '\n'});
  }
  void SetUp(MemoryFiles& files) const { files.CopyFromDisk(built_.Path(), Root); }
  // The area as the checker and the judge read it: copied to a real
  // directory of that name.
  DirSnapshot OnDisk(const MemoryFiles& files, const std::string& name,
                     std::string* area = nullptr) const {
    const std::string dir = disk_.File(name) + "/";
    files.CopyToDisk(Root + "/", dir);
    if (area != nullptr) *area = dir + "fido.stats";
    return SnapshotDir(dir);
  }

 private:
  TempDir built_, disk_;
};

// One post as the run makes it, the stored line shown once it is stored:
// what the user is told is the promise the disk must keep.
int PostSteps(std::uint32_t serial) {
  TestClock().Set({1994, 3, 5}, {9, 7, 0, 0});
  JamMessage m;
  m.origin = "2:280/5555";
  m.whoFrom = "Sysop";
  m.whoTo = "All";
  m.subject = "Top 10 writers";
  m.msgId = "2:280/5555 " + std::to_string(serial);
  m.body = "Line one\r--- MBTALLY v2.7\r";
  JamPostTarget a;
  if (a.Open(Area) != DosOk) return 2;
  static_cast<void>(a.TakeLock());
  if (a.Store(m, {Root + "/", Root + "/echotoss.log", "FIDO.STATS"}) != JamStoreResult::Stored)
    return 1;
  console::Write("Message stored as number " + std::to_string(a.Stored()->number));
  return a.Close() == DosOk ? 0 : 2;
}

// The post's exit code, a failing call ending it as it ends the run.
int Post(std::uint32_t serial) {
  int code = -1;
  const std::optional<RunEnd> end = EndOf([&] { code = PostSteps(serial); });
  return end ? end->ExitCode() : code;
}

class JamPowerLoss : public ::testing::TestWithParam<bool> {};

TEST_P(JamPowerLoss, AtEveryCallLeavesAnAreaTheNextPostCanUseAndLosesNothingReported) {
  const Scene scene;
  PowerLossPlan plan;
  plan.setup = [&scene](MemoryFiles& files) { scene.SetUp(files); };
  plan.run = [] { return Post(1); };
  plan.writebackOrders = GetParam();

  DirSnapshot before, clean;
  {
    MemoryFiles files;
    scene.SetUp(files);
    before = scene.OnDisk(files, "before");
    const PoweredOffRun uncut = RunWithPowerLossAt(plan, 0);
    ASSERT_EQ(uncut.exitCode, 0);
    clean = scene.OnDisk(*uncut.files, "clean");
  }
  std::vector<JamCut> cuts;
  int promised = 0;
  plan.check = [&](const PowerCut& cut, MemoryFiles& files, std::vector<std::string>& problems) {
    // The judge and the checker read the copy on the real disk.
    std::string area;
    const DirSnapshot left = scene.OnDisk(files, "cut", &area);
    TestFiles().UseLayer(PosixFileSystem());
    const JamCut state = JudgeJamCut(area, before, clean, left, problems);
    TestFiles().UseLayer(files);
    cuts.push_back(state);
    if (cut.Showed("Message stored as number")) {
      ++promised;
      if (state != JamCut::Whole)
        problems.push_back(
            std::string("the post had said it stored the message, the disk holds: ") +
            JamCutName(state));
    }
    // The next post on what came back.
    StartInProcessRun();
    if (Post(2) != 0) problems.push_back("the next post was not stored");
    std::string next;
    scene.OnDisk(files, "next", &next);
    TestFiles().UseLayer(PosixFileSystem());
    for (const std::string& p : CheckJamArea(next).problems)
      problems.push_back("checker after the next post: " + p);
    TestFiles().UseLayer(files);
    const JamReadArea read = ReadJamArea(next, false);
    for (const std::string& p : read.problems) problems.push_back("after the next post: " + p);
    const std::size_t records = read.messages.size() - 1;
    if (read.messages.empty() || read.messages.back().header.messageNumber != 10 + records)
      problems.push_back("the next post is not numbered after the records there");
  };
  const PowerLossSweep sweep = SweepPowerLoss(plan);
  ASSERT_EQ(sweep.cleanExitCode, 0);
  ASSERT_GT(sweep.calls.size(), 20u);
  for (const std::string& p : sweep.problems) ADD_FAILURE() << p;
  EXPECT_GT(promised, 0) << "no cut came after the stored line";
  int seen[JamCutCount] = {};
  for (JamCut c : cuts) ++seen[static_cast<int>(c)];
  for (int s = 0; s < JamCutCount; ++s)
    EXPECT_GT(seen[s], 0) << JamCutName(static_cast<JamCut>(s)) << " never reached";
  std::cout << "[ power    ] " << sweep.calls.size() << " calls, " << sweep.cuts
            << " reboots judged" << (GetParam() ? ", every write-back order" : "") << "\n";
  if (GetParam()) return;
  // With unsynced data dropped, the states only move forward.
  for (std::size_t i = 1; i < cuts.size(); ++i)
    if (cuts[i] < cuts[i - 1])
      ADD_FAILURE() << sweep.judged[i].Text() << ": went back from " << JamCutName(cuts[i - 1])
                    << " to " << JamCutName(cuts[i]);
  for (std::size_t a = 0; a < cuts.size();) {
    std::size_t b = a;
    while (b + 1 < cuts.size() && cuts[b + 1] == cuts[a]) ++b;
    std::cout << "[ power    ] calls " << a + 1 << "-" << b + 1 << ": " << JamCutName(cuts[a])
              << "\n";
    a = b + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Sweeps, JamPowerLoss, ::testing::Bool(), [](const auto& test) {
  return test.param ? "AnyWritebackOrder" : "UnsyncedDropped";
});

}  // namespace
