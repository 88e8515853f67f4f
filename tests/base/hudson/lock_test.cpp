#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/hudson/base.h"
#include "base/hudson/lock.h"
#include "base/hudson/msgbase_env.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/run_end.h"
#include "support/base_fixture.h"
#include "support/lock_holder.h"
#include "support/test_env.h"

namespace {

class Lock : public MsgBaseTest {
 protected:
  void SetUp() override {
    MsgBaseTest::SetUp();
    Open(Dir());
  }
  MessageBase& Base() { return *base; }
  std::string Info() const { return tmp.File("MsgInfo.Bbs"); }
  std::string Semaphore() const { return tmp.File("MbUnLock.Now"); }
};

TEST_F(Lock, FreeBaseIsLockedAtTheFirstAttempt) {
  int calls = TestFiles().OpCount(FileOp::Lock);
  EXPECT_EQ(LockMessageBase(Base()), LockOutcome::Held);
  EXPECT_TRUE(BaseState(Base()).locked);
  EXPECT_EQ(TestFiles().OpCount(FileOp::Lock) - calls, 1);
  EXPECT_FALSE(PathExists(Semaphore()));
  // Each family of writers finds its own kind of lock taken.
  EXPECT_FALSE(OtherProcessCanLock(Info(), LockKind::Byte));
  EXPECT_FALSE(OtherProcessCanLock(Info(), LockKind::File));

  EXPECT_EQ(LockMessageBase(Base()), LockOutcome::Held);  // already held: no further attempt
  EXPECT_EQ(TestFiles().OpCount(FileOp::Lock) - calls, 1);

  UnlockMessageBase(Base());
  EXPECT_FALSE(BaseState(Base()).locked);
  EXPECT_TRUE(OtherProcessCanLock(Info(), LockKind::Byte));
  EXPECT_TRUE(OtherProcessCanLock(Info(), LockKind::File));
  calls = TestFiles().OpCount(FileOp::Lock);
  UnlockMessageBase(Base());
  EXPECT_EQ(TestFiles().OpCount(FileOp::Lock), calls);
}

const LockKind HolderKinds[] = {LockKind::Byte, LockKind::File, LockKind::Both};

TEST_F(Lock, HolderThatLetsGoOnTheSemaphoreIsWaitedForAndTheSemaphoreRemoved) {
  TestClock().UseFake(false);  // the holder needs real time to answer
  for (LockKind kind : HolderKinds) {
    SCOPED_TRACE(LockKindName(kind));
    LockHolder holder(Info(), Semaphore(), 300, kind);
    ASSERT_TRUE(holder.Holding());
    int creates = TestFiles().OpCount(FileOp::Create);
    int calls = TestFiles().OpCount(FileOp::Lock);
    EXPECT_EQ(LockMessageBase(Base()), LockOutcome::Held);
    EXPECT_TRUE(BaseState(Base()).locked);
    EXPECT_GT(TestFiles().OpCount(FileOp::Lock) - calls, 2);
    // The holder let go only once it saw the semaphore; this run made it
    // once for all its attempts, and removed it again.
    EXPECT_EQ(TestFiles().OpCount(FileOp::Create) - creates, 1);
    EXPECT_FALSE(PathExists(Semaphore()));
    EXPECT_FALSE(OtherProcessCanLock(Info(), LockKind::Byte));
    EXPECT_FALSE(OtherProcessCanLock(Info(), LockKind::File));
    UnlockMessageBase(Base());
  }
}

TEST_F(Lock, HolderThatKeepsEitherHalfWinsAfterTheWindow) {
  for (LockKind kind : HolderKinds) {
    SCOPED_TRACE(LockKindName(kind));
    StartInProcessRun();
    TestClock().Set({1994, 3, 5}, {12, 0, 0, 0});
    LockHolder holder(Info(), "", 0, kind);
    ASSERT_TRUE(holder.Holding());
    // A window that never closed would end here instead of hanging the test.
    TestFiles().InjectFault(FileOp::Lock, 3000, ENOLCK);
    int creates = TestFiles().OpCount(FileOp::Create);
    int deletes = TestFiles().OpCount(FileOp::Delete);
    EXPECT_EQ(LockMessageBase(Base()), LockOutcome::Busy);
    EXPECT_FALSE(BaseState(Base()).locked);
    EXPECT_EQ(TestFiles().OpCount(FileOp::Create) - creates, 1);
    EXPECT_EQ(TestFiles().OpCount(FileOp::Delete) - deletes, 1);
    EXPECT_FALSE(PathExists(Semaphore())) << "a run that gave up asks nobody to let go";
    // 273 ticks of 65536/1193180 s are 14.994 s, waited in 10 ms pauses.
    EXPECT_GE(TestClock().SleptMs(), 14990);
    EXPECT_LE(TestClock().SleptMs(), 15010);
    // The half this run could take was given back at every attempt.
    EXPECT_FALSE(BaseState(Base()).lockHalves.byteLock || BaseState(Base()).lockHalves.fileLock);
    if (kind != LockKind::Both) {
      const LockKind other = kind == LockKind::Byte ? LockKind::File : LockKind::Byte;
      EXPECT_TRUE(OtherProcessCanLock(Info(), other));
    }
  }
}

TEST_F(Lock, SemaphoreThatWasThereBeforeStays) {
  struct Case {
    const char* name;
    bool holderLetsGo;
  };
  for (const Case c : {Case{"the lock is granted", true}, Case{"the run gives up", false}}) {
    SCOPED_TRACE(c.name);
    StartInProcessRun();
    TestClock().Set({1994, 3, 5}, {12, 0, 0, 0});
    TestClock().UseFake(!c.holderLetsGo);          // a holder that lets go needs real time
    WriteFileBytes(tmp.File("MBUNLOCK.NOW"), {});  // left by another program
    // A holder that lets go 300 ms after the semaphore appears: at once.
    LockHolder holder(Info(), c.holderLetsGo ? tmp.File("MBUNLOCK.NOW") : "", 300);
    ASSERT_TRUE(holder.Holding());
    TestFiles().InjectFault(FileOp::Lock, 3000, ENOLCK);
    EXPECT_EQ(LockMessageBase(Base()), c.holderLetsGo ? LockOutcome::Held : LockOutcome::Busy);
    EXPECT_EQ(TestFiles().OpCount(FileOp::Create), 0);
    EXPECT_EQ(TestFiles().OpCount(FileOp::Delete), 0);
    EXPECT_TRUE(PathExists(tmp.File("MBUNLOCK.NOW")));
    EXPECT_FALSE(PathExists(Semaphore()));
    UnlockMessageBase(Base());
  }
}

// Nothing is stored while the run waits: a stop (a signal that arrives
// at some file call of the wait) ends the wait there, not at the end of
// the window, and the semaphore this run made is gone.
TEST_F(Lock, AStopEndsTheWaitAtOnceAndRemovesTheSemaphore) {
  for (int call : {1, 5, 60}) {
    SCOPED_TRACE("a stop at file call " + std::to_string(call) + " of the wait");
    StartInProcessRun();
    TestClock().Set({1994, 3, 5}, {12, 0, 0, 0});
    LockHolder holder(Info());
    ASSERT_TRUE(holder.Holding());
    TestFiles().InjectFault(FileOp::Lock, 3000, ENOLCK);  // a safety net only
    TestFiles().PlanSignalAt(TestFiles().CallCount() + call, SIGTERM);
    EXPECT_EQ(ExitCodeOf([&] { static_cast<void>(LockMessageBase(Base())); }), ExitStopped);
    // Each attempt takes at least one file call and one 10 ms pause.
    EXPECT_LE(TestFiles().OpCount(FileOp::Lock), call) << "attempts after the stop";
    EXPECT_LE(TestClock().SleptMs(), 10 * call);
    EXPECT_FALSE(BaseState(Base()).locked);
    EXPECT_FALSE(PathExists(Semaphore()));
  }
}

TEST_F(Lock, MidnightEndsTheWindow) {
  WriteFileBytes(tmp.File("MBUNLOCK.NOW"), {});  // left by another program
  TestClock().Set({1994, 3, 5}, {23, 59, 59, 50});
  LockHolder holder(Info());
  ASSERT_TRUE(holder.Holding());
  TestFiles().InjectFault(FileOp::Lock, 200, ENOLCK);  // instead of waiting for the next midnight
  EXPECT_EQ(LockMessageBase(Base()), LockOutcome::Busy);
  EXPECT_FALSE(BaseState(Base()).locked);
  EXPECT_LE(TestClock().SleptMs(), 600);
  EXPECT_FALSE(PathExists(Semaphore()));  // the existing one was used
  EXPECT_TRUE(PathExists(tmp.File("MBUNLOCK.NOW")));
}

TEST_F(Lock, SemaphoreThatCannotBeCreatedEndsTheRun) {
  LockHolder holder(Info());
  ASSERT_TRUE(holder.Holding());
  TestFiles().InjectFault(FileOp::Create, 0, EACCES, "MbUnLock.Now");
  EXPECT_EQ(ExitCodeOf([&] { static_cast<void>(LockMessageBase(Base())); }), 5);
  EXPECT_FALSE(BaseState(Base()).locked);
  EXPECT_NE(ScreenText().find("MbUnLock.Now"), std::string::npos) << ScreenText();
}

// A file system that offers only one of the two kinds locks with that
// one; one that offers neither lets the caller write unlocked.
TEST_F(Lock, FileSystemWithoutOneKindOfLockUsesTheOther) {
  struct Case {
    const char* name;
    bool byteMissing, fileMissing;
    bool locked;
    LockOutcome outcome;
  };
  const Case cases[] = {
      {"no fcntl locks", true, false, true, LockOutcome::Held},
      {"no flock", false, true, true, LockOutcome::Held},
      {"neither", true, true, false, LockOutcome::NoLocking},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartInProcessRun();
    if (c.byteMissing) TestFiles().InjectFault(FileOp::Lock, 0, ENOLCK);
    if (c.fileMissing) TestFiles().InjectFault(FileOp::Flock, 0, EOPNOTSUPP);
    EXPECT_EQ(LockMessageBase(Base()), c.outcome);
    EXPECT_EQ(BaseState(Base()).locked, c.locked);
    EXPECT_EQ(TestFiles().OpCount(FileOp::Lock), 1);
    EXPECT_EQ(TestFiles().OpCount(FileOp::Flock), 1);
    EXPECT_FALSE(PathExists(Semaphore()));
    // What this run could take keeps the other family's writers out.
    EXPECT_EQ(OtherProcessCanLock(Info(), LockKind::Byte), c.byteMissing);
    EXPECT_EQ(OtherProcessCanLock(Info(), LockKind::File), c.fileMissing);
    UnlockMessageBase(Base());
    EXPECT_TRUE(OtherProcessCanLock(Info()));
  }
}

TEST_F(Lock, ClosingOrDestroyingTheBaseReleasesTheLock) {
  ASSERT_EQ(LockMessageBase(Base()), LockOutcome::Held);
  ASSERT_FALSE(OtherProcessCanLock(Info()));
  Base().Close();
  EXPECT_FALSE(BaseState(Base()).locked);
  EXPECT_TRUE(OtherProcessCanLock(Info()));

  ASSERT_EQ(LockMessageBase(Open(Dir())), LockOutcome::Held);
  ASSERT_FALSE(OtherProcessCanLock(Info()));
  base.reset();  // without Close: the destructor lets go
  EXPECT_TRUE(OtherProcessCanLock(Info()));
  EXPECT_EQ(OpenDescriptorsUnder(tmp.Path()), NoFiles);
}

TEST_F(Lock, EndingTheRunReleasesTheLockOnTheWayOut) {
  base.reset();
  // The base lives in the step: the end unwinds through its destructor.
  bool heldInside = false;
  EXPECT_EQ(ExitCodeOf([&] {
              MessageBase mb(Dir());
              ASSERT_EQ(LockMessageBase(mb), LockOutcome::Held);
              heldInside = !OtherProcessCanLock(Info());
              throw RunEnd(0);  // an end by the run's own decision
            }),
            0);
  EXPECT_TRUE(heldInside);
  EXPECT_TRUE(OtherProcessCanLock(Info()));
  EXPECT_EQ(OpenDescriptorsUnder(tmp.Path()), NoFiles);
}

TEST_F(Lock, ScopeHoldsTheLockUntilItsEnd) {
  {
    BaseLock lock(Base());
    ASSERT_EQ(lock.Outcome(), LockOutcome::Held);
    EXPECT_TRUE(BaseState(Base()).locked);
    EXPECT_FALSE(OtherProcessCanLock(Info()));
  }
  EXPECT_FALSE(BaseState(Base()).locked);
  EXPECT_TRUE(OtherProcessCanLock(Info()));
  EXPECT_TRUE(Base().IsOpen());  // the base outlives its lock

  // An end thrown inside the scope lets go as well.
  EXPECT_EQ(ExitCodeOf([&] {
              BaseLock lock(Base());
              ASSERT_EQ(lock.Outcome(), LockOutcome::Held);
              ThrowRunTimeError(RtDiskWrite, Info());
            }),
            RtDiskWrite);
  EXPECT_FALSE(BaseState(Base()).locked);
  EXPECT_TRUE(OtherProcessCanLock(Info()));
}

TEST_F(Lock, ScopeThatIsRefusedTellsSo) {
  TestClock().Set({1994, 3, 5}, {12, 0, 0, 0});
  LockHolder holder(Info());
  ASSERT_TRUE(holder.Holding());
  TestFiles().InjectFault(FileOp::Lock, 3000, ENOLCK);  // as above: a safety net only
  int calls = 0;
  {
    BaseLock lock(Base());
    EXPECT_EQ(lock.Outcome(), LockOutcome::Busy);
    EXPECT_FALSE(BaseState(Base()).locked);
    calls = TestFiles().OpCount(FileOp::Lock);
  }
  // A lock it never got is not let go of.
  EXPECT_EQ(TestFiles().OpCount(FileOp::Lock), calls);
}

}  // namespace
