#include "support/memory_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

void MemoryFiles::Put(const std::string& path, std::string bytes) {
  files_[path] = std::make_shared<std::string>(std::move(bytes));
}

const std::string* MemoryFiles::Get(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : it->second.get();
}

const Env& MemoryFiles::EnvWithThese() {
  if (!envMade_) {
    env_ = CurrentEnv();
    env_.files = this;
    envMade_ = true;
  }
  return env_;
}

MemoryFiles::OpenFile* MemoryFiles::Find(const File& f) {
  auto it = open_.find(HandleOf(f));
  return it == open_.end() ? nullptr : &it->second;
}

const MemoryFiles::OpenFile* MemoryFiles::Find(const File& f) const {
  auto it = open_.find(HandleOf(f));
  return it == open_.end() ? nullptr : &it->second;
}

int MemoryFiles::Open(File& f, const std::string& path, OpenMode mode) {
  ReleaseHeld(f);
  f.path = path;
  f.openError = 0;
  std::shared_ptr<std::string> bytes;
  auto it = files_.find(path);
  switch (mode) {
    case OpenMode::Read:
    case OpenMode::ReadNoLink:
      if (it == files_.end()) {
        f.openError = ENOENT;
        return DosErrorFromErrno(ENOENT, FileOp::Open);
      }
      bytes = it->second;
      break;
    case OpenMode::CreateNew:
      if (it != files_.end()) {
        f.openError = EEXIST;
        return DosErrorFromErrno(EEXIST, FileOp::Create);
      }
      [[fallthrough]];
    case OpenMode::OpenOrCreate:
    case OpenMode::OpenOrCreateNoLink:
      if (it == files_.end()) it = files_.emplace(path, std::make_shared<std::string>()).first;
      bytes = it->second;
      break;
    case OpenMode::Empty:
      bytes = std::make_shared<std::string>();
      break;
  }
  Adopt(f, next_++);
  open_[HandleOf(f)] = OpenFile{bytes, path, 0};
  return 0;
}

int MemoryFiles::Read(File& f, void* buf, std::size_t n, std::size_t& got) {
  OpenFile* o = Find(f);
  if (o == nullptr) return DosBadHandle;
  const int code = ReadAt(f, o->position, buf, n, got);
  o->position += static_cast<std::int64_t>(got);
  return code;
}

int MemoryFiles::ReadAt(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  OpenFile* o = Find(f);
  if (o == nullptr) return DosBadHandle;
  const auto size = static_cast<std::int64_t>(o->bytes->size());
  if (offset < 0) return DosErrorFromErrno(EINVAL, FileOp::Read);
  if (offset >= size) return 0;
  got =
      static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), size - offset));
  std::memcpy(buf, o->bytes->data() + offset, got);
  return 0;
}

int MemoryFiles::Write(File& f, const void* buf, std::size_t n) {
  OpenFile* o = Find(f);
  if (o == nullptr) return DosBadHandle;
  const int code = WriteAt(f, o->position, buf, n);
  if (code == 0) o->position += static_cast<std::int64_t>(n);
  return code;
}

int MemoryFiles::WriteAt(File& f, std::int64_t offset, const void* buf, std::size_t n) {
  OpenFile* o = Find(f);
  if (o == nullptr) return DosBadHandle;
  if (offset < 0) return DosErrorFromErrno(EIO, FileOp::Write);
  const auto end = static_cast<std::size_t>(offset) + n;
  if (o->bytes->size() < end) o->bytes->resize(end, '\0');
  std::memcpy(o->bytes->data() + offset, buf, n);
  return 0;
}

int MemoryFiles::Size(File& f, std::int64_t& size) {
  OpenFile* o = Find(f);
  if (o == nullptr) return DosBadHandle;
  size = static_cast<std::int64_t>(o->bytes->size());
  return 0;
}

int MemoryFiles::Sync(File& f) {
  return Find(f) == nullptr ? DosBadHandle : 0;
}

int MemoryFiles::Truncate(File& f, std::int64_t size) {
  OpenFile* o = Find(f);
  if (o == nullptr) return DosBadHandle;
  if (size < 0) return DosErrorFromErrno(EINVAL, FileOp::Truncate);
  o->bytes->resize(static_cast<std::size_t>(size), '\0');
  return 0;
}

int MemoryFiles::Close(File& f) {
  const bool was = open_.erase(HandleOf(f)) > 0;
  Forget(f);
  return was ? 0 : DosBadHandle;
}

void MemoryFiles::Release(File& f) noexcept {
  open_.erase(HandleOf(f));
  Forget(f);
}

int MemoryFiles::Delete(const std::string& path) {
  return files_.erase(path) > 0 ? 0 : DosErrorFromErrno(ENOENT, FileOp::Delete);
}

int MemoryFiles::ByteLock(File& f, std::int64_t, bool) {
  return Find(f) == nullptr ? DosBadHandle : NoSuchLock;
}

int MemoryFiles::WholeFileLock(File& f, bool) {
  return Find(f) == nullptr ? DosBadHandle : NoSuchLock;
}

bool MemoryFiles::IsSymbolicLink(const std::string&) {
  return false;
}

bool MemoryFiles::SameFile(const std::string& a, const std::string& b) {
  return a == b && files_.count(a) > 0;
}

bool MemoryFiles::SameFile(const File& f, const std::string& path) {
  const OpenFile* o = Find(f);
  auto it = files_.find(path);
  return o != nullptr && it != files_.end() && it->second == o->bytes;
}

bool MemoryFiles::SameFile(const File& a, const File& b) {
  const OpenFile* x = Find(a);
  const OpenFile* y = Find(b);
  return x != nullptr && y != nullptr && x->bytes == y->bytes;
}

bool MemoryFiles::DirAllowsCreating(const std::string&, std::string*) {
  return true;
}

bool MemoryFiles::ListDirectory(const std::string& named, std::vector<std::string>& names,
                                std::string*) {
  // A directory is named with its '/' or without, as on disk.
  const std::string dir = named.empty() || named.back() == '/' ? named : named + "/";
  names.clear();
  for (const auto& [path, bytes] : files_) {
    if (path.compare(0, dir.size(), dir) != 0) continue;
    const std::string rest = path.substr(dir.size());
    if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
  }
  return true;
}
