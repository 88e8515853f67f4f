// The base's lock: one byte at offset 407 of MsgInfo.Bbs (fcntl) and the
// whole of that file (flock), and the semaphore file that asks the holder
// to let go.
#pragma once

#include "base/base_interface.h"
#include "base/hudson/names.h"

inline constexpr long LockOffset = 407;
inline constexpr unsigned RetryWindowTicks = 273;

class MessageBase;

// Takes the lock, waiting up to the retry window while another process
// holds either half. A stop request ends the wait (RunEnd, 255). A
// semaphore this call created is removed before it returns or ends the
// run. The run takes it through BaseLock (base_interface.h); tests call
// these two directly.
[[nodiscard]] LockOutcome LockMessageBase(MessageBase& base);
// Releases the lock if this run holds it.
void UnlockMessageBase(MessageBase& base);
