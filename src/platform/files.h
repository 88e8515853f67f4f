// Files with DOS error numbers. Every call returns 0 or the DOS / run-time
// error number of the failure (dos_errors.h), and goes through the file
// layer of the environment the run installed (env.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/file_system.h"

[[nodiscard]] int FileOpenRead(File& f, const std::string& path);  // existing file, read only
// The same, not following a symbolic link as the last part of path: the
// open fails (3) with isLink set.
[[nodiscard]] int FileOpenReadNoLink(File& f, const std::string& path, bool& isLink);
[[nodiscard]] int FileCreateNew(File& f, const std::string& path);     // fails when the name exists
[[nodiscard]] int FileOpenOrCreate(File& f, const std::string& path);  // never truncates
// The same, but a symbolic link as the last part of path is not followed:
// the open fails (3) with isLink set.
[[nodiscard]] int FileOpenOrCreateNoLink(File& f, const std::string& path, bool& isLink);
// A file that reads as empty and is named path in messages: a file of a base
// opened only for reading that is not there.
[[nodiscard]] int FileOpenEmpty(File& f, const std::string& path);
[[nodiscard]] bool IsSymbolicLink(const std::string& path);
// Reads up to n bytes at the current position; got is what arrived.
[[nodiscard]] int FileRead(File& f, void* buf, std::size_t n, std::size_t& got);
[[nodiscard]] int FileReadAt(File& f, std::int64_t offset, void* buf, std::size_t n,
                             std::size_t& got);
[[nodiscard]] int FileWrite(File& f, const void* buf, std::size_t n);  // a short write is 101
// One call that writes at offset and leaves the file position alone.
int FileWriteAt(File& f, std::int64_t offset, const void* buf, std::size_t n);
[[nodiscard]] int FileSize(File& f, std::int64_t& size);
[[nodiscard]] int FilePosition(File& f, std::int64_t& offset);  // FileSystem::Position
int FileSync(File& f);
// Cuts the file to size. An op of its own: shrinking a file needs no
// room, so a full disk that fails every write does not stop it.
int FileTruncate(File& f, std::int64_t size);
int FileClose(File& f);  // always leaves f closed
int FileDelete(const std::string& path);

// One attempt at both halves of the base's lock (LockHalves): 0 when every
// half this file system offers is held; 33 when another process holds
// either (what the attempt took is given back); 6 for a file not open;
// NoSuchLock when the file system offers neither.
[[nodiscard]] int FileLockBoth(File& f, std::int64_t offset, LockHalves& held);
// Releases what held says is held, and clears it.
void FileUnlockBoth(File& f, std::int64_t offset, LockHalves& held);
// One attempt at the fcntl write lock on the one byte at offset of f alone
// (a JAM area's lock): 0, 33 when another process holds it, 6 for a file
// not open, NoSuchLock when the file system cannot lock.
[[nodiscard]] int FileLockByte(File& f, std::int64_t offset);
void FileUnlockByte(File& f, std::int64_t offset);

// The current directory with its trailing '/', from the root; empty when
// it cannot be told. Relative paths are made absolute against it.
std::string CurrentDirectory();

// Whether a and b name one file (the same device and inode, whatever links
// lead there); false when either cannot be found.
[[nodiscard]] bool SameFile(const std::string& a, const std::string& b);
// The same for an open file and a path, and for two open files: asked of
// the open descriptor, so a link or rename after the open changes nothing.
[[nodiscard]] bool SameFile(const File& f, const std::string& path);
[[nodiscard]] bool SameFile(const File& a, const File& b);

// Whether this process may create files in dir (empty: the current
// directory), asked without creating one: for a run that must leave every
// directory as it was. reason, when given, gets the system's words for a no.
[[nodiscard]] bool DirAllowsCreating(const std::string& dir, std::string* reason = nullptr);
// The same, and there is room for a new file there (FileSystem::DirTakesNewFile).
[[nodiscard]] bool DirTakesNewFile(const std::string& dir, std::string* reason = nullptr);
// FileSystem::ModifiedSecond and FileSystem::DirectoryWritableByAll.
[[nodiscard]] int FileModifiedSecond(File& f, std::int64_t& second);
[[nodiscard]] std::string DirectoryWritableByAll(const std::string& path);

// The names in dir (empty or ending in '/'); false when it cannot be read,
// with the system's words for why in reason when given.
[[nodiscard]] bool ListDirectory(const std::string& dir, std::vector<std::string>& names,
                                 std::string* reason = nullptr);
// The same, empty when it cannot be read.
std::vector<std::string> DirectoryListing(const std::string& dir);
// FileSystem::IdentityOf, ListDirectoryStamped and DirectoryUnchanged.
[[nodiscard]] IdentityLook IdentityOf(const std::string& path, FileId& id);
[[nodiscard]] bool ListDirectoryStamped(const std::string& dir, std::vector<std::string>& names,
                                        std::string* reason, DirStamp& stamp);
[[nodiscard]] bool DirectoryUnchanged(const std::string& dir, const DirStamp& stamp);
