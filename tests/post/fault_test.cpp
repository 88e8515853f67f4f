// Every file call of a posting run fails in turn: each run must end with
// its run-time error (or an end the run decides on itself), release the
// lock, keep the report, and leave a base where the message is wholly
// there or not at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <iostream>

#include "base/hudson/records.h"
#include "checker/base_checker.h"
#include "support/base_fixture.h"
#include "support/fault_run.h"

namespace {

const FileOp EnumeratedOps[] = {FileOp::Open, FileOp::Create, FileOp::Read,  FileOp::Write,
                                FileOp::Size, FileOp::Sync,   FileOp::Close, FileOp::Delete};

struct Tally {
  int cases = 0;
  int runTimeErrors = 0;
  int finished = 0;
  int refused = 0;
};

// Runs every call of every op of a clean run with err, and reports each
// case that breaks what must hold.
Tally FailEveryCall(bool post, int err, bool fromNthOn = false) {
  const CleanOutcome clean = CleanRunOf(post, true);
  Tally t;
  FaultScene scene(post, true);
  for (FileOp op : EnumeratedOps) {
    const int calls = clean.calls[static_cast<std::size_t>(op)];
    for (int nth = 1; nth <= calls; ++nth) {
      PlannedFault f{op, nth, err, "", fromNthOn};
      scene.Prepare();
      RunResult run = RunScene(scene, {f});
      ++t.cases;
      if (run.exitCode > 1)
        ++t.runTimeErrors;
      else if (run.screen.find("finished.") != std::string::npos)
        ++t.finished;
      else
        ++t.refused;
      for (const std::string& problem : CheckAfterFault(scene, clean, run, f))
        ADD_FAILURE() << FaultText(f) << ": " << problem;
    }
  }
  std::cout << "[ faults   ] " << ErrnoName(err)
            << (fromNthOn ? " from the nth call on" : " on one call")
            << (post ? ", posting" : ", no posting") << ": " << t.cases << " cases, "
            << t.runTimeErrors << " run-time errors, " << t.finished << " finished, " << t.refused
            << " refused (calls:";
  for (FileOp op : EnumeratedOps)
    std::cout << " " << FileOpName(op) << " " << clean.calls[static_cast<std::size_t>(op)];
  std::cout << ")\n";
  return t;
}

class PostingFaults : public ::testing::TestWithParam<int> {};

TEST_P(PostingFaults, EveryCallOfAPostingRun) {
  Tally t = FailEveryCall(true, GetParam());
  EXPECT_GT(t.cases, 40);
  EXPECT_GT(t.runTimeErrors, 0);
}

INSTANTIATE_TEST_SUITE_P(Errnos, PostingFaults, ::testing::Values(ENOSPC, EIO, EACCES),
                         [](const auto& test) { return std::string(ErrnoName(test.param)); });

// A disk that fills up stays full, and a failing one keeps failing: every
// call of the op from the nth on fails, also those of taking a half-stored
// message back (cutting a file short still works, as it needs no room).
class LastingFaults : public ::testing::TestWithParam<int> {};

TEST_P(LastingFaults, EveryCallFromTheNthOn) {
  Tally t = FailEveryCall(true, GetParam(), true);
  EXPECT_GT(t.cases, 40);
}

INSTANTIATE_TEST_SUITE_P(Errnos, LastingFaults, ::testing::Values(ENOSPC, EIO),
                         [](const auto& test) { return std::string(ErrnoName(test.param)); });

// The stored message's steps one by one, with the state each must leave.
struct StoreStep {
  PlannedFault fault;
  int exitCode;
  bool stored;
  bool listed;
};

TEST(PostingFaultSteps, EachStepOfStoringLeavesAWholeMessageOrNone) {
  const CleanOutcome clean = CleanRunOf(true, false);
  const StoreStep steps[] = {
      {{FileOp::Write, 1, ENOSPC, "MsgTxt.Bbs"}, 101, false, false},
      {{FileOp::Write, 1, ENOSPC, "MsgHdr.Bbs"}, 101, false, false},
      {{FileOp::Write, 1, ENOSPC, "MsgToIdx.Bbs"}, 101, false, false},
      {{FileOp::Sync, 1, EIO, "MsgToIdx.Bbs"}, 101, false, false},
      {{FileOp::Write, 1, ENOSPC, "MsgInfo.Bbs"}, 101, false, false},
      {{FileOp::Write, 1, ENOSPC, "MsgIdx.Bbs"}, 101, false, false},
      // The list is opened before the first write: the post is refused.
      {{FileOp::Create, 1, EACCES, "ECHOMAIL.BBS"}, 1, false, false},
      {{FileOp::Write, 1, ENOSPC, "ECHOMAIL.BBS"}, 101, false, false},
      // Past the export entry the message is posted, whatever fails then.
      {{FileOp::Sync, 1, EIO, "MsgInfo.Bbs"}, 101, true, true},
      {{FileOp::Sync, 1, EIO, "MsgIdx.Bbs"}, 101, true, true},
      {{FileOp::Sync, 1, EIO, "ECHOMAIL.BBS"}, 101, true, true},
      {{FileOp::Close, 1, EIO, "ECHOMAIL.BBS"}, 162, true, true},
  };
  for (const StoreStep& s : steps) {
    FaultScene scene(true, false);
    scene.Prepare();
    RunResult run = RunScene(scene, {s.fault});
    SCOPED_TRACE(FaultText(s.fault));
    EXPECT_EQ(run.exitCode, s.exitCode);
    EXPECT_EQ(ReadIndexFile(scene.base).size(), 14u + (s.stored ? 1u : 0u));
    EXPECT_EQ(ReadExportList(scene.base + "ECHOMAIL.BBS").size(), 3u + (s.listed ? 1u : 0u));
    for (const std::string& problem : CheckAfterFault(scene, clean, run, s.fault))
      ADD_FAILURE() << problem;
  }
}

// A real limit instead of a planned failure: the file size limit makes the
// kernel refuse the header append with EFBIG, as a full disk would.
TEST(PostingFaultSteps, FileSizeLimitDuringStoringLeavesTheBaseAsItWas) {
  FaultScene scene(true, true);
  scene.Prepare();
  const std::size_t limit = 1024;
  ASSERT_GT(scene.before[2].size(), limit) << "the header file must reach past the limit";

  std::string errFile = scene.dir.File("stderr");
  EXPECT_EQ(RunWithFileSizeLimit(scene, limit, errFile), 101);
  std::vector<unsigned char> err = ReadFileBytes(errFile);
  std::string screen(err.begin(), err.end());
  EXPECT_NE(screen.find("Run-time error 101: disk write error on " + scene.base + "MsgHdr.Bbs"),
            std::string::npos)
      << screen;
  const char* names[] = {"MsgInfo.Bbs", "MsgIdx.Bbs", "MsgHdr.Bbs", "MsgToIdx.Bbs", "MsgTxt.Bbs"};
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_TRUE(ReadFileBytes(scene.base + names[i]) == scene.before[i]) << names[i];
  EXPECT_TRUE(PathExists(scene.lines.reportPath)) << "the report stays for the next attempt";
  EXPECT_EQ(CheckBase(scene.base, {true}), std::vector<std::string>{});
}

}  // namespace
