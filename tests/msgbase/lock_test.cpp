#include <unistd.h>

#include <cerrno>
#include <string>

#include "driver/end_run.h"
#include "msgbase/base.h"
#include "msgbase/lock.h"
#include "msgbase/msgbase_env.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/base_fixture.h"
#include "support/lock_holder.h"

namespace {

class Lock : public MsgBaseTest {
 protected:
  void SetUp() override {
    MsgBaseTest::SetUp();
    OpenMessageBase(Dir());
  }
  std::string Info() const { return tmp.File("MsgInfo.Bbs"); }
  std::string Semaphore() const { return tmp.File("MbUnLock.Now"); }
};

TEST_F(Lock, FreeBaseIsLockedAtTheFirstAttempt) {
  int calls = FileOpCount(FileOp::Lock);
  EXPECT_TRUE(LockMessageBase());
  EXPECT_TRUE(MessageBase.BaseLocked);
  EXPECT_EQ(FileOpCount(FileOp::Lock) - calls, 1);
  EXPECT_FALSE(PathExists(Semaphore()));
  EXPECT_FALSE(OtherProcessCanLock(Info()));

  EXPECT_TRUE(LockMessageBase());  // already held: no further attempt
  EXPECT_EQ(FileOpCount(FileOp::Lock) - calls, 1);

  UnlockMessageBase();
  EXPECT_FALSE(MessageBase.BaseLocked);
  EXPECT_TRUE(OtherProcessCanLock(Info()));
  calls = FileOpCount(FileOp::Lock);
  UnlockMessageBase();
  EXPECT_EQ(FileOpCount(FileOp::Lock), calls);
}

TEST_F(Lock, HolderThatLetsGoOnTheSemaphoreIsWaitedFor) {
  ClockUseFake(false);  // the holder needs real time to answer
  LockHolder holder(Info(), Semaphore(), 300);
  ASSERT_TRUE(holder.Holding());
  int creates = FileOpCount(FileOp::Create);
  int calls = FileOpCount(FileOp::Lock);
  EXPECT_TRUE(LockMessageBase());
  EXPECT_TRUE(MessageBase.BaseLocked);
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
  EXPECT_FALSE(LockMessageBase());
  EXPECT_FALSE(MessageBase.BaseLocked);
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
  EXPECT_FALSE(LockMessageBase());
  EXPECT_FALSE(MessageBase.BaseLocked);
  EXPECT_LE(ClockSleptMs(), 600);
  EXPECT_FALSE(PathExists(Semaphore()));  // the existing one was used
  EXPECT_TRUE(PathExists(tmp.File("MBUNLOCK.NOW")));
}

TEST_F(Lock, SemaphoreThatCannotBeCreatedEndsTheRun) {
  LockHolder holder(Info());
  ASSERT_TRUE(holder.Holding());
  InjectFileFault(FileOp::Create, 0, EACCES, "MbUnLock.Now");
  EXPECT_EQ(ExitCodeOf([] { LockMessageBase(); }), 5);
  EXPECT_FALSE(MessageBase.BaseLocked);
  EXPECT_NE(ScreenText().find("MbUnLock.Now"), std::string::npos) << ScreenText();
}

TEST_F(Lock, FileSystemWithoutLocksLetsTheCallerWriteUnlocked) {
  InjectFileFault(FileOp::Lock, 0, ENOLCK);
  int calls = FileOpCount(FileOp::Lock);
  EXPECT_TRUE(LockMessageBase());
  EXPECT_FALSE(MessageBase.BaseLocked);
  EXPECT_EQ(FileOpCount(FileOp::Lock) - calls, 1);
  EXPECT_FALSE(PathExists(Semaphore()));
  UnlockMessageBase();
  EXPECT_EQ(FileOpCount(FileOp::Lock) - calls, 1);
}

TEST_F(Lock, ClosingAndEndingTheRunReleaseTheLock) {
  ASSERT_TRUE(LockMessageBase());
  CloseMessageBase();
  EXPECT_FALSE(MessageBase.BaseLocked);
  EXPECT_TRUE(OtherProcessCanLock(Info()));

  OpenMessageBase(Dir());
  ASSERT_TRUE(LockMessageBase());
  ASSERT_FALSE(OtherProcessCanLock(Info()));
  EXPECT_EQ(ExitCodeOf([] { EndRun(0); }), 0);
  EXPECT_FALSE(MessageBase.BaseOpen);
  EXPECT_FALSE(MessageBase.BaseLocked);
  EXPECT_TRUE(OtherProcessCanLock(Info()));
}

}  // namespace
