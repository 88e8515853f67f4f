// A file layer in memory that can lose its power. It keeps, for every
// file, what the disk holds (the content as of the file's last sync) apart
// from what was written since (what the page cache holds), and a power
// loss freezes the disk: from then on every call fails, and what a test
// reads back after a "reboot" is only what had reached the disk.
//
// The model of durability (strict, as a journaling file system that
// orders its metadata gives at worst):
//  - A file's bytes and its size reach the disk only by a sync of it
//    (fdatasync syncs the whole file, whichever descriptor asks): writes,
//    growth and cuts since its last sync are lost with the power. A file
//    never synced comes back empty.
//  - Names are kept in the order they were made: a file created is there
//    after the power loss (empty until synced), a name deleted stays
//    deleted, a directory made stays. The program never syncs a directory
//    (its file layer has no such call), so a model that also lost names
//    would show only what no order of its calls could mend.
//  - Between two syncs the system may write any dirty file back on its
//    own, in any order. Reboot(writtenBack) takes the files named there
//    as written back whole just before the power went: a sweep over the
//    subsets of DirtyFiles() shows whether the order of the syncs holds
//    whatever the system wrote back first.
//
// Every call gives the DOS error number the POSIX layer gives in the same
// case: a missing file 2, a missing directory on the way 3 (also a file
// where a directory should be), a create of a new file over an existing
// name 5, a directory opened as a file 5 with openError EISDIR, a write
// through a file opened for reading 6. There are no symbolic links and
// no permissions. The File a call opens carries a handle of this layer,
// which gives it back (and the locks it held) when the File ends open, as
// the kernel does at a close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/file_system.h"

class MemoryFiles final : public FileSystem {
 public:
  // An empty file system with the directory "/" only; relative paths are
  // taken from cwd.
  explicit MemoryFiles(std::string cwd = "/");
  ~MemoryFiles() override;
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  // Setting a scene up: what these make is on the disk at once.
  void MakeDirectory(const std::string& path);  // with the directories above it
  void PutFile(const std::string& path, const std::vector<unsigned char>& bytes);
  void PutFile(const std::string& path, std::string_view bytes);
  // An environment of these files with the clock and terminal current at
  // the first call; it lives as long as these files.
  const Env& EnvWithThese();
  // The real directory diskDir and everything below it, copied to at.
  void CopyFromDisk(const std::string& diskDir, const std::string& at);
  // The files under at (as the page cache has them) written to the real
  // directory diskDir, which is made first and emptied: for the tools that
  // read a real directory (the base checker).
  void CopyToDisk(const std::string& at, const std::string& diskDir) const;

  bool Exists(const std::string& path) const;
  // What a read of the file gives now (empty when there is no such file).
  std::vector<unsigned char> Bytes(const std::string& path) const;
  // What the disk holds of it: the content as of its last sync.
  std::vector<unsigned char> DurableBytes(const std::string& path) const;
  // The files (by path) with writes, growth or cuts not yet synced.
  std::vector<std::string> DirtyFiles() const;

  // The power goes: the disk keeps what it holds now, and every later call
  // fails (an error of the call's kind; queries say no) and changes
  // nothing, as a machine without power does nothing.
  void PowerOff();
  bool PoweredOff() const { return off_; }
  // The machine back on: a fresh file system holding what the disk held
  // when the power went (or holds now, when it did not go), with the
  // files named in writtenBack as written back whole just before. No file
  // open, no lock held.
  std::unique_ptr<MemoryFiles> Reboot(const std::set<std::string>& writtenBack = {}) const;

  // Another process that holds a half of the base's lock on path: its byte
  // lock at offset, or its flock on the whole file. 0 when it now holds
  // it, DosLockViolation when someone else does, DosFileNotFound when
  // there is no such file.
  int HoldByteLock(const std::string& path, std::int64_t offset);
  int HoldFileLock(const std::string& path);
  // That process lets go of every lock it holds.
  void ReleaseHeldLocks();
  // Whether any open file or that other process holds a lock on path.
  bool AnyLockOn(const std::string& path) const;
  // Files open now (closed by FileClose or by the File's end).
  std::size_t OpenFiles() const;

  int Open(File& f, const std::string& path, OpenMode mode) override;
  int Read(File& f, void* buf, std::size_t n, std::size_t& got) override;
  int ReadAt(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) override;
  int Write(File& f, const void* buf, std::size_t n) override;
  int WriteAt(File& f, std::int64_t offset, const void* buf, std::size_t n) override;
  int Size(File& f, std::int64_t& size) override;
  int Position(File& f, std::int64_t& offset) override;
  void Release(File& f) noexcept override;
  int Sync(File& f) override;
  int Truncate(File& f, std::int64_t size) override;
  int Close(File& f) override;
  int Delete(const std::string& path) override;
  int ByteLock(File& f, std::int64_t offset, bool lock) override;
  int WholeFileLock(File& f, bool lock) override;
  bool IsSymbolicLink(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  bool SameFile(const File& f, const std::string& path) override;
  bool SameFile(const File& a, const File& b) override;
  // A node's address is its inode, on a device of its own.
  IdentityLook IdentityOf(const std::string& path, FileId& id) override;
  bool DirAllowsCreating(const std::string& dir, std::string* reason) override;
  // There is no size limit in memory: room whenever a file may be made.
  bool DirTakesNewFile(const std::string& dir, std::string* reason) override;
  // The second of the last change by the run's clock; no directory here is
  // writable by every user, as there are no permissions.
  int ModifiedSecond(File& f, std::int64_t& second) override;
  std::string DirectoryWritableByAll(const std::string& path) override;
  bool ListDirectory(const std::string& dir, std::vector<std::string>& names,
                     std::string* reason) override;

 private:
  static constexpr std::uint64_t MemoryDevice = 0x4d454d;
  struct Node {
    bool dir = false;
    std::uint64_t inode = 0;
    std::vector<unsigned char> data;     // what a read gives
    std::vector<unsigned char> durable;  // what the disk holds
    bool dirty = false;
    std::int64_t modifiedMs = 0;                      // UTC, by the run's clock
    std::map<std::int64_t, std::uint64_t> byteLocks;  // offset: owner
    std::uint64_t fileLock = 0;                       // owner, 0: free
  };
  struct Handle {
    std::shared_ptr<Node> node;
    std::uint64_t owner = 0;  // of its locks, as an open file description
    std::int64_t pos = 0;
    bool writable = false;
  };

  std::string Normal(const std::string& path) const;
  // The node of an existing path, or null; err gets the errno of a miss
  // (ENOENT, or ENOTDIR when a file stands where a directory should).
  std::shared_ptr<Node> Find(const std::string& normal, int* err = nullptr) const;
  std::shared_ptr<Node> NewNode(bool dir);
  Handle* HandleOf(const File& f);
  const Handle* HandleOf(const File& f) const;
  // Forgets an open file and the locks it held, as the kernel does at its close.
  void DropHandle(int fd);
  int Fail(FileOp op) const;

  std::string cwd_;
  Env env_{};
  bool envMade_ = false;
  bool off_ = false;
  std::uint64_t nextInode_ = 1;
  std::uint64_t nextOwner_ = 1;
  std::uint64_t otherProcess_ = 0;                        // owner of the locks HoldByteLock takes
  std::map<std::string, std::shared_ptr<Node>> entries_;  // normal path: node
  int nextHandle_ = 1;
  std::map<int, Handle> handles_;  // handle: open file
};
