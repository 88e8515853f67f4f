// A file layer held in memory: the files a test builds, read and written
// through the same calls as on disk, with nothing on disk. For readers and
// writers that must work on any file layer the environment gives them.
// Locks are not offered (NoSuchLock); no name is a link.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file_system.h"

class MemoryFiles final : public FileSystem {
 public:
  MemoryFiles() = default;
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  void Put(const std::string& path, std::string bytes);
  // The file's bytes, or nullptr when there is none.
  const std::string* Get(const std::string& path) const;
  // An environment of these files and the clock and terminal current at
  // the first call; it lives as long as these files.
  const Env& EnvWithThese();

  int Open(File& f, const std::string& path, OpenMode mode) override;
  int Read(File& f, void* buf, std::size_t n, std::size_t& got) override;
  int ReadAt(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) override;
  int Write(File& f, const void* buf, std::size_t n) override;
  int WriteAt(File& f, std::int64_t offset, const void* buf, std::size_t n) override;
  int Size(File& f, std::int64_t& size) override;
  int Sync(File& f) override;
  int Truncate(File& f, std::int64_t size) override;
  int Close(File& f) override;
  void Release(File& f) noexcept override;
  int Delete(const std::string& path) override;
  int ByteLock(File& f, std::int64_t offset, bool lock) override;
  int WholeFileLock(File& f, bool lock) override;
  bool IsSymbolicLink(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  bool SameFile(const File& f, const std::string& path) override;
  bool SameFile(const File& a, const File& b) override;
  bool DirAllowsCreating(const std::string& dir, std::string* reason) override;
  bool ListDirectory(const std::string& dir, std::vector<std::string>& names,
                     std::string* reason) override;

 private:
  struct OpenFile {
    std::shared_ptr<std::string> bytes;
    std::string path;
    std::int64_t position = 0;
  };
  OpenFile* Find(const File& f);
  const OpenFile* Find(const File& f) const;

  Env env_{};
  bool envMade_ = false;
  std::map<std::string, std::shared_ptr<std::string>> files_;
  std::map<int, OpenFile> open_;
  // Handles far above any real descriptor: a File left open at its end
  // closes a number the system never gave out.
  int next_ = 1 << 24;
};
