// The lock of a JAM area: byte 0 of its .jhr, waited for through the retry
// window while another program holds it, and nothing else taken or made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>

#include "base/jam/jam_store.h"
#include "platform/run_end.h"
#include "support/base_fixture.h"
#include "support/jam_lock_peer.h"
#include "support/jam_post_area.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

class JamLock : public ::testing::Test {
 protected:
  void SetUp() override {
    StartInProcessRun();
    TestClock().Set({1994, 3, 5}, {12, 0, 0, 0});
    JamAreaShape shape;
    shape.dir = tmp.Dir();
    shape.messages = 2;
    area = MakeJamArea(shape);
    ASSERT_EQ(post.Open(area), DosOk);
  }
  std::string Jhr() const { return area + ".jhr"; }

  TempDir tmp;
  std::string area;
  JamPostTarget post;
};

TEST_F(JamLock, AFreeAreaIsLockedAtTheFirstAttemptOnByteZeroOnly) {
  const DirSnapshot before = SnapshotDir(tmp.Path());
  const int calls = TestFiles().OpCount(FileOp::Lock);
  EXPECT_EQ(post.TakeLock(), LockOutcome::Held);
  EXPECT_TRUE(post.Locked());
  EXPECT_EQ(TestFiles().OpCount(FileOp::Lock) - calls, 1);
  EXPECT_EQ(TestFiles().OpCount(FileOp::Flock), 0) << "no second lock family";
  EXPECT_FALSE(OtherProcessCanLockByte(Jhr(), 0));
  EXPECT_TRUE(OtherProcessCanLockByte(Jhr(), 1)) << "one byte, not the file";
  EXPECT_EQ(post.TakeLock(), LockOutcome::Held);  // held already: no second attempt
  EXPECT_EQ(TestFiles().OpCount(FileOp::Lock) - calls, 1);

  post.GiveBackLock();
  EXPECT_FALSE(post.Locked());
  EXPECT_TRUE(OtherProcessCanLockByte(Jhr(), 0));
  // No semaphore, no file of any kind.
  for (const std::string& d : SnapshotDiff(before, SnapshotDir(tmp.Path()))) ADD_FAILURE() << d;
}

TEST_F(JamLock, AnotherWriterHoldingByteZeroIsWaitedFor) {
  TestClock().UseFake(false);  // the holder lets go in real time
  const DirSnapshot before = SnapshotDir(tmp.Path());
  JamLockPeer tosser(Jhr(), 300);
  ASSERT_TRUE(tosser.Holding());
  const int calls = TestFiles().OpCount(FileOp::Lock);
  EXPECT_EQ(post.TakeLock(), LockOutcome::Held);
  EXPECT_GT(TestFiles().OpCount(FileOp::Lock) - calls, 5) << "granted only after some tries";
  EXPECT_GE(TestClock().SleptMs(), 200);
  for (const std::string& d : SnapshotDiff(before, SnapshotDir(tmp.Path()))) ADD_FAILURE() << d;

  // And the post goes in once it is granted.
  JamMessage m;
  m.whoTo = "All";
  m.body = "Hello\r";
  EXPECT_EQ(post.Store(m, {tmp.Dir(), "", "FIDO.STATS"}), JamStoreResult::Stored);
  EXPECT_EQ(post.Stored()->number, 3u);
}

TEST_F(JamLock, AWriterThatKeepsItWinsAfterTheWindow) {
  JamLockPeer tosser(Jhr());
  ASSERT_TRUE(tosser.Holding());
  // A window that never closed would end here instead of hanging the test.
  TestFiles().InjectFault(FileOp::Lock, 3000, ENOLCK);
  EXPECT_EQ(post.TakeLock(), LockOutcome::Busy);
  EXPECT_FALSE(post.Locked());
  // 273 ticks of 65536/1193180 s are 14.994 s, waited in 10 ms pauses.
  EXPECT_GE(TestClock().SleptMs(), 14990);
  EXPECT_LE(TestClock().SleptMs(), 15010);
}

TEST_F(JamLock, AStopEndsTheWaitAtOnce) {
  for (int call : {1, 5, 60}) {
    SCOPED_TRACE("a stop at file call " + std::to_string(call) + " of the wait");
    StartInProcessRun();
    TestClock().Set({1994, 3, 5}, {12, 0, 0, 0});
    JamLockPeer tosser(Jhr());
    ASSERT_TRUE(tosser.Holding());
    TestFiles().InjectFault(FileOp::Lock, 3000, ENOLCK);  // a safety net only
    TestFiles().PlanSignalAt(TestFiles().CallCount() + call, SIGTERM);
    EXPECT_EQ(ExitCodeOf([&] { static_cast<void>(post.TakeLock()); }), ExitStopped);
    // Each attempt takes one file call and one 10 ms pause.
    EXPECT_LE(TestClock().SleptMs(), 10 * call);
    EXPECT_FALSE(post.Locked());
  }
}

TEST_F(JamLock, AFileSystemWithoutLocksIsWrittenUnlocked) {
  TestFiles().InjectFault(FileOp::Lock, 0, ENOLCK);
  EXPECT_EQ(post.TakeLock(), LockOutcome::NoLocking);
  EXPECT_FALSE(post.Locked());
  EXPECT_EQ(TestFiles().OpCount(FileOp::Lock), 1);
}

}  // namespace

namespace {

// Several processes posting into one area at once, each waiting for the
// others' lock: every message goes in once, with a number of its own, and
// is listed once.
TEST(JamLockContention, PostsFromSeveralProcessesAtOnceAllGoIn) {
  constexpr int Writers = 4;
  constexpr int PostsEach = 6;
  TempDir dir;
  JamAreaShape shape;
  shape.dir = dir.Dir();
  shape.messages = 1;
  const std::string area = MakeJamArea(shape);
  std::vector<pid_t> pids;
  for (int w = 0; w < Writers; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      StartInProcessRun();
      TestClock().UseFake(false);
      int stored = 0;
      for (int n = 0; n < PostsEach; ++n) {
        JamMessage m;
        m.whoFrom = "Writer " + std::to_string(w);
        m.whoTo = "All";
        m.msgId = "2:280/5555 " + std::to_string(w * 100 + n);
        m.body = "Post " + std::to_string(n) + " of writer " + std::to_string(w) + "\r";
        JamPostTarget a;
        if (a.Open(area) != DosOk || a.TakeLock() != LockOutcome::Held) break;
        if (a.Store(m, {dir.Dir(), dir.File("toss.log"), "FIDO.STATS"}) == JamStoreResult::Stored)
          ++stored;
        if (a.Close() != DosOk) break;
      }
      _exit(stored);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == PostsEach);
  }
  const JamReadArea read = ReadJamArea(area, false);
  EXPECT_TRUE(read.problems.empty()) << read.problems.front();
  ASSERT_EQ(read.messages.size(), 1u + Writers * PostsEach);
  std::set<std::string> msgIds;
  for (std::size_t i = 1; i < read.messages.size(); ++i)
    msgIds.insert(read.messages[i].subfields.at(4).second);
  EXPECT_EQ(msgIds.size(), static_cast<std::size_t>(Writers * PostsEach));
  EXPECT_EQ(read.fixed.activeMsgs, 1u + Writers * PostsEach);
  const std::vector<unsigned char> list = ReadFileBytes(dir.File("echomail.jam"));
  const std::string text(list.begin(), list.end());
  for (int n = 2; n <= 1 + Writers * PostsEach; ++n)
    EXPECT_NE(text.find(area + " " + std::to_string(n) + "\r\n"), std::string::npos) << n;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), Writers * PostsEach);
  const std::vector<unsigned char> toss = ReadFileBytes(dir.File("toss.log"));
  EXPECT_EQ(std::string(toss.begin(), toss.end()), "FIDO.STATS\r\n");
}

}  // namespace
