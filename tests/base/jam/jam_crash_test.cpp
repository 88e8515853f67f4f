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

// Where a cut-off post left the area, in the order a post gets there.
enum class JamCut {
  Before,            // nothing of the message written
  Unreachable,       // text or header past what the index reaches
  IndexedNotListed,  // visible to readers, in no list yet
  ListedNotCounted,  // listed, the fixed header not yet counting it
  Whole,
};
constexpr int JamCutCount = 5;
const char* JamCutName(JamCut c) {
  static const char* const names[] = {"before", "unreachable parts", "indexed, not listed",
                                      "listed, not counted", "whole"};
  return names[static_cast<int>(c)];
}

struct Scene {
  TempDir dir;
  std::string area;
  std::string echoToss = dir.File("echotoss.log");

  void Prepare() {
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      std::filesystem::remove_all(e.path());
    JamAreaSpec spec;
    spec.dir = dir.Dir();
    spec.baseMsgNum = 10;
    spec.messages = 3;
    area = MakeJamArea(spec);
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
  JamPostArea a;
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

std::vector<unsigned char> From(const std::vector<unsigned char>& b, std::size_t at) {
  return at >= b.size() ? std::vector<unsigned char>{}
                        : std::vector<unsigned char>(b.begin() + static_cast<long>(at), b.end());
}
std::vector<unsigned char> Head(const std::vector<unsigned char>& b, std::size_t n) {
  return std::vector<unsigned char>(b.begin(),
                                    b.begin() + static_cast<long>(std::min(n, b.size())));
}

// Judges the area after a cut against before and the clean post's end:
// each file grew only towards what the clean post wrote (the fixed header
// either as before or as the clean post left it), in the order of the
// store, and the checker finds nothing.
JamCut Judge(const Scene& scene, const DirSnapshot& before, const DirSnapshot& clean,
             const DirSnapshot& after, std::vector<std::string>& problems) {
  const auto grown = [&](const std::string& name, std::size_t skip) {
    const std::vector<unsigned char> b = From(before.at(name), skip),
                                     c = From(clean.at(name), skip);
    const std::vector<unsigned char> a =
        after.count(name) ? From(after.at(name), skip) : std::vector<unsigned char>{};
    if (!StartsWith(a, b) || !StartsWith(c, a))
      problems.push_back(name + " is not between what it was and what the post makes");
    return a.size() > b.size();
  };
  const bool text = grown("fido.stats.jdt", 0);
  const bool header = grown("fido.stats.jhr", 1024);
  const bool indexed = grown("fido.stats.jdx", 0);
  const bool listed = grown("echomail.jam", 0);
  const bool tossed = grown("echotoss.log", 0);
  const std::vector<unsigned char> fixed = Head(after.at("fido.stats.jhr"), 1024);
  const bool counted = fixed == Head(clean.at("fido.stats.jhr"), 1024);
  if (!counted && fixed != Head(before.at("fido.stats.jhr"), 1024))
    problems.push_back("the fixed header is neither as before nor as the post leaves it");
  // Each part only once the one before it is whole.
  const auto whole = [&](const std::string& name) {
    // The fixed header aside: it changes last.
    const std::size_t skip = name == "fido.stats.jhr" ? 1024 : 0;
    return after.count(name) && From(after.at(name), skip) == From(clean.at(name), skip);
  };
  if (header && !whole("fido.stats.jdt")) problems.push_back("a header before its text");
  if (indexed && !whole("fido.stats.jhr")) problems.push_back("indexed before the header is whole");
  if (listed && !whole("fido.stats.jdx")) problems.push_back("listed before indexed");
  if (tossed && !whole("echomail.jam")) problems.push_back("in the log before echomail.jam");
  if (counted && !(whole("echomail.jam") && whole("echotoss.log")))
    problems.push_back("counted before listed");
  const JamCheckResult check = CheckJamArea(scene.area);
  for (const std::string& p : check.problems) problems.push_back("checker: " + p);
  if (!OtherProcessCanLockByte(scene.area + ".jhr")) problems.push_back("the lock is held");
  if (counted) return JamCut::Whole;
  if (listed) return JamCut::ListedNotCounted;
  if (indexed) return JamCut::IndexedNotListed;
  if (text || header) return JamCut::Unreachable;
  return JamCut::Before;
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
    const JamCut state = Judge(scene, before, clean, cut, problems);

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
