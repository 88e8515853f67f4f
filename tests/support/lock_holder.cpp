#include "support/lock_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "msgbase/lock.h"

namespace {
int LockByte(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = LockOffset;
  fl.l_len = 1;
  int r = fcntl(fd, F_OFD_SETLK, &fl);
  if (r != 0 && errno == EINVAL) r = fcntl(fd, F_SETLK, &fl);
  return r;
}
}  // namespace

LockHolder::LockHolder(const std::string& infoPath, const std::string& semaphorePath,
                       int releaseDelayMs) {
  int ready[2];
  if (pipe(ready) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    int fd = open(infoPath.c_str(), O_RDWR);
    char state = (fd >= 0 && LockByte(fd, F_WRLCK) == 0) ? 'L' : 'E';
    if (write(ready[1], &state, 1) != 1 || state != 'L') _exit(2);
    if (!semaphorePath.empty()) {
      while (access(semaphorePath.c_str(), F_OK) != 0) usleep(1000);
      usleep(static_cast<useconds_t>(releaseDelayMs) * 1000);
      LockByte(fd, F_UNLCK);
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

bool OtherProcessCanLock(const std::string& infoPath) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(infoPath.c_str(), O_RDWR);
    _exit(fd >= 0 && LockByte(fd, F_WRLCK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
