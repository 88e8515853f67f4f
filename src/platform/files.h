// Files with DOS error numbers. Every call returns 0 or the DOS / run-time
// error number of the failure; tests can plan failures of any call.
#pragma once

#include <cstddef>
#include <cstdint>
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

enum class FileOp { Open, Create, Read, Write, Seek, Size, Sync, Close, Delete, Lock, Truncate };

// An open file closes itself: an end of the run that unwinds past it never
// leaves a descriptor behind. Close it with FileClose to see its error.
struct FileRec {
  int fd = -1;
  std::string path;

  FileRec() = default;
  FileRec(const FileRec&) = delete;
  FileRec& operator=(const FileRec&) = delete;
  FileRec(FileRec&& other) noexcept;
  FileRec& operator=(FileRec&& other) noexcept;
  ~FileRec();
};

int FileOpenRW(FileRec& f, const std::string& path);        // existing file, read/write
int FileOpenRead(FileRec& f, const std::string& path);      // existing file, read only
int FileCreate(FileRec& f, const std::string& path);        // create or empty, read/write
int FileCreateNew(FileRec& f, const std::string& path);     // fails when the name exists
int FileOpenOrCreate(FileRec& f, const std::string& path);  // never truncates
// Reads up to n bytes at the current position; got is what arrived.
int FileRead(FileRec& f, void* buf, std::size_t n, std::size_t& got);
int FileReadAt(FileRec& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got);
int FileWrite(FileRec& f, const void* buf, std::size_t n);  // a short write is 101
int FileWriteAt(FileRec& f, std::int64_t offset, const void* buf, std::size_t n);
int FileSeek(FileRec& f, std::int64_t pos);
int FileSize(FileRec& f, std::int64_t& size);
int FileSync(FileRec& f);
// Cuts the file to size. An op of its own: shrinking a file needs no
// room, so a full disk that fails every write does not stop it.
int FileTruncate(FileRec& f, std::int64_t size);
int FileClose(FileRec& f);  // always leaves f closed
int FileDelete(const std::string& path);

// One-byte write lock at offset: 0, 33 when another process holds it, or
// another DOS number when this file system cannot lock at all.
int FileLockByte(FileRec& f, std::int64_t offset);
int FileUnlockByte(FileRec& f, std::int64_t offset);

// A name in a directory looked up without regard to letter case.
enum class NameLookup { Found, Missing, Ambiguous };
// dir is empty or ends in '/'. On Found, path is the file's real path; on
// Missing, the path to create it under its given spelling; on Ambiguous,
// path and other name two spellings that both exist.
NameLookup FindFileCaseless(const std::string& dir, const std::string& name, std::string& path,
                            std::string& other);
// The same for several names with one look at the directory: the names in
// dir (empty when it cannot be read), then each lookup in that listing.
std::vector<std::string> DirectoryListing(const std::string& dir);
NameLookup FindInListing(const std::vector<std::string>& listing, const std::string& dir,
                         const std::string& name, std::string& path, std::string& other);

int DosErrorFromErrno(int err, FileOp op);
const char* DosErrorText(int code);

// Fault plan: the nth call (1-based, counted from the plan) of op whose
// path contains pathPart fails with errno err. Count 0 means every call.
void InjectFileFault(FileOp op, int nth, int err, const std::string& pathPart = "");
void ClearFileFaults();
int FileOpCount(FileOp op);  // calls of op since the last reset
void ResetFileState();
