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
#include "platform/files.h"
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
    WriteCrashSweepBase(base, withList);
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

// The sweep once with only what was synced on the disk, once with every
// order in which the system could have written the dirty files back.
struct SweepKind {
  bool listThere;
  bool writebackOrders;
};

class PowerLossAtEveryCall : public ::testing::TestWithParam<SweepKind> {};

TEST_P(PowerLossAtEveryCall, LeavesABaseTheNextPostCanUseAndLosesNothingReported) {
  const PowerLossScene scene(GetParam().listThere);
  const BaseSnapshot before = SceneBefore(scene);
  std::vector<Judged> judged;
  PowerLossPlan plan = HudsonPlan(scene, before, judged);
  plan.writebackOrders = GetParam().writebackOrders;
  const PowerLossSweep sweep = SweepPowerLoss(plan);

  ASSERT_EQ(sweep.cleanExitCode, 0);
  ASSERT_GT(sweep.calls.size(), 40u);
  for (const std::string& p : sweep.problems) ADD_FAILURE() << p;
  int seen[CrashStateCount] = {};
  int promised = 0;
  for (const Judged& j : judged) {
    ++seen[static_cast<int>(j.state)];
    if (j.cut.Showed("Message stored as number")) ++promised;
  }
  // Some cuts came after the run had said it stored the message: the
  // check that such a message survived was made.
  EXPECT_GT(promised, 0);
  // Every state a cut-off post can leave was reached: the sweep covers the
  // whole store, down to the flushes between its last writes.
  for (int s = 0; s < CrashStateCount; ++s)
    EXPECT_GT(seen[s], 0) << CrashStateName(static_cast<CrashState>(s)) << " never reached";
  std::cout << "[ power    ] " << sweep.calls.size() << " calls, " << sweep.cuts
            << " reboots judged, ECHOMAIL.BBS " << (GetParam().listThere ? "there" : "missing")
            << (GetParam().writebackOrders ? ", every write-back order" : "") << "\n";
  if (GetParam().writebackOrders) {
    EXPECT_GT(sweep.cuts, static_cast<long>(sweep.calls.size()));
    return;
  }

  // With unsynced data dropped the states only move forward with k, each
  // flush making the next step of the store durable.
  ASSERT_EQ(sweep.cuts, static_cast<long>(sweep.calls.size()));
  for (std::size_t i = 1; i < judged.size(); ++i)
    if (judged[i].state < judged[i - 1].state)
      ADD_FAILURE() << judged[i].cut.Text() << ": the state went back from "
                    << CrashStateName(judged[i - 1].state) << " to "
                    << CrashStateName(judged[i].state);
  for (std::size_t a = 0; a < judged.size();) {
    std::size_t b = a;
    while (b + 1 < judged.size() && judged[b + 1].state == judged[a].state) ++b;
    std::cout << "[ power    ] calls " << a + 1 << "-" << b + 1 << " (" << CallText(sweep.calls[a])
              << (b > a ? " ... " + CallText(sweep.calls[b]) : "")
              << "): " << CrashStateName(judged[a].state) << "\n";
    a = b + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Sweeps, PowerLossAtEveryCall,
                         ::testing::Values(SweepKind{true, false}, SweepKind{false, false},
                                           SweepKind{true, true}, SweepKind{false, true}),
                         [](const auto& test) {
                           return std::string(test.param.listThere ? "ListThere" : "ListMissing") +
                                  (test.param.writebackOrders ? "AnyWritebackOrder"
                                                              : "UnsyncedDropped");
                         });

// What the sweeps show holds of the program on disk too: on the same
// scene, the post makes the same calls on the memory layer as on the
// POSIX one, ends the same and leaves the same base.
TEST(PowerLossLayer, APostMakesTheCallsItMakesOnDisk) {
  TempDir dir;
  const std::string base = dir.File("msgbase") + "/";
  std::filesystem::create_directories(base);
  WriteThreeBoardBase(base);
  WriteExportList(base + "ECHOMAIL.BBS", {0, 1, 2});
  ControlLines lines;
  lines.postOption = "POSTYES";
  lines.deleteOption = "DELYES";
  lines.reportPath = dir.File("WRITERS.TXT");
  lines.basePath = dir.File("msgbase");
  WriteControlFile(dir.File("post.ctl"), lines);
  MemoryFiles memory;
  memory.CopyFromDisk(dir.Path(), dir.Path());

  std::vector<FileCallRec> calls[2];
  int codes[2] = {-1, -1};
  for (int onMemory = 0; onMemory < 2; ++onMemory) {
    StartInProcessRun();
    if (onMemory) TestFiles().UseLayer(memory);
    TestFiles().Trace(true);
    TestClock().Set(Date{1994, 3, 5}, TimeOfDay{9, 7, 0, 0});
    codes[onMemory] = RunProgramInProcess({dir.File("post.ctl")});
    calls[onMemory] = TestFiles().Calls();
    TestFiles().UseLayer(PosixFileSystem());
  }
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 0);
  ASSERT_EQ(calls[1].size(), calls[0].size());
  for (std::size_t i = 0; i < calls[0].size(); ++i) {
    EXPECT_EQ(calls[1][i].op, calls[0][i].op) << "call " << i + 1;
    EXPECT_EQ(calls[1][i].path, calls[0][i].path) << "call " << i + 1;
  }
  TempDir copy;
  memory.CopyToDisk(base, copy.Path());
  for (const char* name :
       {"MsgInfo.Bbs", "MsgIdx.Bbs", "MsgHdr.Bbs", "MsgToIdx.Bbs", "MsgTxt.Bbs", "ECHOMAIL.BBS"})
    EXPECT_EQ(ReadFileBytes(copy.File(name)), ReadFileBytes(base + name)) << name;
  EXPECT_FALSE(memory.Exists(lines.reportPath));
}

// The sweep itself, on a store of two records where the second names the
// first: it finds a missing flush, a promise made before the flush, and
// (only when it tries the orders the system may write dirty files back
// in) a flush that comes after the write that relies on it.
TEST(PowerLossSweep, FindsEachOrderThatCanLoseWhatWasNamedOrPromised) {
  struct Case {
    const char* name;
    bool flushFirstBeforeSecond, flushFirstAfter, flushSecond, orders;
    bool unsafe;
  };
  const Case cases[] = {
      {"each flush before the write that names it", true, false, true, true, false},
      {"both written, then both flushed, unsynced data dropped", false, true, true, false, false},
      {"both written, then both flushed, any write-back order", false, true, true, true, true},
      {"the first record never flushed", false, false, true, false, true},
      {"stored said before the second is flushed", true, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PowerLossPlan plan;
    plan.setup = [](MemoryFiles& files) { files.MakeDirectory("/s"); };
    plan.run = [&c] {
      File first, second;
      if (FileOpenOrCreate(first, "/s/first") != DosOk ||
          FileOpenOrCreate(second, "/s/second") != DosOk)
        return 2;
      FileWriteAt(first, 0, "record", 6);
      if (c.flushFirstBeforeSecond) FileSync(first);
      FileWriteAt(second, 0, "names first", 11);
      if (c.flushFirstAfter) FileSync(first);
      if (c.flushSecond) FileSync(second);
      console::Write("stored");
      return FileClose(first) == DosOk && FileClose(second) == DosOk ? 0 : 2;
    };
    plan.check = [](const PowerCut& cut, MemoryFiles& files, std::vector<std::string>& problems) {
      const bool named = !files.Bytes("/s/second").empty();
      if (named && files.Bytes("/s/first").empty()) problems.push_back("names a lost record");
      if (cut.Showed("stored") && !named) problems.push_back("said stored, lost");
    };
    plan.writebackOrders = c.orders;
    const PowerLossSweep sweep = SweepPowerLoss(plan);
    EXPECT_EQ(sweep.cleanExitCode, 0);
    EXPECT_EQ(!sweep.problems.empty(), c.unsafe);
  }
}

}  // namespace
