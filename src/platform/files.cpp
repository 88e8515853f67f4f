#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

struct FaultPlan {
  FileOp op;
  int nth;
  int err;
  std::string pathPart;
  int seen = 0;
};

std::vector<FaultPlan> Faults;
int OpCounts[FileOpKinds] = {};
long CallCount = 0;
long CrashAt = 0;   // 0: no crash planned
long SignalAt = 0;  // 0: no signal planned
int SignalNumber = 0;
bool Tracing = false;
std::vector<FileCallRec> Trace;

struct PlannedAction {
  FileOp op;
  std::string pathPart;
  std::function<void()> action;
};
std::vector<PlannedAction> Actions;

// Counts the call and carries out what is planned for it.
void CountCall(FileOp op, const std::string& path) {
  ++OpCounts[static_cast<int>(op)];
  ++CallCount;
  if (Tracing) Trace.push_back(FileCallRec{op, path});
  if (CallCount == SignalAt) ::kill(::getpid(), SignalNumber);
  if (CallCount == CrashAt) {
    ::kill(::getpid(), SIGKILL);
    ::_exit(128 + SIGKILL);  // not reached: SIGKILL cannot be caught
  }
}

// The errno a planned fault gives this call, or 0.
int PlannedFault(FileOp op, const std::string& path) {
  CountCall(op, path);
  for (auto a = Actions.begin(); a != Actions.end(); ++a) {
    if (a->op != op || path.find(a->pathPart) == std::string::npos) continue;
    const std::function<void()> action = std::move(a->action);
    Actions.erase(a);
    action();
    break;
  }
  for (FaultPlan& f : Faults) {
    if (f.op != op) continue;
    if (!f.pathPart.empty() && path.find(f.pathPart) == std::string::npos) continue;
    ++f.seen;
    if (f.nth == 0 || f.seen == f.nth) return f.err;
  }
  return 0;
}

bool ParentMissing(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  struct stat st {};
  return stat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

int OpenWith(File& f, const std::string& path, int flags, FileOp op) {
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  f.path = path;
  f.openError = 0;
  if (int e = PlannedFault(op, path)) {
    f.openError = e;
    return DosErrorFromErrno(e, op);
  }
  // Not blocking while it opens: a FIFO or a device in place of a file
  // would otherwise hang an unattended run in the open or the first read.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    int e = errno;
    f.openError = e;
    if (e == ENOENT && ParentMissing(path)) return DosPathNotFound;
    return DosErrorFromErrno(e, op);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    f.openError = S_ISDIR(st.st_mode) ? EISDIR : NotARegularFile;
    ::close(fd);
    return DosAccessDenied;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  f.fd = fd;
  return DosOk;
}

}  // namespace

int DosErrorFromErrno(int err, FileOp op) {
  switch (err) {
    case ENOENT:
      return DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosPathNotFound;
    case EMFILE:
    case ENFILE:
      return DosTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
      return DosAccessDenied;
    case EBADF:
      return DosBadHandle;
    case EROFS:
      return RtWriteProtected;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return RtNotReady;
    default:
      break;
  }
  switch (op) {
    case FileOp::Read:
      return RtDiskRead;
    case FileOp::Write:
    case FileOp::Sync:
      return RtDiskWrite;
    default:
      return (err == ENOSPC || err == EFBIG) ? RtDiskWrite : RtHardware;
  }
}

const char* DosErrorText(int code) {
  switch (code) {
    case DosFileNotFound:
      return "file not found";
    case DosPathNotFound:
      return "path not found";
    case DosTooManyFiles:
      return "too many open files";
    case DosAccessDenied:
      return "file access denied";
    case DosBadHandle:
      return "invalid file handle";
    case DosLockViolation:
      return "lock violation";
    case RtDiskRead:
      return "disk read error";
    case RtDiskWrite:
      return "disk write error";
    case 103:
      return "file not open";
    case RtBadNumber:
      return "invalid numeric format";
    case RtWriteProtected:
      return "disk is write-protected";
    case RtNotReady:
      return "drive not ready";
    case RtHardware:
      return "hardware failure";
    case RtOutOfMemory:
      return "out of memory";
    default:
      return "input/output error";
  }
}

std::string SystemErrorText(int err) {
  if (err == NotARegularFile) return "not a regular file";
  // The program never sets LC_MESSAGES, so these are the C library's
  // English words, whatever the user's locale.
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

File::File(File&& other) noexcept
    : fd(other.fd), path(std::move(other.path)), openError(other.openError) {
  other.fd = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = other.fd;
    path = std::move(other.path);
    openError = other.openError;
    other.fd = -1;
  }
  return *this;
}

File::~File() {
  if (fd >= 0) ::close(fd);
}

int FileOpenRW(File& f, const std::string& path) {
  return OpenWith(f, path, O_RDWR, FileOp::Open);
}

int FileOpenRead(File& f, const std::string& path) {
  return OpenWith(f, path, O_RDONLY, FileOp::Open);
}

int FileOpenReadNoLink(File& f, const std::string& path, bool& isLink) {
  const int code = OpenWith(f, path, O_RDONLY | O_NOFOLLOW, FileOp::Open);
  isLink = f.openError == ELOOP;
  return code;
}

int FileCreate(File& f, const std::string& path) {
  return OpenWith(f, path, O_RDWR | O_CREAT | O_TRUNC, FileOp::Create);
}

int FileCreateNew(File& f, const std::string& path) {
  return OpenWith(f, path, O_RDWR | O_CREAT | O_EXCL, FileOp::Create);
}

int FileOpenOrCreate(File& f, const std::string& path) {
  return OpenWith(f, path, O_RDWR | O_CREAT, FileOp::Create);
}

int FileOpenOrCreateNoLink(File& f, const std::string& path, bool& isLink) {
  const int code = OpenWith(f, path, O_RDWR | O_CREAT | O_NOFOLLOW, FileOp::Create);
  // Told by the open itself: a look at the name afterwards may find
  // another file there already.
  isLink = f.openError == ELOOP;
  return code;
}

int FileOpenEmpty(File& f, const std::string& path) {
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  f.path = path;
  if (int e = PlannedFault(FileOp::Open, path)) return DosErrorFromErrno(e, FileOp::Open);
  // A file of its own in memory: every read and size of the base works on
  // it as on an empty file, and nothing appears in the directory.
  const int fd = memfd_create("mbtally-empty", MFD_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno, FileOp::Open);
  f.fd = fd;
  return DosOk;
}

bool IsSymbolicLink(const std::string& path) {
  if (PlannedFault(FileOp::Stat, path) != 0) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {
// Reads until n bytes arrived or the file ended; offset -1 reads at the
// current position.
int ReadFully(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (int e = PlannedFault(FileOp::Read, f.path)) return DosErrorFromErrno(e, FileOp::Read);
  if (f.fd < 0) return DosBadHandle;
  char* p = static_cast<char*>(buf);
  while (got < n) {
    ssize_t r = offset < 0 ? ::read(f.fd, p + got, n - got)
                           : ::pread(f.fd, p + got, n - got,
                                     static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, FileOp::Read);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return DosOk;
}

// Writes all n bytes, going on after a short write; offset -1 writes at the
// current position. A write that takes nothing is a full disk.
int WriteFully(File& f, std::int64_t offset, const void* buf, std::size_t n) {
  const char* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = offset < 0 ? ::write(f.fd, p + done, n - done)
                           : ::pwrite(f.fd, p + done, n - done,
                                      static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, FileOp::Write);
    }
    if (r == 0) return RtDiskWrite;
    done += static_cast<std::size_t>(r);
  }
  return DosOk;
}
}  // namespace

int FileRead(File& f, void* buf, std::size_t n, std::size_t& got) {
  return ReadFully(f, -1, buf, n, got);
}

int FileReadAt(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) {
  if (offset < 0) {
    got = 0;
    return RtDiskRead;
  }
  return ReadFully(f, offset, buf, n, got);
}

int FileWrite(File& f, const void* buf, std::size_t n) {
  if (int e = PlannedFault(FileOp::Write, f.path)) return DosErrorFromErrno(e, FileOp::Write);
  if (f.fd < 0) return DosBadHandle;
  return WriteFully(f, -1, buf, n);
}

int FileWriteAt(File& f, std::int64_t offset, const void* buf, std::size_t n) {
  if (int e = PlannedFault(FileOp::Write, f.path)) return DosErrorFromErrno(e, FileOp::Write);
  if (f.fd < 0) return DosBadHandle;
  if (offset < 0) return RtDiskWrite;
  return WriteFully(f, offset, buf, n);
}

int FileSeek(File& f, std::int64_t pos) {
  if (int e = PlannedFault(FileOp::Seek, f.path)) return DosErrorFromErrno(e, FileOp::Seek);
  if (f.fd < 0) return DosBadHandle;
  if (pos < 0 || ::lseek(f.fd, static_cast<off_t>(pos), SEEK_SET) < 0) return RtDiskRead;
  return DosOk;
}

int FileSize(File& f, std::int64_t& size) {
  if (int e = PlannedFault(FileOp::Size, f.path)) return DosErrorFromErrno(e, FileOp::Size);
  if (f.fd < 0) return DosBadHandle;
  struct stat st {};
  if (fstat(f.fd, &st) != 0) return DosErrorFromErrno(errno, FileOp::Size);
  size = st.st_size;
  return DosOk;
}

int FileSync(File& f) {
  if (int e = PlannedFault(FileOp::Sync, f.path)) return DosErrorFromErrno(e, FileOp::Sync);
  if (f.fd < 0) return DosBadHandle;
  if (fdatasync(f.fd) != 0 && errno != EINVAL && errno != EROFS)
    return DosErrorFromErrno(errno, FileOp::Sync);
  return DosOk;
}

int FileTruncate(File& f, std::int64_t size) {
  if (int e = PlannedFault(FileOp::Truncate, f.path)) return DosErrorFromErrno(e, FileOp::Write);
  if (f.fd < 0) return DosBadHandle;
  if (size < 0 || ::ftruncate(f.fd, static_cast<off_t>(size)) != 0)
    return DosErrorFromErrno(errno, FileOp::Write);
  return DosOk;
}

int FileClose(File& f) {
  int fd = f.fd;
  f.fd = -1;
  if (fd < 0) return DosBadHandle;
  int planned = PlannedFault(FileOp::Close, f.path);
  if (::close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno, FileOp::Close);
  return planned ? DosErrorFromErrno(planned, FileOp::Close) : DosOk;
}

int FileDelete(const std::string& path) {
  if (int e = PlannedFault(FileOp::Delete, path)) return DosErrorFromErrno(e, FileOp::Delete);
  if (::unlink(path.c_str()) != 0) {
    int e = errno;
    if (e == ENOENT && ParentMissing(path)) return DosPathNotFound;
    return DosErrorFromErrno(e, FileOp::Delete);
  }
  return DosOk;
}

namespace {
constexpr int NoSuchLock = 1;  // this file system does not offer the kind

int ByteLockCall(File& f, std::int64_t offset, short type) {
  if (int e = PlannedFault(FileOp::Lock, f.path)) {
    return (e == EAGAIN || e == EACCES) ? DosLockViolation : NoSuchLock;
  }
  if (f.fd < 0) return DosBadHandle;
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = 1;
  fl.l_pid = 0;
  int r = -1;
#ifdef F_OFD_SETLK
  // Owned by the open file description, as flock is: where flock is
  // emulated with byte-range locks (NFS) the two halves then have one
  // owner and do not lock each other out. Classic locks are the process's
  // and would.
  r = fcntl(f.fd, F_OFD_SETLK, &fl);
  if (r != 0 && errno == EINVAL) {
    fl.l_pid = 0;
    r = fcntl(f.fd, F_SETLK, &fl);
  }
#else
  r = fcntl(f.fd, F_SETLK, &fl);
#endif
  if (r == 0) return DosOk;
  if (errno == EAGAIN || errno == EACCES) return DosLockViolation;
  return NoSuchLock;
}

int FileLockCall(File& f, int operation) {
  if (int e = PlannedFault(FileOp::Flock, f.path)) {
    return (e == EWOULDBLOCK || e == EAGAIN) ? DosLockViolation : NoSuchLock;
  }
  if (f.fd < 0) return DosBadHandle;
  int r;
  do {
    r = ::flock(f.fd, operation);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return DosOk;
  if (errno == EWOULDBLOCK) return DosLockViolation;
  return NoSuchLock;  // ENOLCK, EINVAL, EOPNOTSUPP: no flock here
}
}  // namespace

int FileLockBoth(File& f, std::int64_t offset, LockHalves& held) {
  held = LockHalves{};
  const int byte = ByteLockCall(f, offset, F_WRLCK);
  if (byte == DosLockViolation || byte == DosBadHandle) return byte;
  held.byteLock = byte == DosOk;
  const int file = FileLockCall(f, LOCK_EX | LOCK_NB);
  if (file == DosLockViolation) {
    // Holding one half would keep out the other family's writers while
    // this run cannot write: give it back for the next attempt.
    FileUnlockBoth(f, offset, held);
    return DosLockViolation;
  }
  held.fileLock = file == DosOk;
  return held.byteLock || held.fileLock ? DosOk : NoSuchLock;
}

void FileUnlockBoth(File& f, std::int64_t offset, LockHalves& held) {
  if (held.fileLock) FileLockCall(f, LOCK_UN);
  if (held.byteLock) ByteLockCall(f, offset, F_UNLCK);
  held = LockHalves{};
}

bool SameFile(const std::string& a, const std::string& b) {
  if (PlannedFault(FileOp::Stat, a) != 0) return false;
  struct stat sa {
  }, sb{};
  if (::stat(a.empty() ? "." : a.c_str(), &sa) != 0) return false;
  if (::stat(b.empty() ? "." : b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool SameFile(const File& f, const std::string& path) {
  if (PlannedFault(FileOp::Stat, f.path) != 0 || f.fd < 0) return false;
  struct stat sa {
  }, sb{};
  if (::fstat(f.fd, &sa) != 0 || ::stat(path.empty() ? "." : path.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool DirAllowsCreating(const std::string& dir, std::string* reason) {
  int err = PlannedFault(FileOp::Stat, dir);
  const char* path = dir.empty() ? "." : dir.c_str();
  struct stat st {};
  if (err == 0 && ::stat(path, &st) != 0) err = errno;
  if (err == 0 && !S_ISDIR(st.st_mode)) err = ENOTDIR;
  // The effective ids decide, as they do for a create.
  if (err == 0 && ::faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS) != 0) err = errno;
  if (err != 0 && reason) *reason = SystemErrorText(err);
  return err == 0;
}

bool SameFile(const File& a, const File& b) {
  if (PlannedFault(FileOp::Stat, a.path) != 0 || a.fd < 0 || b.fd < 0) return false;
  struct stat sa {
  }, sb{};
  if (::fstat(a.fd, &sa) != 0 || ::fstat(b.fd, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool ListDirectory(const std::string& dir, std::vector<std::string>& names, std::string* reason) {
  names.clear();
  CountCall(FileOp::Stat, dir);
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    if (reason) *reason = SystemErrorText(errno);
    return false;
  }
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  return true;
}

std::vector<std::string> DirectoryListing(const std::string& dir) {
  std::vector<std::string> names;
  ListDirectory(dir, names);
  return names;
}

void InjectFileFault(FileOp op, int nth, int err, const std::string& pathPart) {
  Faults.push_back(FaultPlan{op, nth, err, pathPart});
}

void ClearFileFaults() {
  Faults.clear();
}

int FileOpCount(FileOp op) {
  return OpCounts[static_cast<int>(op)];
}

long FileCallCount() {
  return CallCount;
}

void TraceFileCalls(bool on) {
  Tracing = on;
}

const std::vector<FileCallRec>& FileCallTrace() {
  return Trace;
}

void PlanCrashAtFileCall(long k) {
  CrashAt = k;
}

void PlanSignalAtFileCall(long k, int sig) {
  SignalAt = k;
  SignalNumber = sig;
}

void PlanActionAtFileCall(FileOp op, const std::string& pathPart, std::function<void()> action) {
  Actions.push_back(PlannedAction{op, pathPart, std::move(action)});
}

void ResetFileState() {
  Faults.clear();
  Actions.clear();
  for (int& c : OpCounts) c = 0;
  CallCount = 0;
  Trace.clear();
  CrashAt = 0;
  SignalAt = 0;
  SignalNumber = 0;
}
