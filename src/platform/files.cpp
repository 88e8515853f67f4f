#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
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
int OpCounts[static_cast<int>(FileOp::Truncate) + 1] = {};

// The errno a planned fault gives this call, or 0.
int PlannedFault(FileOp op, const std::string& path) {
  ++OpCounts[static_cast<int>(op)];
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

int OpenWith(FileRec& f, const std::string& path, int flags, FileOp op) {
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  f.path = path;
  if (int e = PlannedFault(op, path)) return DosErrorFromErrno(e, op);
  // Not blocking while it opens: a FIFO or a device in place of a file
  // would otherwise hang an unattended run in the open or the first read.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    int e = errno;
    if (e == ENOENT && ParentMissing(path)) return DosPathNotFound;
    return DosErrorFromErrno(e, op);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return DosAccessDenied;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  f.fd = fd;
  return DosOk;
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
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

FileRec::FileRec(FileRec&& other) noexcept : fd(other.fd), path(std::move(other.path)) {
  other.fd = -1;
}

FileRec& FileRec::operator=(FileRec&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = other.fd;
    path = std::move(other.path);
    other.fd = -1;
  }
  return *this;
}

FileRec::~FileRec() {
  if (fd >= 0) ::close(fd);
}

int FileOpenRW(FileRec& f, const std::string& path) {
  return OpenWith(f, path, O_RDWR, FileOp::Open);
}

int FileOpenRead(FileRec& f, const std::string& path) {
  return OpenWith(f, path, O_RDONLY, FileOp::Open);
}

int FileCreate(FileRec& f, const std::string& path) {
  return OpenWith(f, path, O_RDWR | O_CREAT | O_TRUNC, FileOp::Create);
}

int FileCreateNew(FileRec& f, const std::string& path) {
  return OpenWith(f, path, O_RDWR | O_CREAT | O_EXCL, FileOp::Create);
}

int FileOpenOrCreate(FileRec& f, const std::string& path) {
  return OpenWith(f, path, O_RDWR | O_CREAT, FileOp::Create);
}

namespace {
// Reads until n bytes arrived or the file ended; offset -1 reads at the
// current position.
int ReadFully(FileRec& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (int e = PlannedFault(FileOp::Read, f.path)) return DosErrorFromErrno(e, FileOp::Read);
  if (f.fd < 0) return DosBadHandle;
  char* p = static_cast<char*>(buf);
  while (got < n) {
    ssize_t r = offset < 0 ? ::read(f.fd, p + got, n - got)
                           : ::pread(f.fd, p + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, FileOp::Read);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return DosOk;
}
}  // namespace

int FileRead(FileRec& f, void* buf, std::size_t n, std::size_t& got) {
  return ReadFully(f, -1, buf, n, got);
}

int FileReadAt(FileRec& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) {
  if (offset < 0) {
    got = 0;
    return RtDiskRead;
  }
  return ReadFully(f, offset, buf, n, got);
}

int FileWrite(FileRec& f, const void* buf, std::size_t n) {
  if (int e = PlannedFault(FileOp::Write, f.path)) return DosErrorFromErrno(e, FileOp::Write);
  if (f.fd < 0) return DosBadHandle;
  const char* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::write(f.fd, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, FileOp::Write);
    }
    if (r == 0) return RtDiskWrite;
    done += static_cast<std::size_t>(r);
  }
  return DosOk;
}

int FileWriteAt(FileRec& f, std::int64_t offset, const void* buf, std::size_t n) {
  if (int e = FileSeek(f, offset)) return e;
  return FileWrite(f, buf, n);
}

int FileSeek(FileRec& f, std::int64_t pos) {
  if (int e = PlannedFault(FileOp::Seek, f.path)) return DosErrorFromErrno(e, FileOp::Seek);
  if (f.fd < 0) return DosBadHandle;
  if (pos < 0 || ::lseek(f.fd, static_cast<off_t>(pos), SEEK_SET) < 0) return RtDiskRead;
  return DosOk;
}

int FileSize(FileRec& f, std::int64_t& size) {
  if (int e = PlannedFault(FileOp::Size, f.path)) return DosErrorFromErrno(e, FileOp::Size);
  if (f.fd < 0) return DosBadHandle;
  struct stat st {};
  if (fstat(f.fd, &st) != 0) return DosErrorFromErrno(errno, FileOp::Size);
  size = st.st_size;
  return DosOk;
}

int FileSync(FileRec& f) {
  if (int e = PlannedFault(FileOp::Sync, f.path)) return DosErrorFromErrno(e, FileOp::Sync);
  if (f.fd < 0) return DosBadHandle;
  if (fdatasync(f.fd) != 0 && errno != EINVAL && errno != EROFS)
    return DosErrorFromErrno(errno, FileOp::Sync);
  return DosOk;
}

int FileTruncate(FileRec& f, std::int64_t size) {
  if (int e = PlannedFault(FileOp::Truncate, f.path)) return DosErrorFromErrno(e, FileOp::Write);
  if (f.fd < 0) return DosBadHandle;
  if (size < 0 || ::ftruncate(f.fd, static_cast<off_t>(size)) != 0)
    return DosErrorFromErrno(errno, FileOp::Write);
  return DosOk;
}

int FileClose(FileRec& f) {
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
int LockCall(FileRec& f, std::int64_t offset, short type) {
  if (int e = PlannedFault(FileOp::Lock, f.path)) {
    return (e == EAGAIN || e == EACCES) ? DosLockViolation : 1;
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
  return 1;  // this file system cannot lock
}
}  // namespace

int FileLockByte(FileRec& f, std::int64_t offset) {
  return LockCall(f, offset, F_WRLCK);
}

int FileUnlockByte(FileRec& f, std::int64_t offset) {
  return LockCall(f, offset, F_UNLCK);
}

std::vector<std::string> DirectoryListing(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
  }
  return names;
}

NameLookup FindInListing(const std::vector<std::string>& listing, const std::string& dir,
                         const std::string& name, std::string& path, std::string& other) {
  path = dir + name;
  other.clear();
  std::string wanted = LowerAscii(name);
  std::vector<std::string> matches;
  bool exact = false;
  for (const std::string& entry : listing) {
    if (LowerAscii(entry) != wanted) continue;
    if (entry == name) exact = true;
    matches.push_back(entry);
  }
  if (matches.empty()) return NameLookup::Missing;
  if (exact) return NameLookup::Found;
  if (matches.size() == 1) {
    path = dir + matches[0];
    return NameLookup::Found;
  }
  path = dir + matches[0];
  other = dir + matches[1];
  return NameLookup::Ambiguous;
}

NameLookup FindFileCaseless(const std::string& dir, const std::string& name, std::string& path,
                            std::string& other) {
  return FindInListing(DirectoryListing(dir), dir, name, path, other);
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

void ResetFileState() {
  Faults.clear();
  for (int& c : OpCounts) c = 0;
}
