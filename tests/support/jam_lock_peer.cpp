#include "support/jam_lock_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The classic, process-owned kind: what the JAM writers of other programs
// take, and what this program's own lock must keep out and be kept out by.
int LockByte(int fd, long offset, bool lock) {
  struct flock fl {};
  fl.l_type = lock ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  return fcntl(fd, F_SETLK, &fl);
}

}  // namespace

JamLockPeer::JamLockPeer(const std::string& jhrPath, int releaseAfterMs) {
  int ready[2];
  if (pipe(ready) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    const int fd = open(jhrPath.c_str(), O_RDWR);
    const char state = fd >= 0 && LockByte(fd, 0, true) == 0 ? 'L' : 'E';
    if (write(ready[1], &state, 1) != 1 || state != 'L') _exit(2);
    if (releaseAfterMs >= 0) {
      usleep(static_cast<useconds_t>(releaseAfterMs) * 1000);
      LockByte(fd, 0, false);
    }
    for (;;) pause();
  }
  close(ready[1]);
  char state = 0;
  holding_ = pid_ > 0 && read(ready[0], &state, 1) == 1 && state == 'L';
  close(ready[0]);
}

JamLockPeer::~JamLockPeer() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool OtherProcessCanLockByte(const std::string& path, long offset) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(path.c_str(), O_RDWR);
    _exit(fd >= 0 && LockByte(fd, offset, true) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
