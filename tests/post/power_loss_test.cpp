// A posting run cut off by a power loss at each of its file calls in turn.
// A kill leaves the page cache to the kernel, which writes it all out in
// the end; a power loss keeps only what was synced. On the file system in
// memory the run's unsynced writes are dropped at the cut, and the base
// the machine comes back with must still be one that the checker, the
// crash rules and the next post accept, holding every message the run
// had already said it stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/crash_checks.h"
#include "support/fault_run.h"
#include "support/in_process.h"
#include "support/power_loss.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"

namespace {

constexpr int PostBoard = 5;
// The machine's own paths: nothing of them is on the real disk, so a call
// that went past the file layer would find nothing.
const std::string Root = "/bbs";
const std::string Base = Root + "/msgbase/";
const std::string Control = Root + "/post.ctl";

// A base of three boards whose messages have texts of one to three blocks
// (and a deleted slot), a report to post and delete, and an export list
// that is there or not; built on the real disk once, then copied to each
// fresh machine.
class PowerLossScene {
 public:
  explicit PowerLossScene(bool withList) {
    const std::string base = built_.File("msgbase") + "/";
    std::filesystem::create_directories(base);
    BaseFixture b(base);
    for (int n = 1; n <= 14; ++n) {
      if (n == 7) {
        b.AddDeleted(2, -7);
        continue;
      }
      b.Add(1 + n % 3, n, "All", "Writer " + std::to_string(n % 4), "Hello",
            std::string(static_cast<std::size_t>(100 + 200 * (n % 3)), static_cast<char>('a' + n)));
    }
    b.Write();
    if (withList) WriteExportList(base + "ECHOMAIL.BBS", {0, 1, 2});
    ControlLines lines;
    lines.postBoard = std::to_string(PostBoard);
    lines.postOption = "POSTYES";
    lines.deleteOption = "DELYES";
    lines.reportPath = Root + "/WRITERS.TXT";
    lines.basePath = Root + "/msgbase";
    WriteControlFile(built_.File("post.ctl"), lines);
  }

  void SetUp(MemoryFiles& files) const { files.CopyFromDisk(built_.Path(), Root); }

  // The base of files as the checker and the crash rules read it: copied
  // to a real directory named name.
  std::string OnDisk(const MemoryFiles& files, const std::string& name) const {
    const std::string dir = disk_.File(name) + "/";
    files.CopyToDisk(Base, dir);
    return dir;
  }

 private:
  TempDir built_;
  TempDir disk_;
};

int PostAt(int minute) {
  TestClock().Set(Date{1994, 3, 5}, TimeOfDay{9, minute, 0, 0});
  return RunProgramInProcess({Control});
}

struct Judged {
  PowerCut cut;
  CrashState state;
};

// The plan of the Hudson post: the scene, the post, and the rules of a
// cut-off post applied to what the disk held, then the next post on it.
PowerLossPlan HudsonPlan(const PowerLossScene& scene, const BaseSnapshot& before,
                         std::vector<Judged>& judged) {
  PowerLossPlan plan;
  plan.setup = [&scene](MemoryFiles& files) { scene.SetUp(files); };
  plan.run = [] { return PostAt(7); };
  plan.check = [&scene, &before, &judged](const PowerCut& cut, MemoryFiles& files,
                                          std::vector<std::string>& problems) {
    const std::string cutDir = scene.OnDisk(files, "cut");
    const BaseSnapshot left = BaseSnapshot::Of(cutDir);
    const CrashState state = JudgeCutOffPost(before, left, cutDir, PostBoard, problems);
    judged.push_back({cut, state});
    // Said is done: the run had shown the stored line before the power
    // went, so the message must have reached the disk whole and listed.
    if (cut.Showed("Message stored as number") && state != CrashState::StoredAndListed)
      problems.push_back(std::string("the run had said the message was stored, the disk holds: ") +
                         CrashStateName(state));
    if (files.Exists(Base + "MbUnLock.Now")) problems.push_back("a semaphore was left");

    StartInProcessRun();
    const int next = PostAt(30);
    if (next != 0) {
      std::string screen;
      for (int row = 1; row <= console::ScreenRows; ++row)
        screen += console::ScreenRowTrimmed(row) + "\n";
      problems.push_back("the next post ended with " + std::to_string(next) + ":\n" + screen);
    }
    const std::string nextDir = scene.OnDisk(files, "next");
    JudgeNextPost(left, BaseSnapshot::Of(nextDir), nextDir, PostBoard, OptionsAfter(state),
                  problems);
  };
  return plan;
}

BaseSnapshot SceneBefore(const PowerLossScene& scene) {
  MemoryFiles files;
  scene.SetUp(files);
  return BaseSnapshot::Of(scene.OnDisk(files, "before"));
}

std::string CallText(const FileCallRec& c) {
  const std::size_t slash = c.path.rfind('/');
  return std::string(FileOpName(c.op)) + " " +
         (slash == std::string::npos ? c.path : c.path.substr(slash + 1));
}

class PowerLossAtEveryCall : public ::testing::TestWithParam<bool> {};

TEST_P(PowerLossAtEveryCall, LeavesABaseTheNextPostCanUseAndLosesNothingReported) {
  const PowerLossScene scene(GetParam());
  const BaseSnapshot before = SceneBefore(scene);
  std::vector<Judged> judged;
  const PowerLossSweep sweep = SweepPowerLoss(HudsonPlan(scene, before, judged));

  ASSERT_EQ(sweep.cleanExitCode, 0);
  ASSERT_GT(sweep.calls.size(), 40u);
  EXPECT_EQ(sweep.cuts, static_cast<long>(sweep.calls.size()));
  for (const std::string& p : sweep.problems) ADD_FAILURE() << p;

  // Unsynced writes dropped, the states still only move forward with k:
  // each sync makes the next step of the store durable, in the order of
  // the store.
  int seen[CrashStateCount] = {};
  for (std::size_t i = 0; i < judged.size(); ++i) {
    if (i > 0 && judged[i].state < judged[i - 1].state)
      ADD_FAILURE() << judged[i].cut.Text() << ": the state went back from "
                    << CrashStateName(judged[i - 1].state) << " to "
                    << CrashStateName(judged[i].state);
    ++seen[static_cast<int>(judged[i].state)];
  }
  // The stored line comes only after the last sync: it is never shown
  // while any of the message could still be lost.
  EXPECT_GT(seen[static_cast<int>(CrashState::StoredAndListed)], 0);

  std::cout << "[ power    ] " << sweep.calls.size() << " power losses, ECHOMAIL.BBS "
            << (GetParam() ? "there" : "missing") << "\n";
  for (std::size_t a = 0; a < judged.size();) {
    std::size_t b = a;
    while (b + 1 < judged.size() && judged[b + 1].state == judged[a].state) ++b;
    std::cout << "[ power    ] calls " << a + 1 << "-" << b + 1 << " (" << CallText(sweep.calls[a])
              << (b > a ? " ... " + CallText(sweep.calls[b]) : "")
              << "): " << CrashStateName(judged[a].state) << "\n";
    a = b + 1;
  }
}

TEST(PowerLossWriteback, AnyOrderOfWritingBackKeepsTheBaseSound) {
  const PowerLossScene scene(true);
  const BaseSnapshot before = SceneBefore(scene);
  std::vector<Judged> judged;
  PowerLossPlan plan = HudsonPlan(scene, before, judged);
  plan.writebackOrders = true;
  const PowerLossSweep sweep = SweepPowerLoss(plan);
  std::cout << sweep.cuts << " cuts\n";
  for (const std::string& p : sweep.problems) ADD_FAILURE() << p;
}

INSTANTIATE_TEST_SUITE_P(ExportList, PowerLossAtEveryCall, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "There" : "Missing"; });

}  // namespace
