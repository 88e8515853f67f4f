#include <unistd.h>

#include <cerrno>
#include <string>

#include "msgbase/base.h"
#include "msgbase/lock.h"
#include "msgbase/msgbase_env.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/run_end.h"
#include "support/base_fixture.h"
#include "support/lock_holder.h"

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
  int calls = FileOpCount(FileOp::Lock);
  EXPECT_TRUE(LockMessageBase(Base()));
  EXPECT_TRUE(Base().locked);
  EXPECT_EQ(FileOpCount(FileOp::Lock) - calls, 1);
  EXPECT_FALSE(PathExists(Semaphore()));
  EXPECT_FALSE(OtherProcessCanLock(Info()));

  EXPECT_TRUE(LockMessageBase(Base()));  // already held: no further attempt
  EXPECT_EQ(FileOpCount(FileOp::Lock) - calls, 1);

  UnlockMessageBase(Base());
  EXPECT_FALSE(Base().locked);
  EXPECT_TRUE(OtherProcessCanLock(Info()));
  calls = FileOpCount(FileOp::Lock);
  UnlockMessageBase(Base());
  EXPECT_EQ(FileOpCount(FileOp::Lock), calls);
}

TEST_F(Lock, HolderThatLetsGoOnTheSemaphoreIsWaitedFor) {
  ClockUseFake(false);  // the holder needs real time to answer
  LockHolder holder(Info(), Semaphore(), 300);
  ASSERT_TRUE(holder.Holding());
  int creates = FileOpCount(FileOp::Create);
  int calls = FileOpCount(FileOp::Lock);
  EXPECT_TRUE(LockMessageBase(Base()));
  EXPECT_TRUE(Base().locked);
  EXPECT_TRUE(PathExists(Semaphore()));
  EXPECT_GT(FileOpCount(FileOp::Lock) - calls, 2);
  EXPECT_EQ(FileOpCount(FileOp::Create) - creates, 1);  // one semaphore for all the attempts
}

TEST_F(Lock, HolderThatKeepsTheByteWinsAfterTheWindow) {
  ClockSetFake({1994, 3, 5}, {12, 0, 0, 0});
  LockHolder holder(Info());
  ASSERT_TRUE(holder.Holding());
  // A window that never closed would end here instead of hanging the test.
  InjectFileFault(FileOp::Lock, 3000, ENOLCK);
  int creates = FileOpCount(FileOp::Create);
  EXPECT_FALSE(LockMessageBase(Base()));
  EXPECT_FALSE(Base().locked);
  EXPECT_TRUE(PathExists(Semaphore()));
  EXPECT_EQ(FileOpCount(FileOp::Create) - creates, 1);
  // 273 ticks of 65536/1193180 s are 14.994 s, waited in 10 ms pauses.
  EXPECT_GE(ClockSleptMs(), 14990);
  EXPECT_LE(ClockSleptMs(), 15010);
}

TEST_F(Lock, MidnightEndsTheWindow) {
  WriteFileBytes(tmp.File("MBUNLOCK.NOW"), {});  // left by another program
  ClockSetFake({1994, 3, 5}, {23, 59, 59, 50});
  LockHolder holder(Info());
  ASSERT_TRUE(holder.Holding());
  InjectFileFault(FileOp::Lock, 200, ENOLCK);  // instead of waiting for the next midnight
  EXPECT_FALSE(LockMessageBase(Base()));
  EXPECT_FALSE(Base().locked);
  EXPECT_LE(ClockSleptMs(), 600);
  EXPECT_FALSE(PathExists(Semaphore()));  // the existing one was used
  EXPECT_TRUE(PathExists(tmp.File("MBUNLOCK.NOW")));
}

TEST_F(Lock, SemaphoreThatCannotBeCreatedEndsTheRun) {
  LockHolder holder(Info());
  ASSERT_TRUE(holder.Holding());
  InjectFileFault(FileOp::Create, 0, EACCES, "MbUnLock.Now");
  EXPECT_EQ(ExitCodeOf([&] { LockMessageBase(Base()); }), 5);
  EXPECT_FALSE(Base().locked);
  EXPECT_NE(ScreenText().find("MbUnLock.Now"), std::string::npos) << ScreenText();
}

TEST_F(Lock, FileSystemWithoutLocksLetsTheCallerWriteUnlocked) {
  InjectFileFault(FileOp::Lock, 0, ENOLCK);
  int calls = FileOpCount(FileOp::Lock);
  EXPECT_TRUE(LockMessageBase(Base()));
  EXPECT_FALSE(Base().locked);
  EXPECT_EQ(FileOpCount(FileOp::Lock) - calls, 1);
  EXPECT_FALSE(PathExists(Semaphore()));
  UnlockMessageBase(Base());
  EXPECT_EQ(FileOpCount(FileOp::Lock) - calls, 1);
}

TEST_F(Lock, ClosingOrDestroyingTheBaseReleasesTheLock) {
  ASSERT_TRUE(LockMessageBase(Base()));
  ASSERT_FALSE(OtherProcessCanLock(Info()));
  Base().Close();
  EXPECT_FALSE(Base().locked);
  EXPECT_TRUE(OtherProcessCanLock(Info()));

  ASSERT_TRUE(LockMessageBase(Open(Dir())));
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
              ASSERT_TRUE(LockMessageBase(mb));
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
    ASSERT_TRUE(lock.Granted());
    EXPECT_TRUE(Base().locked);
    EXPECT_FALSE(OtherProcessCanLock(Info()));
  }
  EXPECT_FALSE(Base().locked);
  EXPECT_TRUE(OtherProcessCanLock(Info()));
  EXPECT_TRUE(Base().IsOpen());  // the base outlives its lock

  // An end thrown inside the scope lets go as well.
  EXPECT_EQ(ExitCodeOf([&] {
              BaseLock lock(Base());
              ASSERT_TRUE(lock.Granted());
              ThrowRunTimeError(RtDiskWrite, Info());
            }),
            RtDiskWrite);
  EXPECT_FALSE(Base().locked);
  EXPECT_TRUE(OtherProcessCanLock(Info()));
}

TEST_F(Lock, ScopeThatIsRefusedTellsSo) {
  ClockSetFake({1994, 3, 5}, {12, 0, 0, 0});
  LockHolder holder(Info());
  ASSERT_TRUE(holder.Holding());
  InjectFileFault(FileOp::Lock, 3000, ENOLCK);  // as above: a safety net only
  int calls = 0;
  {
    BaseLock lock(Base());
    EXPECT_FALSE(lock.Granted());
    EXPECT_FALSE(Base().locked);
    calls = FileOpCount(FileOp::Lock);
  }
  // A lock it never got is not let go of.
  EXPECT_EQ(FileOpCount(FileOp::Lock), calls);
}

}  // namespace
