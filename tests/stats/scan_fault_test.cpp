// Read failures in the scan and a full disk while the report is written:
// the run ends with the run-time error, the base is untouched, and the
// report keeps what was written of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <iostream>

#include "checker/base_checker.h"
#include "support/base_fixture.h"
#include "support/fault_run.h"

namespace {

void ExpectAllHolds(FaultScene& scene, const CleanOutcome& clean, const RunResult& run,
                    const PlannedFault& f) {
  for (const std::string& problem : CheckAfterFault(scene, clean, run, f))
    ADD_FAILURE() << FaultText(f) << ": " << problem;
}

struct FileFaults {
  const char* file;
  FileOp op;
  int err;
  int exitCode;
};

// Every read of the index and of the headers fails in turn; the reads of
// one file are counted by planning the nth until the run gets through.
TEST(ScanFaults, EveryReadOfTheIndexAndTheHeaders) {
  const FileFaults cases[] = {
      {"MsgIdx.Bbs", FileOp::Read, EIO, 100},
      {"MsgIdx.Bbs", FileOp::Read, ENOSPC, 100},
      {"MsgHdr.Bbs", FileOp::Read, EIO, 100},
      {"MsgHdr.Bbs", FileOp::Read, EACCES, 5},
  };
  // 17000 slots: the index is read in two blocks, the headers in several.
  // The scan is the same whether the run posts or not; posting runs are
  // failed call by call in the posting tests.
  const int extra = 17000 - 14;
  const CleanOutcome clean = CleanRunOf(false, false, extra);
  for (const FileFaults& c : cases) {
    FaultScene scene(false, false);
    scene.extraMessages = extra;
    int failed = 0;
    for (int nth = 1;; ++nth) {
      ASSERT_LT(nth, 200) << c.file << ": the run never got through";
      PlannedFault f{c.op, nth, c.err, c.file};
      scene.Prepare();
      RunResult run = RunScene(scene, {f});
      if (run.exitCode == 0) break;  // no nth read: the run went on
      ++failed;
      EXPECT_EQ(run.exitCode, c.exitCode) << FaultText(f);
      EXPECT_NE(run.screen.find(" on " + scene.base + c.file), std::string::npos) << FaultText(f);
      EXPECT_FALSE(PathExists(scene.lines.reportPath)) << "the scan ends before the report";
      ExpectAllHolds(scene, clean, run, f);
    }
    EXPECT_GT(failed, 2) << c.file << " is read in several blocks";
    std::cout << "[ faults   ] " << FileOpName(c.op) << " on " << c.file << " fails with "
              << ErrnoName(c.err) << ": " << failed << " reads failed in turn\n";
  }
}

TEST(ReportFaults, FullDiskWhileWritingTheReport) {
  const FileFaults cases[] = {
      {"WRITERS.TXT", FileOp::Create, ENOSPC, 101}, {"WRITERS.TXT", FileOp::Create, EACCES, 5},
      {"WRITERS.TXT", FileOp::Write, ENOSPC, 101},  {"WRITERS.TXT", FileOp::Write, EIO, 101},
      {"WRITERS.TXT", FileOp::Close, EIO, 162},
  };
  for (bool post : {false, true}) {
    const CleanOutcome clean = CleanRunOf(post, post);
    for (const FileFaults& c : cases) {
      FaultScene scene(post, post);
      scene.Prepare();
      PlannedFault f{c.op, 1, c.err, c.file};
      RunResult run = RunScene(scene, {f});
      EXPECT_EQ(run.exitCode, c.exitCode) << FaultText(f);
      EXPECT_NE(run.screen.find(" on " + scene.lines.reportPath), std::string::npos)
          << FaultText(f);
      EXPECT_EQ(ReadIndexFile(scene.base).size(), 14u) << "nothing is posted from a broken report";
      ExpectAllHolds(scene, clean, run, f);
    }
  }
}

// The kernel's file size limit cuts the report's write short and then
// refuses it (EFBIG), as a disk that fills up halfway would.
TEST(ReportFaults, FileSizeLimitKeepsTheLinesWritten) {
  const CleanOutcome clean = CleanRunOf(true, true);
  const std::size_t limit = 100;
  ASSERT_GT(clean.report.size(), limit);
  // The report may be there from an earlier run, longer than the new one:
  // it is written over, and its rest must not stay behind the lines written.
  for (std::size_t oldBytes : {std::size_t{0}, 3 * clean.report.size()}) {
    FaultScene scene(true, true);
    scene.Prepare();
    if (oldBytes > 0)
      WriteFileBytes(scene.lines.reportPath, std::vector<unsigned char>(oldBytes, '#'));
    EXPECT_EQ(RunWithFileSizeLimit(scene, limit, ""), 101) << oldBytes;
    std::vector<unsigned char> kept = ReadFileBytes(scene.lines.reportPath);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), clean.report.substr(0, limit)) << oldBytes;
    EXPECT_EQ(ReadIndexFile(scene.base).size(), 14u);
    EXPECT_EQ(CheckBase(scene.base, {true}), std::vector<std::string>{});
  }
}

}  // namespace
