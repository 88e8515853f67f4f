// The file layer on the operating system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/files.h"

FileOp OpOfOpen(OpenMode mode) {
  switch (mode) {
    case OpenMode::Read:
    case OpenMode::ReadNoLink:
    case OpenMode::Empty:
      return FileOp::Open;
    case OpenMode::CreateNew:
    case OpenMode::OpenOrCreate:
    case OpenMode::OpenOrCreateNoLink:
      return FileOp::Create;
  }
  return FileOp::Open;
}

File::File(File&& other) noexcept
    : path(std::move(other.path)),
      openError(other.openError),
      identityKnown(other.identityKnown),
      device(other.device),
      inode(other.inode),
      sizeAtOpen(other.sizeAtOpen),
      handle_(other.handle_),
      owner_(other.owner_) {
  other.handle_ = -1;
  other.owner_ = nullptr;
  other.identityKnown = false;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (owner_ != nullptr && handle_ >= 0) owner_->Release(*this);
    handle_ = other.handle_;
    owner_ = other.owner_;
    path = std::move(other.path);
    openError = other.openError;
    identityKnown = other.identityKnown;
    device = other.device;
    inode = other.inode;
    sizeAtOpen = other.sizeAtOpen;
    other.handle_ = -1;
    other.owner_ = nullptr;
    other.identityKnown = false;
  }
  return *this;
}

File::~File() {
  if (owner_ != nullptr && handle_ >= 0) owner_->Release(*this);
}

namespace {

bool ParentMissing(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  struct stat st {};
  return stat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

int FlagsOf(OpenMode mode) {
  switch (mode) {
    case OpenMode::Read:
    case OpenMode::Empty:
      return O_RDONLY;
    case OpenMode::ReadNoLink:
      return O_RDONLY | O_NOFOLLOW;
    case OpenMode::CreateNew:
      return O_RDWR | O_CREAT | O_EXCL;
    case OpenMode::OpenOrCreate:
      return O_RDWR | O_CREAT;
    case OpenMode::OpenOrCreateNoLink:
      return O_RDWR | O_CREAT | O_NOFOLLOW;
  }
  return O_RDONLY;
}

// A file of its own in memory: every read and size of the base works on it
// as on an empty file, and nothing appears in the directory.
int OpenEmpty(int& fd) {
  fd = memfd_create("mbtally-empty", MFD_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno, FileOp::Open);
  return DosOk;
}

// Reads until n bytes arrived or the file ended; offset -1 reads at the
// current position.
int ReadFully(int fd, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (fd < 0) return DosBadHandle;
  char* p = static_cast<char*>(buf);
  while (got < n) {
    ssize_t r = offset < 0 ? ::read(fd, p + got, n - got)
                           : ::pread(fd, p + got, n - got,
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
int WriteFully(int fd, std::int64_t offset, const void* buf, std::size_t n) {
  const char* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = offset < 0 ? ::write(fd, p + done, n - done)
                           : ::pwrite(fd, p + done, n - done,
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

bool SameIdentity(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An open file's device and inode: what its open found, or asked of the
// descriptor when the open did not look (a file that reads as empty).
bool StatOfOpen(const File& f, struct stat& st) {
  if (!f.identityKnown) return ::fstat(PosixDescriptorOf(f), &st) == 0;
  st.st_dev = static_cast<dev_t>(f.device);
  st.st_ino = static_cast<ino_t>(f.inode);
  return true;
}

const char* PathOrHere(const std::string& path) {
  return path.empty() ? "." : path.c_str();
}

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The kernel stamps files from a clock that runs up to a tick behind the
// one the program reads, and some file systems keep coarser times still:
// a change this near a look may leave a directory's times as they were.
constexpr std::int64_t ClockTickNs = 20'000'000;
// How long ago a directory's last change must lie for its times to tell a
// later change apart: a tick, and the two seconds of the coarsest times a
// file system keeps (FAT's).
constexpr std::int64_t SettledNs = 2'000'000'000 + ClockTickNs;

class Posix final : public FileSystem {
 public:
  int Open(File& f, const std::string& path, OpenMode mode) override {
    ReleaseHeld(f);
    f.path = path;
    f.identityKnown = false;
    f.sizeAtOpen = -1;
    if (mode == OpenMode::Empty) {
      int fd = -1;
      const int e = OpenEmpty(fd);
      if (e == DosOk) Adopt(f, fd);
      return e;
    }
    f.openError = 0;
    // Not blocking: a FIFO or a device in place of a file would otherwise
    // hang an unattended run in the open or the first read. Only a regular
    // file is kept, and the system ignores the flag for those, so the file
    // keeps the flags it was opened with and no fcntl is needed to clear it.
    const int flags = FlagsOf(mode) | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
      int e = errno;
      f.openError = e;
      if (e == ENOENT && ParentMissing(path)) return DosPathNotFound;
      return DosErrorFromErrno(e, OpOfOpen(mode));
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      f.openError = S_ISDIR(st.st_mode) ? EISDIR : NotARegularFile;
      ::close(fd);
      return DosAccessDenied;
    }
    Adopt(f, fd);
    f.identityKnown = true;
    f.device = static_cast<std::uint64_t>(st.st_dev);
    f.inode = static_cast<std::uint64_t>(st.st_ino);
    f.sizeAtOpen = static_cast<std::int64_t>(st.st_size);
    return DosOk;
  }

  int Read(File& f, void* buf, std::size_t n, std::size_t& got) override {
    return ReadFully(HandleOf(f), -1, buf, n, got);
  }

  int ReadAt(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) override {
    return ReadFully(HandleOf(f), offset, buf, n, got);
  }

  int Write(File& f, const void* buf, std::size_t n) override {
    if (HandleOf(f) < 0) return DosBadHandle;
    return WriteFully(HandleOf(f), -1, buf, n);
  }

  int WriteAt(File& f, std::int64_t offset, const void* buf, std::size_t n) override {
    if (HandleOf(f) < 0) return DosBadHandle;
    if (offset < 0) return RtDiskWrite;
    return WriteFully(HandleOf(f), offset, buf, n);
  }

  int Size(File& f, std::int64_t& size) override {
    if (HandleOf(f) < 0) return DosBadHandle;
    struct stat st {};
    if (fstat(HandleOf(f), &st) != 0) return DosErrorFromErrno(errno, FileOp::Size);
    size = st.st_size;
    return DosOk;
  }

  int Position(File& f, std::int64_t& offset) override {
    if (HandleOf(f) < 0) return DosBadHandle;
    const off_t at = ::lseek(HandleOf(f), 0, SEEK_CUR);
    if (at < 0) return DosErrorFromErrno(errno, FileOp::Size);
    offset = static_cast<std::int64_t>(at);
    return DosOk;
  }

  int Sync(File& f) override {
    if (HandleOf(f) < 0) return DosBadHandle;
    if (fdatasync(HandleOf(f)) != 0 && errno != EINVAL && errno != EROFS)
      return DosErrorFromErrno(errno, FileOp::Sync);
    return DosOk;
  }

  int Truncate(File& f, std::int64_t size) override {
    if (HandleOf(f) < 0) return DosBadHandle;
    if (size < 0 || ::ftruncate(HandleOf(f), static_cast<off_t>(size)) != 0)
      return DosErrorFromErrno(errno, FileOp::Write);
    return DosOk;
  }

  int Close(File& f) override {
    const int fd = HandleOf(f);
    Forget(f);
    f.identityKnown = false;
    if (fd < 0) return DosBadHandle;
    if (::close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno, FileOp::Close);
    return DosOk;
  }

  int Delete(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) {
      int e = errno;
      if (e == ENOENT && ParentMissing(path)) return DosPathNotFound;
      return DosErrorFromErrno(e, FileOp::Delete);
    }
    return DosOk;
  }

  int ByteLock(File& f, std::int64_t offset, bool lock) override {
    if (HandleOf(f) < 0) return DosBadHandle;
    struct flock fl {};
    fl.l_type = lock ? F_WRLCK : F_UNLCK;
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
    r = fcntl(HandleOf(f), F_OFD_SETLK, &fl);
    if (r != 0 && errno == EINVAL) {
      fl.l_pid = 0;
      r = fcntl(HandleOf(f), F_SETLK, &fl);
    }
#else
    r = fcntl(HandleOf(f), F_SETLK, &fl);
#endif
    if (r == 0) return DosOk;
    if (errno == EAGAIN || errno == EACCES) return DosLockViolation;
    return NoSuchLock;
  }

  int WholeFileLock(File& f, bool lock) override {
    if (HandleOf(f) < 0) return DosBadHandle;
    const int operation = lock ? LOCK_EX | LOCK_NB : LOCK_UN;
    int r;
    do {
      r = ::flock(HandleOf(f), operation);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return DosOk;
    if (errno == EWOULDBLOCK) return DosLockViolation;
    return NoSuchLock;  // ENOLCK, EINVAL, EOPNOTSUPP: no flock here
  }

  bool IsSymbolicLink(const std::string& path) override {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  bool SameFile(const std::string& a, const std::string& b) override {
    struct stat sa {
    }, sb{};
    if (::stat(PathOrHere(a), &sa) != 0 || ::stat(PathOrHere(b), &sb) != 0) return false;
    return SameIdentity(sa, sb);
  }

  bool SameFile(const File& f, const std::string& path) override {
    if (HandleOf(f) < 0) return false;
    struct stat sa {
    }, sb{};
    if (!StatOfOpen(f, sa) || ::stat(PathOrHere(path), &sb) != 0) return false;
    return SameIdentity(sa, sb);
  }

  bool SameFile(const File& a, const File& b) override {
    if (HandleOf(a) < 0 || HandleOf(b) < 0) return false;
    struct stat sa {
    }, sb{};
    if (!StatOfOpen(a, sa) || !StatOfOpen(b, sb)) return false;
    return SameIdentity(sa, sb);
  }

  IdentityLook IdentityOf(const std::string& path, FileId& id) override {
    struct stat st {};
    if (::stat(PathOrHere(path), &st) != 0) return IdentityLook::NotFound;
    id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return IdentityLook::Found;
  }

  bool DirAllowsCreating(const std::string& dir, std::string* reason) override {
    const char* path = PathOrHere(dir);
    int err = 0;
    struct stat st {};
    if (::stat(path, &st) != 0) err = errno;
    if (err == 0 && !S_ISDIR(st.st_mode)) err = ENOTDIR;
    // The effective ids decide, as they do for a create.
    if (err == 0 && ::faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS) != 0) err = errno;
    if (err != 0 && reason) *reason = SystemErrorText(err);
    return err == 0;
  }

  bool DirTakesNewFile(const std::string& dir, std::string* reason) override {
    // A name ending in '/' resolves only to a directory, so the access
    // check also says "not a directory" for a file.
    std::string path = dir.empty() ? "./" : dir;
    if (path.back() != '/') path += '/';
    int err = 0;
    // The effective ids decide, as they do for a create; a read-only file
    // system answers EROFS here.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) err = errno;
    struct statvfs vfs {};
    // A new file takes an inode; a file system that counts none (a total
    // of 0) has no such limit. Blocks are not asked for: a report written
    // over an old one may fit in the blocks it has, and a write that does
    // not fit fails as a write. Root may take the inodes kept back for it.
    if (err == 0 && ::statvfs(path.c_str(), &vfs) == 0 && vfs.f_files > 0 && vfs.f_favail == 0 &&
        (geteuid() != 0 || vfs.f_ffree == 0))
      err = ENOSPC;
    if (err != 0 && reason) *reason = SystemErrorText(err);
    return err == 0;
  }

  bool ListDirectory(const std::string& dir, std::vector<std::string>& names,
                     std::string* reason) override {
    names.clear();
    DIR* d = opendir(PathOrHere(dir));
    if (d == nullptr) {
      if (reason) *reason = SystemErrorText(errno);
      return false;
    }
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    return true;
  }

  bool ListDirectoryStamped(const std::string& dir, std::vector<std::string>& names,
                            std::string* reason, DirStamp& stamp) override {
    stamp = DirStamp{};
    names.clear();
    DIR* d = opendir(PathOrHere(dir));
    if (d == nullptr) {
      if (reason) *reason = SystemErrorText(errno);
      return false;
    }
    // Looked at before the names are read: a change while they are read
    // shows as a change since the stamp.
    struct stat st {};
    const bool looked = ::fstat(dirfd(d), &st) == 0;
    struct timespec now {};
    const bool timed = ::clock_gettime(CLOCK_REALTIME, &now) == 0;
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    if (looked && timed) {
      stamp.id =
          FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
      stamp.modifiedNs = Nanoseconds(st.st_mtim);
      stamp.changedNs = Nanoseconds(st.st_ctim);
      // A directory changed within a step of its file system's times
      // before the look may change again without its times moving: such a
      // stamp tells nothing.
      const std::int64_t last =
          stamp.modifiedNs > stamp.changedNs ? stamp.modifiedNs : stamp.changedNs;
      stamp.known = Nanoseconds(now) - last > SettledNs;
    }
    return true;
  }

  bool DirectoryUnchanged(const std::string& dir, const DirStamp& stamp) override {
    if (!stamp.known) return false;
    struct stat st {};
    if (::stat(PathOrHere(dir), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const FileId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return id == stamp.id && Nanoseconds(st.st_mtim) == stamp.modifiedNs &&
           Nanoseconds(st.st_ctim) == stamp.changedNs;
  }

  int ModifiedSecond(File& f, std::int64_t& second) override {
    if (HandleOf(f) < 0) return DosBadHandle;
    struct stat st {};
    if (::fstat(HandleOf(f), &st) != 0) return DosErrorFromErrno(errno, FileOp::Size);
    // The kernel stamps files from a clock that runs up to a tick behind
    // the one a serial is read from: a write a few milliseconds before a
    // second's end may have been made in the next one.
    second = (Nanoseconds(st.st_mtim) + ClockTickNs) / 1'000'000'000;
    // A time kept in steps of two seconds stands for both of them.
    struct statfs fs {};
    if (::fstatfs(HandleOf(f), &fs) == 0 && fs.f_type == MsdosSuperMagic && second % 2 == 0)
      ++second;
    return DosOk;
  }

  std::string DirectoryWritableByAll(const std::string& path) override {
    bool plain = true;
    std::string found = WritableByAllOn(path, &plain);
    if (!found.empty()) return found;
    // No link and no dot on the way: the path names its directories
    // already, and they were looked at above.
    if (plain) return "";
    // Where the links on the way lead: a link planted in a directory of
    // the path may lead through one the path does not name.
    const std::string directory = path.substr(0, path.rfind('/') + 1);
    char* real = ::realpath(directory.empty() ? "." : directory.c_str(), nullptr);
    if (real == nullptr) return "";
    const std::string resolved = std::string(real) + "/";
    std::free(real);
    // No link and no dot on the way: the same directories, looked at above.
    if (resolved == directory) return "";
    return WritableByAllOn(resolved);
  }

  void Release(File& f) noexcept override {
    const int fd = HandleOf(f);
    Forget(f);
    if (fd >= 0) ::close(fd);
  }

 private:
  // FAT's magic number (MSDOS_SUPER_MAGIC): its times are in two-second steps.
  static constexpr long MsdosSuperMagic = 0x4d44;

  // Each directory of path as written, from the root (the current
  // directory's own way for a relative path) down to the last one. plain,
  // when asked, tells whether none of them is a link or a dot.
  static std::string WritableByAllOn(const std::string& path, bool* plain = nullptr) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
      char* here = ::getcwd(nullptr, 0);
      if (here == nullptr) return "";
      full = std::string(here) + "/" + full;
      std::free(here);
    }
    const std::size_t lastSlash = full.rfind('/');
    for (std::size_t end = 0; end != std::string::npos && end <= lastSlash;
         end = full.find('/', end + 1)) {
      const std::string dir = end == 0 ? "/" : full.substr(0, end);
      struct stat st {};
      if (plain != nullptr) {
        // The directory itself, and where it leads only when it is a link.
        const std::string_view part = std::string_view(dir).substr(dir.rfind('/') + 1);
        if (part == "." || part == "..") *plain = false;
        if (::lstat(dir.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
          *plain = false;
          if (::stat(dir.c_str(), &st) != 0) continue;
        }
        if (!S_ISDIR(st.st_mode)) continue;
      } else if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        continue;
      }
      if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) return dir;
    }
    return "";
  }
};

}  // namespace

FileSystem& PosixFileSystem() {
  static Posix posix;
  return posix;
}

int PosixDescriptorOf(const File& f) {
  return f.owner_ == &PosixFileSystem() ? f.handle_ : -1;
}

std::string CurrentDirectory() {
  std::vector<char> buf(256);
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) {
      std::string dir(buf.data());
      if (dir.empty() || dir.back() != '/') dir += '/';
      return dir;
    }
    // A directory removed under the process, or one it may not look up.
    if (errno != ERANGE || buf.size() > 65536) return "";
    buf.resize(buf.size() * 2);
  }
}
