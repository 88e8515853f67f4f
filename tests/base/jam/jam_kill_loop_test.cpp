// The real program killed with SIGKILL from outside while it posts into a
// JAM area of 20,000 messages, again and again on the same area: after
// each kill the area is judged (the checker, the files only grown, the
// message whole or absent, listed only once indexed, the lock free), and
// a posting run let finish must store and list its message.
//
// Half the kills come at a random moment of the whole run, the other half
// a random moment after .jdt has begun to grow (the store has begun), up
// to one and a half times the store's measured time to its export entry.
// MBTALLY_KILLS sets the number of kills (40 by default), MBTALLY_KILL_SEED
// the random seed.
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

#include "base/jam/jam_records.h"
#include "checker/jam_checker.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/jam_lock_peer.h"
#include "support/jam_post_area.h"
#include "support/jam_writer.h"
#include "support/kill_loop.h"
#include "support/peer_writer.h"
#include "support/temp_dir.h"

namespace {

using Clock = KillLoopClock;

std::string Text(const std::vector<unsigned char>& b) {
  return std::string(b.begin(), b.end());
}

// The area's files and its list, as a cut or a finished post left them.
struct AreaState {
  std::vector<unsigned char> jhr, jdt, jdx, echomail;
  static AreaState Of(const std::string& area, const std::string& list) {
    return {ReadFileBytes(area + ".jhr"), ReadFileBytes(area + ".jdt"),
            ReadFileBytes(area + ".jdx"), ReadFileBytes(list)};
  }
  std::size_t Records() const { return jdx.size() / JamIndexRecordSize; }
};

// Judges after against before, one post into the area cut off at any
// point, and says where it stopped.
JamCut JudgeKill(const std::string& area, const AreaState& before, const AreaState& after,
                 const std::string& entryOfNext, std::vector<std::string>& problems) {
  const auto body = [](const std::vector<unsigned char>& jhr) {
    return std::vector<unsigned char>(
        jhr.begin() + std::min<long>(1024, static_cast<long>(jhr.size())), jhr.end());
  };
  if (!StartsWith(after.jdt, before.jdt)) problems.push_back(".jdt lost bytes");
  if (!StartsWith(body(after.jhr), body(before.jhr))) problems.push_back(".jhr lost bytes");
  if (!StartsWith(after.jdx, before.jdx)) problems.push_back(".jdx lost records");
  if (!StartsWith(after.echomail, before.echomail)) problems.push_back("echomail.jam lost lines");
  const std::size_t added = after.Records() - before.Records();
  if (added > 1) problems.push_back("more than one index record added");
  const bool listed = after.echomail.size() > before.echomail.size();
  if (listed && (added != 1 || Text(after.echomail).substr(before.echomail.size()) != entryOfNext))
    problems.push_back("echomail.jam got [" + Text(after.echomail).substr(before.echomail.size()) +
                       "], wanted [" + entryOfNext + "] once indexed");
  for (const std::string& p : CheckJamArea(area).problems) problems.push_back("checker: " + p);
  if (!OtherProcessCanLockByte(area + ".jhr")) problems.push_back("the lock is still held");
  const bool counted = after.jhr.size() >= 1024 && before.jhr.size() >= 1024 &&
                       !std::equal(after.jhr.begin(), after.jhr.begin() + 1024, before.jhr.begin());
  if (counted && !listed) problems.push_back("counted before listed");
  if (counted) return JamCut::Whole;
  if (listed) return JamCut::ListedNotCounted;
  if (added == 1) return JamCut::IndexedNotListed;
  if (after.jdt.size() > before.jdt.size() || after.jhr.size() > before.jhr.size())
    return JamCut::Unreachable;
  return JamCut::Before;
}

TEST(JamKillLoop, RealKillsDuringPostsLeaveAnAreaTheNextPostCanUse) {
  const long wantedKills = EnvNumber("MBTALLY_KILLS", 40);
  std::mt19937_64 rng(static_cast<std::uint64_t>(EnvNumber("MBTALLY_KILL_SEED", 1994)));

  TempDir dir;
  const std::string jam = dir.File("jam");
  ASSERT_EQ(mkdir(jam.c_str(), 0755), 0);
  const std::string area = jam + "/fidonet.stats";
  {
    JamAreaWriter w(1000);
    for (int n = 0; n < 20000; ++n) {
      JamTestMessage m;
      m.from = "Writer " + std::to_string(n % 97);
      m.to = n % 5 == 0 ? "Sysop" : "All";
      m.subject = "Subject " + std::to_string(n % 13);
      m.text = std::string(static_cast<std::size_t>(40 + n % 300), 'x') + "\r";
      w.Add(m);
    }
    w.WriteTo(area);
  }
  ControlLines lines;
  lines.postBoard = "fidonet.stats FIDONET.STATS";
  lines.postOption = "POSTYES";
  lines.deleteOption = "DELYES";
  lines.reportPath = dir.File("WRITERS.TXT");
  lines.basePath = jam;
  lines.boards = {"fidonet.stats"};
  const std::string control = dir.File("post.ctl");
  WriteControlFile(control, lines);
  const std::string list = jam + "/echomail.jam";
  const std::string err = dir.File("err");
  const auto entryAfter = [&](const AreaState& s) {
    return area + " " + std::to_string(1000 + s.Records()) + "\r\n";
  };

  AreaState before = AreaState::Of(area, list);
  std::vector<std::string> problems;
  // A run let finish: one message more, listed last.
  const auto judgeFinished = [&](const std::string& why) {
    const AreaState after = AreaState::Of(area, list);
    if (after.Records() != before.Records() + 1)
      problems.push_back(why + "the finished post did not add one message");
    if (Text(after.echomail).substr(std::min(before.echomail.size(), after.echomail.size())) !=
        entryAfter(before))
      problems.push_back(why + "the finished post is not listed last");
    for (const std::string& p : CheckJamArea(area).problems)
      problems.push_back(why + "checker: " + p);
    before = after;
  };
  const auto postToTheEnd = [&](const std::string& why) {
    const int code = WaitExit(LaunchMbTally(control, dir.Path(), err));
    if (code != 0) problems.push_back(why + "a run ended with " + std::to_string(code));
    judgeFinished(why);
  };

  // How long a run takes, and how long its store takes from the first
  // text write to the export entry.
  long long runMicros = 0, storeMicros = 0;
  {
    std::vector<long long> runs, stores;
    for (int i = 0; i < 5; ++i) {
      const off_t textSize = SizeOf(area + ".jdt"), listSize = SizeOf(list);
      const Clock::time_point start = Clock::now();
      const pid_t pid = LaunchMbTally(control, dir.Path(), err);
      int status = 0;
      bool done = false;
      while (!(done = Finished(pid, status)) && SizeOf(area + ".jdt") == textSize) {
      }
      const Clock::time_point grew = Clock::now();
      while (!done && !(done = Finished(pid, status)) && SizeOf(list) == listSize) {
      }
      const Clock::time_point listed = Clock::now();
      if (!done) waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) problems.push_back("a timed run failed");
      runs.push_back(Micros(Clock::now() - start));
      stores.push_back(Micros(listed - grew));
      judgeFinished("timed run: ");
    }
    std::sort(runs.begin(), runs.end());
    std::sort(stores.begin(), stores.end());
    runMicros = runs[2];
    storeMicros = std::max<long long>(stores[2] * 3 / 2, 200);
  }

  int kills = 0, finishedFirst = 0;
  int byAim[2][JamCutCount] = {};
  for (long attempt = 0; kills < wantedKills && attempt < wantedKills * 4; ++attempt) {
    const bool inStoring = attempt % 2 == 1;
    const off_t size = SizeOf(area + ".jdt");
    const pid_t pid = LaunchMbTally(control, dir.Path(), err);
    const Clock::time_point start = Clock::now();
    int status = 0;
    bool done = false;
    if (!inStoring) {
      const long long delay = std::uniform_int_distribution<long long>(0, runMicros * 11 / 10)(rng);
      while (!(done = Finished(pid, status)) && Micros(Clock::now() - start) < delay) {
      }
    } else {
      while (!(done = Finished(pid, status)) && SizeOf(area + ".jdt") == size &&
             Micros(Clock::now() - start) < runMicros * 4) {
      }
      const Clock::time_point grew = Clock::now();
      const long long delay = std::uniform_int_distribution<long long>(0, storeMicros)(rng);
      while (!done && !(done = Finished(pid, status)) && Micros(Clock::now() - grew) < delay) {
      }
    }
    if (!done) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    if (!WIFSIGNALED(status)) {
      ++finishedFirst;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        problems.push_back("a run that was not killed ended with " + std::to_string(status));
      judgeFinished("a run not killed: ");
      continue;
    }
    ++kills;
    const std::string at = "kill " + std::to_string(kills) + ": ";
    std::vector<std::string> found;
    const AreaState cut = AreaState::Of(area, list);
    const JamCut state = JudgeKill(area, before, cut, entryAfter(before), found);
    ++byAim[inStoring ? 1 : 0][static_cast<int>(state)];
    for (const std::string& p : found) problems.push_back(at + p);
    before = cut;
    postToTheEnd(at);
  }
  for (const std::string& p : problems) ADD_FAILURE() << p;
  EXPECT_EQ(kills, wantedKills);
  int storing = 0;
  for (int a = 0; a < 2; ++a)
    for (JamCut s : {JamCut::Unreachable, JamCut::IndexedNotListed, JamCut::ListedNotCounted})
      storing += byAim[a][static_cast<int>(s)];
  EXPECT_GT(storing, 0) << "no kill landed inside storing";

  std::cout << "[ kills    ] " << kills << " kills of the real program posting into a JAM area of "
            << "20000 messages (a run takes " << static_cast<double>(runMicros) / 1000.0 << " ms); "
            << finishedFirst << " runs finished before their kill\n";
  for (int a = 0; a < 2; ++a) {
    std::cout << "[ kills    ] " << (a == 0 ? "at any moment:      " : "once storing began: ");
    for (int s = 0; s < JamCutCount; ++s)
      std::cout << " " << JamCutName(static_cast<JamCut>(s)) << " " << byAim[a][s] << ";";
    std::cout << "\n";
  }
}

}  // namespace
