// The base's lock: one byte at offset 407 of MsgInfo.Bbs, and the
// semaphore file that asks its holder to let go.
#pragma once

inline constexpr const char* SemaphoreName = "MbUnLock.Now";
inline constexpr long LockOffset = 407;
inline constexpr unsigned RetryWindowTicks = 273;

bool LockMessageBase();
void UnlockMessageBase();
