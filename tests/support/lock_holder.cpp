#include "support/lock_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/hudson/lock.h"

namespace {

int ByteLock(int fd, bool lock, bool wait) {
  struct flock fl {};
  fl.l_type = lock ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = LockOffset;
  fl.l_len = 1;
  int r = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  if (r != 0 && errno == EINVAL) r = fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl);
  return r;
}

int FileLock(int fd, bool lock, bool wait) {
  return flock(fd, lock ? (LOCK_EX | (wait ? 0 : LOCK_NB)) : LOCK_UN);
}

}  // namespace

const char* LockKindName(LockKind kind) {
  switch (kind) {
    case LockKind::Byte:
      return "the fcntl lock on byte 407";
    case LockKind::File:
      return "flock on the whole file";
    case LockKind::Both:
      return "both";
  }
  return "?";
}

int LockFd(int fd, LockKind kind, bool lock, bool wait) {
  if (kind != LockKind::File && ByteLock(fd, lock, wait) != 0) return -1;
  if (kind != LockKind::Byte && FileLock(fd, lock, wait) != 0) {
    if (kind == LockKind::Both && lock) ByteLock(fd, false, false);
    return -1;
  }
  return 0;
}

LockHolder::LockHolder(const std::string& infoPath, const std::string& semaphorePath,
                       int releaseDelayMs, LockKind kind) {
  int ready[2];
  if (pipe(ready) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    int fd = open(infoPath.c_str(), O_RDWR);
    char state = (fd >= 0 && LockFd(fd, kind, true) == 0) ? 'L' : 'E';
    if (write(ready[1], &state, 1) != 1 || state != 'L') _exit(2);
    if (!semaphorePath.empty()) {
      while (access(semaphorePath.c_str(), F_OK) != 0) usleep(1000);
      usleep(static_cast<useconds_t>(releaseDelayMs) * 1000);
      LockFd(fd, kind, false);
    }
    for (;;) pause();
  }
  close(ready[1]);
  char state = 0;
  holding_ = pid_ > 0 && read(ready[0], &state, 1) == 1 && state == 'L';
  close(ready[0]);
}

LockHolder::~LockHolder() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool OtherProcessCanLock(const std::string& infoPath, LockKind kind) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(infoPath.c_str(), O_RDWR);
    _exit(fd >= 0 && LockFd(fd, kind, true) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
