// Another process that holds a base's lock, as a BBS or a tosser would:
// the fcntl lock on byte 407 of MsgInfo.Bbs, flock on the whole file (the
// habit of programs built on a widely used Pascal library), or both.
#pragma once

#include <sys/types.h>

#include <string>

enum class LockKind { Byte, File, Both };
const char* LockKindName(LockKind kind);

class LockHolder {
 public:
  // Takes the lock and keeps it; with a semaphore path, lets go of it
  // releaseDelayMs after that file appears.
  explicit LockHolder(const std::string& infoPath, const std::string& semaphorePath = "",
                      int releaseDelayMs = 0, LockKind kind = LockKind::Byte);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool Holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

// Whether a second process can take the lock of that kind right now (and
// gives it back at once).
bool OtherProcessCanLock(const std::string& infoPath, LockKind kind = LockKind::Both);

// Takes or releases one kind on fd, without waiting or, with wait, until
// it is granted: 0, or -1 with errno.
int LockFd(int fd, LockKind kind, bool lock, bool wait = false);
