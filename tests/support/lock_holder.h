// Another process that holds a base's lock byte, as a BBS or a tosser would.
#pragma once

#include <sys/types.h>

#include <string>

class LockHolder {
 public:
  // Takes the byte and keeps it; with a semaphore path, lets go of it
  // releaseDelayMs after that file appears.
  explicit LockHolder(const std::string& infoPath, const std::string& semaphorePath = "",
                      int releaseDelayMs = 0);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool Holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

// Whether a second process can take the byte right now.
bool OtherProcessCanLock(const std::string& infoPath);
