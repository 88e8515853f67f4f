// The two families of writers that share a Hudson base on Linux lock it in
// two ways (fcntl on byte 407 of MsgInfo.Bbs, flock on the whole file),
// and neither sees the other's lock: a posting run waits for both, and
// keeps out both while it stores.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "checker/base_checker.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/lock_holder.h"
#include "support/peer_writer.h"
#include "support/run_harness.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

class LockFamilies : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(base.c_str(), 0755);
    WriteThreeBoardBase(base);
    lines.postOption = "POSTYES";
    lines.reportPath = dir.File("WRITERS.TXT");
    lines.basePath = dir.File("msgbase");
    WriteControlFile(control, lines);
  }
  std::string Info() const { return base + "MsgInfo.Bbs"; }

  TempDir dir;
  std::string base = dir.File("msgbase") + "/";
  std::string control = dir.File("post.ctl");
  ControlLines lines;
};

// A holder of either kind of lock, or of both: the run waits the window
// and gives up, or posts once the holder lets go on the semaphore. The
// semaphore it made is gone afterwards; one that was there before stays.
TEST_F(LockFamilies, RunWaitsForEitherKindAndCleansUpItsSemaphore) {
  struct Case {
    LockKind kind;
    bool letsGo;           // on the semaphore, 300 ms after it appears
    bool semaphoreBefore;  // another program left one
  };
  std::vector<Case> cases;
  for (LockKind kind : {LockKind::Byte, LockKind::File, LockKind::Both})
    for (bool letsGo : {false, true})
      for (bool semaphoreBefore : {false, true}) cases.push_back({kind, letsGo, semaphoreBefore});

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(LockKindName(c.kind)) + (c.letsGo ? ", let go" : ", kept") +
                 (c.semaphoreBefore ? ", a semaphore there before" : ""));
    WriteThreeBoardBase(base);
    std::remove((base + "MbUnLock.Now").c_str());
    std::remove((base + "ECHOMAIL.BBS").c_str());
    if (c.semaphoreBefore) WriteFileBytes(base + "MbUnLock.Now", {});
    LockHolder holder(Info(), c.letsGo ? base + "MbUnLock.Now" : "", 300, c.kind);
    ASSERT_TRUE(holder.Holding());

    StartInProcessRun();
    TestClock().Set(Date{1994, 3, 5}, TimeOfDay{9, 7, 0, 0});
    TestClock().UseFake(!c.letsGo);  // a holder that lets go needs real time
    const int code = RunProgramInProcess({control});
    const std::string screen = WholeScreenText();

    if (c.letsGo) {
      EXPECT_EQ(code, 0) << screen;
      EXPECT_EQ(ReadIndexFile(base).size(), 15u);
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_NE(screen.find("Unable to lock message base in " + lines.basePath), std::string::npos)
          << screen;
      EXPECT_GE(TestClock().SleptMs(), 14990) << "the whole window was waited";
      EXPECT_EQ(ReadIndexFile(base).size(), 14u);
      EXPECT_FALSE(PathExists(base + "ECHOMAIL.BBS"));
    }
    EXPECT_EQ(PathExists(base + "MbUnLock.Now"), c.semaphoreBefore);
    EXPECT_EQ(OpenDescriptorsUnder(base), std::vector<std::string>{}) << "the base was closed";
  }
}

// A peer that honours only flock appends 50 messages while the real
// program posts 20 times: every message is stored once with a number of
// its own and listed, and the base is sound.
TEST_F(LockFamilies, APeerThatHonoursOnlyFlockAndPostingRunsShareTheBase) {
  constexpr int PeerMessages = 50;
  constexpr int Posts = 20;
  constexpr int AtOnce = 2;
  WriteExportList(base + "ECHOMAIL.BBS", {});

  pid_t peer = fork();
  if (peer == 0) {
    for (int n = 0; n < PeerMessages; ++n) {
      // The lock is kept a little while, as a slow writer keeps it.
      if (!AppendAsAPeer(base, LockKind::File, "Flock Peer", n, 2)) _exit(1);
      usleep(1000);
    }
    _exit(0);
  }
  int posted = 0, refusedOrFailed = 0;
  for (int round = 0; round < Posts / AtOnce; ++round) {
    std::vector<pid_t> runs;
    for (int k = 0; k < AtOnce; ++k)
      runs.push_back(LaunchMbTally(control, dir.Path(), dir.File("err" + std::to_string(k))));
    for (std::size_t k = 0; k < runs.size(); ++k) {
      const int code = WaitExit(runs[k]);
      const std::vector<unsigned char> err = ReadFileBytes(dir.File("err" + std::to_string(k)));
      EXPECT_EQ(code, 0) << std::string(err.begin(), err.end());
      (code == 0 ? posted : refusedOrFailed)++;
    }
  }
  EXPECT_EQ(WaitExit(peer), 0) << "the peer could not append";

  EXPECT_EQ(CheckBase(base, {true, true}), std::vector<std::string>{});
  const std::vector<MsgHdrRec> headers = ReadHeaderFile(base);
  std::map<std::string, int> from;
  for (std::size_t s = 14; s < headers.size(); ++s) ++from[headers[s].whoFrom];
  EXPECT_EQ(from["Flock Peer"], PeerMessages);
  EXPECT_EQ(from["Sysop"], Posts);
  EXPECT_EQ(headers.size(), 14u + PeerMessages + Posts);
  EXPECT_EQ(ReadExportList(base + "ECHOMAIL.BBS").size(),
            static_cast<std::size_t>(PeerMessages + Posts));
  EXPECT_FALSE(PathExists(base + "MbUnLock.Now"));
  std::cout << "[ runs     ] " << posted << " posting runs beside " << PeerMessages
            << " messages of a flock-only peer; " << refusedOrFailed << " did not post\n";
}

}  // namespace
