// The base's lock: one byte at offset 407 of MsgInfo.Bbs (fcntl) and the
// whole of that file (flock), and the semaphore file that asks the holder
// to let go.
#pragma once

inline constexpr const char* SemaphoreName = "MbUnLock.Now";
inline constexpr long LockOffset = 407;
inline constexpr unsigned RetryWindowTicks = 273;

class MessageBase;

// Takes the lock, waiting up to the retry window while another process
// holds either half. False: it stayed held by another. True without
// base.locked: this file system cannot lock, and the caller writes without
// it. A stop request ends the wait (RunEnd, 255). A semaphore this call
// created is removed before it returns or ends the run.
bool LockMessageBase(MessageBase& base);
// Releases the lock if this run holds it.
void UnlockMessageBase(MessageBase& base);

// The lock as a scope: taken on construction, released on the way out,
// after a half-stored message has been taken back.
class BaseLock {
 public:
  explicit BaseLock(MessageBase& base) : base_(base), granted_(LockMessageBase(base)) {}
  ~BaseLock();
  BaseLock(const BaseLock&) = delete;
  BaseLock& operator=(const BaseLock&) = delete;
  bool Granted() const { return granted_; }

 private:
  MessageBase& base_;
  bool granted_;
};
