// The real program killed with SIGKILL from outside while it posts into a
// 20,000-message base, again and again on the same base: after each kill
// the base is judged by the rules of a cut-off post, and a posting run
// that is let finish must store and list its message.
//
// Half the kills come at a random moment of the whole run; the other half
// a random moment after MsgTxt.Bbs has begun to grow (the store has
// begun), up to one and a half times the store's measured time to its
// index record, so that a good share lands inside storing. MBTALLY_KILLS sets
// the number of kills (40 by default; tests/run_kill_loop.sh runs 240),
// MBTALLY_KILL_SEED the random seed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "gen/base_gen.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/crash_checks.h"
#include "support/kill_loop.h"
#include "support/lock_holder.h"
#include "support/peer_writer.h"
#include "support/temp_dir.h"

namespace {

using Clock = KillLoopClock;
constexpr int PostBoard = 5;

struct Timing {
  long long run = 0;    // a whole posting run, µs
  long long store = 0;  // from MsgTxt.Bbs growing to MsgIdx.Bbs growing, µs
};

enum class Aim { Anywhere, InStoring };

TEST(KillLoop, RealKillsDuringPostingRunsLeaveABaseTheNextPostCanUse) {
  const long wantedKills = EnvNumber("MBTALLY_KILLS", 40);
  std::mt19937_64 rng(static_cast<std::uint64_t>(EnvNumber("MBTALLY_KILL_SEED", 1994)));

  TempDir dir;
  const std::string base = dir.File("msgbase") + "/";
  BaseGenOptions options;
  options.seed = 11;
  options.liveMessages = 20000;
  options.deletedSlots = 400;
  std::string error;
  const GeneratedBase made = GenerateBase(options, error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(WriteBase(made, base), "");
  ControlLines lines;
  lines.postBoard = std::to_string(PostBoard);
  lines.postOption = "POSTYES";
  lines.deleteOption = "DELYES";
  lines.reportPath = dir.File("WRITERS.TXT");
  lines.basePath = dir.File("msgbase");
  lines.boards = {"1", "2", "3", "4", "5", "6", "7", "8"};
  const std::string control = dir.File("post.ctl");
  WriteControlFile(control, lines);
  const std::string text = base + "MsgTxt.Bbs";
  const std::string err = dir.File("err");

  BaseSnapshot before = BaseSnapshot::Of(base);
  BaseCheckOptions checks{true, true};  // what the base still keeps to
  std::vector<std::string> problems;

  // A run let finish: it must store and list its message.
  const auto postToTheEnd = [&](const char* why) {
    const pid_t pid = LaunchMbTally(control, dir.Path(), err);
    const int code = WaitExit(pid);
    if (code != 0)
      problems.push_back(std::string(why) + ": a run ended with " + std::to_string(code));
    const BaseSnapshot after = BaseSnapshot::Of(base);
    JudgeNextPost(before, after, base, PostBoard, checks, problems);
    before = after;
  };

  // How long a run takes, and how long its store takes from the first
  // text write to the index record.
  Timing timing;
  {
    const std::string index = base + "MsgIdx.Bbs";
    std::vector<long long> runs, stores;
    for (int i = 0; i < 5; ++i) {
      const off_t textSize = SizeOf(text), indexSize = SizeOf(index);
      const Clock::time_point start = Clock::now();
      const pid_t pid = LaunchMbTally(control, dir.Path(), err);
      int status = 0;
      bool done = false;
      while (!(done = Finished(pid, status)) && SizeOf(text) == textSize) {
      }
      const Clock::time_point grew = Clock::now();
      while (!done && !(done = Finished(pid, status)) && SizeOf(index) == indexSize) {
      }
      const Clock::time_point indexed = Clock::now();
      if (!done) waitpid(pid, &status, 0);
      runs.push_back(Micros(Clock::now() - start));
      stores.push_back(Micros(indexed - grew));
      const BaseSnapshot after = BaseSnapshot::Of(base);
      JudgeNextPost(before, after, base, PostBoard, checks, problems);
      before = after;
    }
    std::sort(runs.begin(), runs.end());
    std::sort(stores.begin(), stores.end());
    timing.run = runs[2];
    // A little past the index record, so that the kills also reach the
    // last writes and flushes.
    timing.store = std::max<long long>(stores[2] * 3 / 2, 200);
  }
  for (const std::string& p : problems) ADD_FAILURE() << "clean run: " << p;
  problems.clear();

  int kills = 0, finishedFirst = 0, killedWithReport = 0;
  int byAim[2][CrashStateCount] = {};
  for (long attempt = 0; kills < wantedKills && attempt < wantedKills * 4; ++attempt) {
    const Aim aim = attempt % 2 == 0 ? Aim::Anywhere : Aim::InStoring;
    const off_t size = SizeOf(text);
    const pid_t pid = LaunchMbTally(control, dir.Path(), err);
    const Clock::time_point start = Clock::now();
    int status = 0;
    bool done = false;
    if (aim == Aim::Anywhere) {
      const long long delay =
          std::uniform_int_distribution<long long>(0, timing.run * 11 / 10)(rng);
      while (!(done = Finished(pid, status)) && Micros(Clock::now() - start) < delay) {
      }
    } else {
      while (!(done = Finished(pid, status)) && SizeOf(text) == size &&
             Micros(Clock::now() - start) < timing.run * 4) {
      }
      const Clock::time_point grew = Clock::now();
      const long long delay = std::uniform_int_distribution<long long>(0, timing.store)(rng);
      while (!done && !(done = Finished(pid, status)) && Micros(Clock::now() - grew) < delay) {
      }
    }
    if (!done) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    if (!WIFSIGNALED(status)) {
      // It finished before the kill: judged as a run let finish.
      ++finishedFirst;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        problems.push_back("a run that was not killed ended with " + std::to_string(status));
      const BaseSnapshot after = BaseSnapshot::Of(base);
      JudgeNextPost(before, after, base, PostBoard, checks, problems);
      before = after;
      continue;
    }
    ++kills;
    const std::string at = "kill " + std::to_string(kills) + ": ";
    std::vector<std::string> found;
    const BaseSnapshot cut = BaseSnapshot::Of(base);
    const CrashState state = JudgeCutOffPost(before, cut, base, PostBoard, found);
    if (!OtherProcessCanLock(base + "MsgInfo.Bbs")) found.push_back("the lock is still held");
    ++byAim[static_cast<int>(aim)][static_cast<int>(state)];
    if (state == CrashState::StoredAndListed && PathExists(lines.reportPath)) ++killedWithReport;
    if (state == CrashState::NumberSkipped) checks.countsAgree = false;
    if (state == CrashState::StoredNotListed) checks.listsComplete = false;
    before = cut;
    for (const std::string& p : found) problems.push_back(at + p);
    postToTheEnd(at.c_str());
  }
  for (const std::string& p : problems) ADD_FAILURE() << p;
  EXPECT_EQ(kills, wantedKills);

  int inStoring = 0;
  for (int a = 0; a < 2; ++a)
    for (CrashState s :
         {CrashState::OrphanRecords, CrashState::NumberSkipped, CrashState::StoredNotListed})
      inStoring += byAim[a][static_cast<int>(s)];
  EXPECT_GT(inStoring, 0) << "no kill landed inside storing";

  std::cout << "[ kills    ] " << kills << " kills of the real program on a base of "
            << options.liveMessages << " messages (a run takes "
            << static_cast<double>(timing.run) / 1000.0 << " ms; kills aimed at storing came up to "
            << static_cast<double>(timing.store) / 1000.0 << " ms after its first text write); "
            << finishedFirst << " runs finished before their kill\n";
  for (int a = 0; a < 2; ++a) {
    std::cout << "[ kills    ] " << (a == 0 ? "at any moment:      " : "once storing began: ");
    for (int s = 0; s < CrashStateCount; ++s)
      std::cout << " " << CrashStateName(static_cast<CrashState>(s)) << " " << byAim[a][s] << ";";
    std::cout << "\n";
  }
  std::cout << "[ kills    ] " << inStoring
            << " landed inside storing (records past the index, number skipped, not listed), "
            << killedWithReport << " after the export entry with the report not yet deleted; "
            << "every next post stored and listed its message\n";
}

}  // namespace
