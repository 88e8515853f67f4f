#include "base/jam/jam_lock.h"

#include "platform/clock.h"
#include "platform/console.h"

namespace {

constexpr int PauseBetweenAttemptsMs = 10;

}  // namespace

LockOutcome LockJamArea(File& jhr, bool& locked) {
  if (locked) return LockOutcome::Held;
  const std::uint64_t start = GetTicks();
  int code;
  for (;;) {
    code = FileLockByte(jhr, JamLockOffset);
    const std::uint64_t now = GetTicks();
    // The counter starts again at midnight: a clock that went back ends
    // the wait rather than stretching it to a whole day.
    const bool expired = now >= start + JamRetryWindowTicks || now < start;
    // Nothing is stored yet: a stop ends the wait at once.
    if (code != DosLockViolation || expired || console::BreakPending()) break;
    // A screen given back by fg is drawn again while the wait goes on.
    console::Refresh();
    // The holder (a tosser in the middle of a packet) needs the processor
    // to finish and let go.
    DelayMs(PauseBetweenAttemptsMs);
  }
  if (code == DosLockViolation) console::ActOnStop();
  locked = code == DosOk;
  if (code == DosLockViolation) return LockOutcome::Busy;
  return locked ? LockOutcome::Held : LockOutcome::NoLocking;
}

void UnlockJamArea(File& jhr, bool& locked) {
  if (!locked) return;
  FileUnlockByte(jhr, JamLockOffset);
  locked = false;
}
