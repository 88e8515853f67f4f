// Another program at a JAM area's lock, as tossers and BBSes take it: a
// classic fcntl write lock on byte 0 of the area's .jhr.
#pragma once

#include <sys/types.h>

#include <string>

class JamLockPeer {
 public:
  // Takes the lock and keeps it; with releaseAfterMs >= 0 lets go that
  // long after it was taken.
  explicit JamLockPeer(const std::string& jhrPath, int releaseAfterMs = -1);
  ~JamLockPeer();
  JamLockPeer(const JamLockPeer&) = delete;
  JamLockPeer& operator=(const JamLockPeer&) = delete;
  bool Holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

// Whether another process can take the lock on byte offset of the file
// right now (it gives it back at once).
bool OtherProcessCanLockByte(const std::string& path, long offset = 0);
