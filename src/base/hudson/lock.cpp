#include "base/hudson/lock.h"

#include <cstdint>

#include "base/file_names.h"
#include "base/hudson/base.h"
#include "base/hudson/store.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/run_end.h"

namespace {

constexpr int PauseBetweenAttemptsMs = 10;

// Asks the holder of the lock to let go: only the file's existence counts.
// Gives the path when this call created it, empty when one was there
// already in some spelling (another waiter's or program's: theirs to
// remove).
std::string CreateSemaphore(const MessageBase& base) {
  std::string path, other;
  if (FindFileCaseless(base.Directory(), SemaphoreName, path, other, HudsonFiles()) !=
      NameLookup::Missing)
    return "";
  File f;
  const int created = FileCreateNew(f, path);
  // Another waiter may have made it between the look and the create.
  if (created == DosAccessDenied && FindFileCaseless(base.Directory(), SemaphoreName, path, other,
                                                     HudsonFiles()) != NameLookup::Missing)
    return "";
  CheckIo(created, path);
  CheckIo(FileClose(f), path);
  return path;
}

}  // namespace

LockOutcome LockMessageBase(MessageBase& base) {
  if (BaseState(base).locked) return LockOutcome::Held;
  std::uint64_t start = GetTicks();
  bool asked = false;
  std::string createdSemaphore;
  int code;
  for (;;) {
    code = FileLockBoth(BaseState(base).infoFile, LockOffset, BaseState(base).lockHalves);
    if (code == DosLockViolation && !asked) {
      createdSemaphore = CreateSemaphore(base);
      asked = true;
    }
    std::uint64_t now = GetTicks();
    // The counter starts again at midnight: a clock that went back ends
    // the wait rather than stretching it to a whole day.
    bool expired = now >= start + RetryWindowTicks || now < start;
    // Nothing is stored yet: a stop ends the wait at once.
    if (code != DosLockViolation || expired || console::BreakPending()) break;
    // A screen given back by fg is drawn again while the wait goes on.
    console::Refresh();
    // The holder needs the processor to finish and let go.
    DelayMs(PauseBetweenAttemptsMs);
  }
  // Left behind, the semaphore would ask every later holder to let go for
  // a waiter that is gone. The holder may have removed it already.
  if (!createdSemaphore.empty()) FileDelete(createdSemaphore);
  if (code == DosLockViolation) console::ActOnStop();
  BaseState(base).locked = code == DosOk;
  if (code == DosLockViolation) return LockOutcome::Busy;
  return BaseState(base).locked ? LockOutcome::Held : LockOutcome::NoLocking;
}

void UnlockMessageBase(MessageBase& base) {
  if (!BaseState(base).locked) return;
  FileUnlockBoth(BaseState(base).infoFile, LockOffset, BaseState(base).lockHalves);
  BaseState(base).locked = false;
}

LockOutcome MessageBase::TakeLock() {
  return LockMessageBase(*this);
}

void MessageBase::GiveBackLock() {
  UndoPendingStore(*this);
  UnlockMessageBase(*this);
}
