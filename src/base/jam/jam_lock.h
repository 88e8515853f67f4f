// The lock of a JAM area: the fcntl write lock on the first byte of its
// .jhr, which the area's other writers (tossers, BBSes, editors) take
// before they change it. No semaphore asks the holder to let go, and no
// second lock family is taken: JAM writers know neither.
#pragma once

#include <cstdint>

#include "base/base_interface.h"
#include "platform/files.h"

inline constexpr std::int64_t JamLockOffset = 0;
// As long as a Hudson base's lock is waited for: about 15 seconds.
inline constexpr unsigned JamRetryWindowTicks = 273;

// Takes the lock on jhr (open for writing), trying again through the
// retry window while another process holds it; locked tells whether this
// run holds it now. A stop request ends the wait at once (RunEnd, 255).
[[nodiscard]] LockOutcome LockJamArea(File& jhr, bool& locked);
// Releases the lock when this run holds it.
void UnlockJamArea(File& jhr, bool& locked);
