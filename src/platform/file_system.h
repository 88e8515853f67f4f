// The file layer as an interface: what the run asks of the files it works
// on, one call per system call that can fail. The program uses the POSIX
// one; a test wraps it to plan failures, crashes and signals at any call.
// Every call gives 0 or the DOS / run-time error number of the failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_errors.h"

// The kinds of call, as a plan of failures names them. Lock is the
// byte-range half of the base's lock, Flock its whole-file half; Stat asks
// after a name (a look-up in any letter case, whether two paths name one
// file).
enum class FileOp {
  Open,
  Create,
  Read,
  Write,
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

class FileSystem;

// An open file closes itself: an end of the run that unwinds past it never
// leaves a descriptor behind. Close it with FileClose to see its error.
// What the file layer keeps in it (a descriptor, a key of its own) is the
// file layer's: the code above asks only whether it is open.
struct File {
  std::string path;
  // Why the last open or create of this File failed: its errno, or
  // NotARegularFile; 0 after one that worked. For the messages that say why.
  int openError = 0;
  // What the open's own look at the file found: its device and inode, which
  // stay the open file's whatever is renamed or linked since, and its size
  // then. Unknown for a file that reads as empty.
  bool identityKnown = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t sizeAtOpen = -1;

  // Whether the file is open; a file of a base opened read-only that is
  // not there (FileOpenEmpty) is open and empty.
  bool IsOpen() const { return handle_ >= 0; }

  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

 private:
  friend class FileSystem;
  friend int PosixDescriptorOf(const File& f);
  int handle_ = -1;
  FileSystem* owner_ = nullptr;  // the file layer that opened it and gives it back
};

// The descriptor of a file the POSIX file layer opened, for the
// platform's own POSIX code (a text file's position); -1 for any other.
int PosixDescriptorOf(const File& f);

// A file's device and inode: two names or open files with the same are one
// file, whatever links lead there.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

enum class IdentityLook { Found, NotFound, NotTold };

// What a listing's own look at its directory found, to tell later whether
// the directory may have changed since (DirectoryUnchanged). Unknown when
// the layer cannot tell, or when the directory's last change came so near
// the listing that a change within the same tick of the file system's
// clock would leave its times as they were.
struct DirStamp {
  bool known = false;
  FileId id;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
};

// A path opened as a file that is a directory, a FIFO or a device.
inline constexpr int NotARegularFile = -1;

// The DOS or run-time number of a failure of op with errno err.
int DosErrorFromErrno(int err, FileOp op);
// The system's words for an errno (or NotARegularFile), lower case, as a
// message quotes them: "no such file or directory", "permission denied".
std::string SystemErrorText(int err);

// How an open finds or makes its file. The NoLink kinds do not follow a
// symbolic link as the path's last part: the open fails with openError
// ELOOP. Empty is a file that reads as empty and is named path in
// messages, with nothing in the directory.
enum class OpenMode {
  Read,
  ReadNoLink,
  CreateNew,     // fails when the name exists
  OpenOrCreate,  // never cuts
  OpenOrCreateNoLink,
  Empty
};
// The kind of call an open of that mode is: an open or a create.
FileOp OpOfOpen(OpenMode mode);

// The base's lock as the writers of Hudson bases on Linux take it: most
// lock the byte at offset with fcntl, programs built on a widely used
// Pascal library lock the whole file with flock, and neither sees the
// other's lock. Both halves are taken on f's one open file description.
struct LockHalves {
  bool byteLock = false;  // fcntl write lock on the byte
  bool fileLock = false;  // flock on the whole file
};
// What a lock call gives besides DosOk, DosLockViolation (another process
// holds it) and DosBadHandle: this file system does not offer the kind.
inline constexpr int NoSuchLock = 1;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Closes what f held first; leaves f.path set to path, f.openError to
  // the errno of a failure (0 after a success).
  virtual int Open(File& f, const std::string& path, OpenMode mode) = 0;
  // Up to n bytes at the current position or at offset (never negative);
  // got is what arrived. Short only at the end of the file.
  virtual int Read(File& f, void* buf, std::size_t n, std::size_t& got) = 0;
  virtual int ReadAt(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) = 0;
  // All n bytes at the current position or at offset, which a write at
  // offset leaves alone; a negative offset is a disk write error.
  virtual int Write(File& f, const void* buf, std::size_t n) = 0;
  virtual int WriteAt(File& f, std::int64_t offset, const void* buf, std::size_t n) = 0;
  virtual int Size(File& f, std::int64_t& size) = 0;
  // Where a write at the current position lands next (after a write cut
  // short, where its bytes end): asked of the open file, not a call of its
  // own that a plan counts.
  virtual int Position(File& f, std::int64_t& offset) = 0;
  virtual int Sync(File& f) = 0;
  virtual int Truncate(File& f, std::int64_t size) = 0;
  // Always leaves f closed; DosBadHandle when it was not open.
  virtual int Close(File& f) = 0;
  virtual int Delete(const std::string& path) = 0;
  // One half of the base's lock taken (lock) or given back (!lock): DosOk,
  // DosLockViolation, NoSuchLock or DosBadHandle.
  virtual int ByteLock(File& f, std::int64_t offset, bool lock) = 0;
  virtual int WholeFileLock(File& f, bool lock) = 0;

  virtual bool IsSymbolicLink(const std::string& path) = 0;
  // Whether two names, an open file and a name, or two open files are one
  // file (the same device and inode); false when either cannot be found.
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
  virtual bool SameFile(const File& f, const std::string& path) = 0;
  virtual bool SameFile(const File& a, const File& b) = 0;
  // The device and inode of the file path names (links followed), asked
  // once for comparing it with several open files. NotTold where this
  // layer does not tell: the caller then asks SameFile.
  virtual IdentityLook IdentityOf(const std::string& path, FileId& id) {
    static_cast<void>(path);
    id = FileId{};
    return IdentityLook::NotTold;
  }
  // Whether this process may create files in dir (empty: the current
  // directory), asked without creating one; reason, when given, gets the
  // system's words for a no.
  virtual bool DirAllowsCreating(const std::string& dir, std::string* reason) = 0;
  // The same, and the file system has an inode free for a new file there
  // (where it counts them): what an empty file's create in dir needs,
  // asked without making one. A plan of failures takes it for the create
  // it stands for.
  virtual bool DirTakesNewFile(const std::string& dir, std::string* reason) = 0;
  // The names in dir; false when it cannot be read, with the system's
  // words for why in reason when given.
  virtual bool ListDirectory(const std::string& dir, std::vector<std::string>& names,
                             std::string* reason) = 0;
  // The same, and the listing's look at the directory in stamp (unknown
  // where this layer does not tell).
  virtual bool ListDirectoryStamped(const std::string& dir, std::vector<std::string>& names,
                                    std::string* reason, DirStamp& stamp) {
    stamp = DirStamp{};
    return ListDirectory(dir, names, reason);
  }
  // Whether dir is, by one look, the directory stamp was taken of, with
  // the same times: no name in it was made, removed or renamed since. False
  // when the stamp is unknown or the look fails: list it again.
  virtual bool DirectoryUnchanged(const std::string& dir, const DirStamp& stamp) {
    static_cast<void>(dir);
    static_cast<void>(stamp);
    return false;
  }
  // f's last modification in whole seconds since 1970 UTC, rounded up to
  // the file system's step (two seconds where times are kept that way, as
  // on FAT): the last second in which a write may have landed.
  virtual int ModifiedSecond(File& f, std::int64_t& second) = 0;
  // The first directory on the way to path (as written, and as the links
  // on it lead) that every user may write and that is not sticky, or empty:
  // there another user decides with a rename or a link where a write lands.
  virtual std::string DirectoryWritableByAll(const std::string& path) = 0;
  // Gives back what an open f holds, without a word and not as a call of
  // its own (no plan counts it): the way out of a File destroyed open.
  virtual void Release(File& f) noexcept = 0;

 protected:
  // What an implementation keeps in the Files it opens: its handle, and
  // that it is the layer to give them back.
  static int HandleOf(const File& f) { return f.handle_; }
  void Adopt(File& f, int handle) {
    f.handle_ = handle;
    f.owner_ = this;
  }
  static void Forget(File& f) {
    f.handle_ = -1;
    f.owner_ = nullptr;
  }
  // Gives back what f holds, whichever layer opened it.
  static void ReleaseHeld(File& f) noexcept {
    if (f.owner_ != nullptr) f.owner_->Release(f);
    Forget(f);
  }
};

// A file layer that passes every call on to another: a decorator derives
// from it and changes only the calls it is about.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(&inner) {}

  int Open(File& f, const std::string& path, OpenMode mode) override {
    return inner_->Open(f, path, mode);
  }
  int Read(File& f, void* buf, std::size_t n, std::size_t& got) override {
    return inner_->Read(f, buf, n, got);
  }
  int ReadAt(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) override {
    return inner_->ReadAt(f, offset, buf, n, got);
  }
  int Write(File& f, const void* buf, std::size_t n) override { return inner_->Write(f, buf, n); }
  int WriteAt(File& f, std::int64_t offset, const void* buf, std::size_t n) override {
    return inner_->WriteAt(f, offset, buf, n);
  }
  int Size(File& f, std::int64_t& size) override { return inner_->Size(f, size); }
  int Position(File& f, std::int64_t& offset) override { return inner_->Position(f, offset); }
  int Sync(File& f) override { return inner_->Sync(f); }
  int Truncate(File& f, std::int64_t size) override { return inner_->Truncate(f, size); }
  int Close(File& f) override { return inner_->Close(f); }
  int Delete(const std::string& path) override { return inner_->Delete(path); }
  int ByteLock(File& f, std::int64_t offset, bool lock) override {
    return inner_->ByteLock(f, offset, lock);
  }
  int WholeFileLock(File& f, bool lock) override { return inner_->WholeFileLock(f, lock); }
  bool IsSymbolicLink(const std::string& path) override { return inner_->IsSymbolicLink(path); }
  bool SameFile(const std::string& a, const std::string& b) override {
    return inner_->SameFile(a, b);
  }
  bool SameFile(const File& f, const std::string& path) override {
    return inner_->SameFile(f, path);
  }
  bool SameFile(const File& a, const File& b) override { return inner_->SameFile(a, b); }
  IdentityLook IdentityOf(const std::string& path, FileId& id) override {
    return inner_->IdentityOf(path, id);
  }
  bool DirAllowsCreating(const std::string& dir, std::string* reason) override {
    return inner_->DirAllowsCreating(dir, reason);
  }
  bool DirTakesNewFile(const std::string& dir, std::string* reason) override {
    return inner_->DirTakesNewFile(dir, reason);
  }
  bool ListDirectory(const std::string& dir, std::vector<std::string>& names,
                     std::string* reason) override {
    return inner_->ListDirectory(dir, names, reason);
  }
  bool ListDirectoryStamped(const std::string& dir, std::vector<std::string>& names,
                            std::string* reason, DirStamp& stamp) override {
    return inner_->ListDirectoryStamped(dir, names, reason, stamp);
  }
  bool DirectoryUnchanged(const std::string& dir, const DirStamp& stamp) override {
    return inner_->DirectoryUnchanged(dir, stamp);
  }
  int ModifiedSecond(File& f, std::int64_t& second) override {
    return inner_->ModifiedSecond(f, second);
  }
  std::string DirectoryWritableByAll(const std::string& path) override {
    return inner_->DirectoryWritableByAll(path);
  }
  // The layer that opened a file gives it back itself; nothing reaches here
  // for a file the inner layer opened.
  void Release(File& f) noexcept override { ReleaseHeld(f); }

 protected:
  FileSystem& Inner() { return *inner_; }
  // A test puts another layer under its decorator between runs.
  void UseInner(FileSystem& inner) { inner_ = &inner; }

 private:
  FileSystem* inner_;
};

// The operating system's file layer, which the program runs on.
FileSystem& PosixFileSystem();
