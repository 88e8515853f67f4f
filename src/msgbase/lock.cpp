#include "msgbase/lock.h"

#include <cstdint>

#include "msgbase/base.h"
#include "platform/clock.h"
#include "msgbase/store.h"
#include "platform/run_end.h"

namespace {

constexpr int PauseBetweenAttemptsMs = 10;

// Asks the holder of the lock to let go: only the file's existence counts.
void CreateSemaphore(const MessageBase& base) {
  const std::string path = base.FilePathOrRefuse(SemaphoreName);
  File f;
  CheckIo(FileCreate(f, path), path);
  CheckIo(FileClose(f), path);
}

}  // namespace

bool LockMessageBase(MessageBase& base) {
  if (base.locked) return true;
  std::uint64_t start = GetTicks();
  bool semaphoreCreated = false;
  int code;
  for (;;) {
    code = FileLockByte(base.infoFile, LockOffset);
    if (code == DosLockViolation && !semaphoreCreated) {
      CreateSemaphore(base);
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
  base.locked = code == DosOk;
  return code != DosLockViolation;
}

void UnlockMessageBase(MessageBase& base) {
  if (!base.locked) return;
  FileUnlockByte(base.infoFile, LockOffset);
  base.locked = false;
}

BaseLock::~BaseLock() {
  UndoPendingStore(base_);
  UnlockMessageBase(base_);
}
