// Files with DOS error numbers. Every call returns 0 or the DOS / run-time
// error number of the failure; tests can plan failures of any call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum : int {
  DosOk = 0,
  DosFileNotFound = 2,
  DosPathNotFound = 3,
  DosTooManyFiles = 4,
  DosAccessDenied = 5,
  DosBadHandle = 6,
  DosLockViolation = 33,
  RtDiskRead = 100,
  RtDiskWrite = 101,
  RtBadNumber = 106,
  RtWriteProtected = 150,
  RtNotReady = 152,
  RtHardware = 162,
  RtOutOfMemory = 203,
};

// Lock is the byte-range half of the base's lock, Flock its whole-file
// half; Stat asks after a name (a look-up in any letter case, whether two
// paths name one file).
enum class FileOp {
  Open,
  Create,
  Read,
  Write,
  Seek,
  Size,
  Sync,
  Close,
  Delete,
  Lock,
  Truncate,
  Flock,
  Stat
};
inline constexpr int FileOpKinds = static_cast<int>(FileOp::Stat) + 1;

// An open file closes itself: an end of the run that unwinds past it never
// leaves a descriptor behind. Close it with FileClose to see its error.
struct File {
  int fd = -1;
  std::string path;
  // Why the last open or create of this File failed: its errno, or
  // NotARegularFile; 0 after one that worked. For the messages that say why.
  int openError = 0;

  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();
};

int FileOpenRW(File& f, const std::string& path);    // existing file, read/write
int FileOpenRead(File& f, const std::string& path);  // existing file, read only
// The same, not following a symbolic link as the last part of path: the
// open fails (3) with isLink set.
int FileOpenReadNoLink(File& f, const std::string& path, bool& isLink);
int FileCreate(File& f, const std::string& path);        // create or empty, read/write
int FileCreateNew(File& f, const std::string& path);     // fails when the name exists
int FileOpenOrCreate(File& f, const std::string& path);  // never truncates
// The same, but a symbolic link as the last part of path is not followed:
// the open fails (3) with isLink set.
int FileOpenOrCreateNoLink(File& f, const std::string& path, bool& isLink);
// A file that reads as empty and is named path in messages: a file of a base
// opened only for reading that is not there.
int FileOpenEmpty(File& f, const std::string& path);
bool IsSymbolicLink(const std::string& path);
// Reads up to n bytes at the current position; got is what arrived.
int FileRead(File& f, void* buf, std::size_t n, std::size_t& got);
int FileReadAt(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got);
int FileWrite(File& f, const void* buf, std::size_t n);  // a short write is 101
// One call that writes at offset and leaves the file position alone.
int FileWriteAt(File& f, std::int64_t offset, const void* buf, std::size_t n);
int FileSeek(File& f, std::int64_t pos);
int FileSize(File& f, std::int64_t& size);
int FileSync(File& f);
// Cuts the file to size. An op of its own: shrinking a file needs no
// room, so a full disk that fails every write does not stop it.
int FileTruncate(File& f, std::int64_t size);
int FileClose(File& f);  // always leaves f closed
int FileDelete(const std::string& path);

// The base's lock as the writers of Hudson bases on Linux take it: most
// lock the byte at offset with fcntl, programs built on a widely used
// Pascal library lock the whole file with flock, and neither sees the
// other's lock. Both halves are taken on f's one open file description.
struct LockHalves {
  bool byteLock = false;  // fcntl write lock on the byte
  bool fileLock = false;  // flock on the whole file
};
// One attempt at both halves: 0 when every half this file system offers is
// held; 33 when another process holds either (what the attempt took is
// given back); another DOS number when the file system offers neither.
int FileLockBoth(File& f, std::int64_t offset, LockHalves& held);
// Releases what held says is held, and clears it.
void FileUnlockBoth(File& f, std::int64_t offset, LockHalves& held);

// Whether a and b name one file (the same device and inode, whatever links
// lead there); false when either cannot be found.
bool SameFile(const std::string& a, const std::string& b);
// The same for an open file and a path, and for two open files: asked of
// the open descriptor, so a link or rename after the open changes nothing.
bool SameFile(const File& f, const std::string& path);
bool SameFile(const File& a, const File& b);

// Whether this process may create files in dir (empty: the current
// directory), asked without creating one: for a run that must leave every
// directory as it was. reason, when given, gets the system's words for a no.
bool DirAllowsCreating(const std::string& dir, std::string* reason = nullptr);

// The names in dir (empty or ending in '/'); false when it cannot be read,
// with the system's words for why in reason when given.
bool ListDirectory(const std::string& dir, std::vector<std::string>& names,
                   std::string* reason = nullptr);
// The same, empty when it cannot be read.
std::vector<std::string> DirectoryListing(const std::string& dir);

int DosErrorFromErrno(int err, FileOp op);
const char* DosErrorText(int code);
// A path opened as a file that is a directory, a FIFO or a device.
inline constexpr int NotARegularFile = -1;
// The system's words for an errno (or NotARegularFile), lower case, as a
// message quotes them: "no such file or directory", "permission denied".
std::string SystemErrorText(int err);

// Fault plan: the nth call (1-based, counted from the plan) of op whose
// path contains pathPart fails with errno err. Count 0 means every call.
void InjectFileFault(FileOp op, int nth, int err, const std::string& pathPart = "");
void ClearFileFaults();
int FileOpCount(FileOp op);  // calls of op since the last reset
// Every call of the file layer since the last reset, whatever its op.
long FileCallCount();
// With tracing on, the op and path of every call since the last reset, in
// order (call k is entry k - 1): what a planned crash at k interrupts.
struct FileCallRec {
  FileOp op;
  std::string path;
};
void TraceFileCalls(bool on);
const std::vector<FileCallRec>& FileCallTrace();
// A planned crash: call k (1-based, counted as FileCallCount counts) ends
// the process on the spot, before the call does anything, the way kill -9
// does: no handler runs, nothing is taken back, unlocked or flushed by the
// program; the kernel closes the files and drops the locks.
void PlanCrashAtFileCall(long k);
// Call k first sends the process signal sig: a stop that arrives there.
void PlanSignalAtFileCall(long k, int sig);
// The first call of op whose path contains pathPart first runs action: what
// another process does at that very moment (a link swapped in before an
// open).
void PlanActionAtFileCall(FileOp op, const std::string& pathPart, std::function<void()> action);
void ResetFileState();
