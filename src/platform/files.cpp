#include "platform/files.h"

#include <cerrno>
#include <cstring>

#include "platform/env.h"

namespace {
FileSystem& Files() {
  return *CurrentEnv().files;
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
    default:  // over errno, which no enum lists
      break;
  }
  switch (op) {
    case FileOp::Read:
      return RtDiskRead;
    case FileOp::Write:
    case FileOp::Sync:
      return RtDiskWrite;
    case FileOp::Open:
    case FileOp::Create:
    case FileOp::Size:
    case FileOp::Close:
    case FileOp::Delete:
    case FileOp::Lock:
    case FileOp::Truncate:
    case FileOp::Flock:
    case FileOp::Stat:
      break;
  }
  return (err == ENOSPC || err == EFBIG) ? RtDiskWrite : RtHardware;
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
    case RtFileNotOpen:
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
    default:  // over any number a caller passes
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

int FileOpenRead(File& f, const std::string& path) {
  return Files().Open(f, path, OpenMode::Read);
}

int FileOpenReadNoLink(File& f, const std::string& path, bool& isLink) {
  const int code = Files().Open(f, path, OpenMode::ReadNoLink);
  isLink = f.openError == ELOOP;
  return code;
}

int FileCreateNew(File& f, const std::string& path) {
  return Files().Open(f, path, OpenMode::CreateNew);
}

int FileOpenOrCreate(File& f, const std::string& path) {
  return Files().Open(f, path, OpenMode::OpenOrCreate);
}

int FileOpenOrCreateNoLink(File& f, const std::string& path, bool& isLink) {
  const int code = Files().Open(f, path, OpenMode::OpenOrCreateNoLink);
  // Told by the open itself: a look at the name afterwards may find
  // another file there already.
  isLink = f.openError == ELOOP;
  return code;
}

int FileOpenEmpty(File& f, const std::string& path) {
  return Files().Open(f, path, OpenMode::Empty);
}

bool IsSymbolicLink(const std::string& path) {
  return Files().IsSymbolicLink(path);
}

int FileRead(File& f, void* buf, std::size_t n, std::size_t& got) {
  return Files().Read(f, buf, n, got);
}

int FileReadAt(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) {
  if (offset < 0) {
    got = 0;
    return RtDiskRead;
  }
  return Files().ReadAt(f, offset, buf, n, got);
}

int FileWrite(File& f, const void* buf, std::size_t n) {
  return Files().Write(f, buf, n);
}

int FileWriteAt(File& f, std::int64_t offset, const void* buf, std::size_t n) {
  return Files().WriteAt(f, offset, buf, n);
}

int FileSize(File& f, std::int64_t& size) {
  return Files().Size(f, size);
}

int FilePosition(File& f, std::int64_t& offset) {
  return Files().Position(f, offset);
}

int FileSync(File& f) {
  return Files().Sync(f);
}

int FileTruncate(File& f, std::int64_t size) {
  return Files().Truncate(f, size);
}

int FileClose(File& f) {
  return Files().Close(f);
}

int FileDelete(const std::string& path) {
  return Files().Delete(path);
}

int FileLockBoth(File& f, std::int64_t offset, LockHalves& held) {
  held = LockHalves{};
  const int byte = Files().ByteLock(f, offset, true);
  if (byte == DosLockViolation || byte == DosBadHandle) return byte;
  held.byteLock = byte == DosOk;
  const int file = Files().WholeFileLock(f, true);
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
  // What a failed release gives back is nothing to act on: the lock goes
  // with the descriptor when it closes.
  if (held.fileLock) static_cast<void>(Files().WholeFileLock(f, false));
  if (held.byteLock) static_cast<void>(Files().ByteLock(f, offset, false));
  held = LockHalves{};
}

int FileLockByte(File& f, std::int64_t offset) {
  return Files().ByteLock(f, offset, true);
}

void FileUnlockByte(File& f, std::int64_t offset) {
  // As for both halves: the lock goes with the descriptor anyway.
  static_cast<void>(Files().ByteLock(f, offset, false));
}

bool SameFile(const std::string& a, const std::string& b) {
  return Files().SameFile(a, b);
}

bool SameFile(const File& f, const std::string& path) {
  return Files().SameFile(f, path);
}

bool SameFile(const File& a, const File& b) {
  return Files().SameFile(a, b);
}

bool DirAllowsCreating(const std::string& dir, std::string* reason) {
  return Files().DirAllowsCreating(dir, reason);
}

int FileModifiedSecond(File& f, std::int64_t& second) {
  return Files().ModifiedSecond(f, second);
}

std::string DirectoryWritableByAll(const std::string& path) {
  return Files().DirectoryWritableByAll(path);
}

bool ListDirectory(const std::string& dir, std::vector<std::string>& names, std::string* reason) {
  return Files().ListDirectory(dir, names, reason);
}

bool DirTakesNewFile(const std::string& dir, std::string* reason) {
  return Files().DirTakesNewFile(dir, reason);
}

std::vector<std::string> DirectoryListing(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be read lists nothing, which is what is asked.
  static_cast<void>(ListDirectory(dir, names));
  return names;
}

IdentityLook IdentityOf(const std::string& path, FileId& id) {
  return Files().IdentityOf(path, id);
}

bool ListDirectoryStamped(const std::string& dir, std::vector<std::string>& names,
                          std::string* reason, DirStamp& stamp) {
  return Files().ListDirectoryStamped(dir, names, reason, stamp);
}

bool DirectoryUnchanged(const std::string& dir, const DirStamp& stamp) {
  return Files().DirectoryUnchanged(dir, stamp);
}
