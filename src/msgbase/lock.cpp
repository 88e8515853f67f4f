#include "msgbase/lock.h"

#include <cstdint>

#include "msgbase/base.h"
#include "platform/clock.h"
#include "platform/run_error.h"

namespace {

constexpr int PauseBetweenAttemptsMs = 10;

// Asks the holder of the lock to let go: only the file's existence counts.
void CreateSemaphore() {
  std::string path = BaseFilePath(SemaphoreName);
  FileRec f;
  CheckIo(FileCreate(f, path), path);
  CheckIo(FileClose(f), path);
}

}  // namespace

bool LockMessageBase() {
  if (MessageBase.BaseLocked) return true;
  std::uint64_t start = GetTicks();
  bool semaphoreCreated = false;
  int code;
  for (;;) {
    code = FileLockByte(MessageBase.infoFile, LockOffset);
    if (code == DosLockViolation && !semaphoreCreated) {
      CreateSemaphore();
      semaphoreCreated = true;
    }
    std::uint64_t now = GetTicks();
    // The counter starts again at midnight: a clock that went back ends
    // the wait rather than stretching it to a whole day.
    bool expired = now >= start + RetryWindowTicks || now < start;
    if (code != DosLockViolation || expired) break;
    // The holder needs the processor to finish and let go.
    SleepMs(PauseBetweenAttemptsMs);
  }
  MessageBase.BaseLocked = code == DosOk;
  return code != DosLockViolation;
}

void UnlockMessageBase() {
  if (!MessageBase.BaseLocked) return;
  FileUnlockByte(MessageBase.infoFile, LockOffset);
  MessageBase.BaseLocked = false;
}
