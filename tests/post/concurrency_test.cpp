// Several real mbtally runs at once against one base (posting runs and
// scans) while another process appends messages under the lock the way a
// BBS does: every message is stored once with a number of its own, every
// run ends with 0, and the base stays sound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "base/hudson/lock.h"
#include "base/hudson/records.h"
#include "checker/base_checker.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/peer_writer.h"
#include "support/temp_dir.h"

namespace {

TEST(Concurrency, PostsScansAndABbsAtOnce) {
  constexpr int Rounds = 3;
  constexpr int Posters = 6;
  constexpr int Scanners = 3;
  constexpr int BbsMessages = 25;  // per round

  TempDir dir;
  const std::string base = dir.File("msgbase") + "/";
  mkdir(base.c_str(), 0755);
  WriteThreeBoardBase(base);
  WriteExportList(base + "ECHOMAIL.BBS", {0, 1, 2});

  std::vector<std::string> controls;
  for (int k = 0; k < Posters + Scanners; ++k) {
    ControlLines l;
    const bool posts = k < Posters;
    l.postFrom = "Robot " + std::to_string(k);
    l.postOption = posts ? "POSTYES" : "POSTNO";
    l.deleteOption = posts ? "DELYES" : "DELNO";
    l.reportPath = dir.File("report" + std::to_string(k) + ".txt");
    l.basePath = dir.File("msgbase");
    l.boards = {"1", "2", "3", "5", "7"};
    controls.push_back(dir.File("run" + std::to_string(k) + ".ctl"));
    WriteControlFile(controls.back(), l);
  }

  int runs = 0, waitsSeen = 0;
  for (int round = 0; round < Rounds; ++round) {
    pid_t bbs = fork();
    if (bbs == 0) {
      // Exits with how often a run was seen waiting (its semaphore there
      // while the BBS held the lock), or 255 when an append failed.
      int seen = 0;
      for (int n = 0; n < BbsMessages; ++n) {
        // As a BBS appends: under the byte-407 lock only.
        bool saw = false;
        if (!AppendAsAPeer(base, LockKind::Byte, "BBS Caller", round * BbsMessages + n, 0, &saw))
          _exit(255);
        seen += saw ? 1 : 0;
        usleep(2000);
      }
      _exit(seen);
    }
    std::vector<pid_t> pids;
    for (std::size_t k = 0; k < controls.size(); ++k)
      pids.push_back(LaunchMbTally(controls[k], dir.Path(), dir.File("err" + std::to_string(k))));
    for (std::size_t k = 0; k < pids.size(); ++k, ++runs) {
      const int code = WaitExit(pids[k]);
      std::vector<unsigned char> err = ReadFileBytes(dir.File("err" + std::to_string(k)));
      EXPECT_EQ(code, 0) << "round " << round << ", run " << k << ":\n"
                         << std::string(err.begin(), err.end());
    }
    const int seen = WaitExit(bbs);
    EXPECT_LE(seen, BbsMessages) << "the BBS could not append";
    waitsSeen += seen;
  }

  // Every message once, each with its own number, in a sound base, and
  // every one listed; no run left its semaphore behind.
  EXPECT_EQ(CheckBase(base, {true, true}), std::vector<std::string>{});
  EXPECT_FALSE(PathExists(base + SemaphoreName));
  const std::vector<MsgHdrRec> headers = ReadHeaderFile(base);
  std::map<std::string, int> postedBy;
  int bbsMessages = 0;
  for (std::size_t s = 14; s < headers.size(); ++s) {
    if (headers[s].whoFrom == "BBS Caller")
      ++bbsMessages;
    else
      ++postedBy[headers[s].whoFrom];
  }
  EXPECT_EQ(bbsMessages, Rounds * BbsMessages);
  for (int k = 0; k < Posters; ++k) EXPECT_EQ(postedBy["Robot " + std::to_string(k)], Rounds) << k;
  EXPECT_EQ(headers.size(), 14u + Rounds * (Posters + BbsMessages));
  EXPECT_EQ(ReadExportList(base + "ECHOMAIL.BBS").size(), 3u + Rounds * (Posters + BbsMessages))
      << "every new message is listed for export";
  std::cout << "[ runs     ] " << runs << " mbtally runs (" << Rounds * Posters << " posting, "
            << Rounds * Scanners << " scanning) beside " << Rounds * BbsMessages
            << " messages a BBS appended; the BBS found a run waiting for the lock during "
            << waitsSeen << " of its appends\n";
}

}  // namespace
