#include "support/memory_files.h"

#include "platform/clock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

std::string ParentOf(const std::string& normal) {
  const std::string::size_type slash = normal.rfind('/');
  return slash == 0 ? "/" : normal.substr(0, slash);
}

std::string LastPartOf(const std::string& normal) {
  return normal.substr(normal.rfind('/') + 1);
}

}  // namespace

MemoryFiles::MemoryFiles(std::string cwd) : cwd_(std::move(cwd)) {
  entries_["/"] = NewNode(true);
  cwd_ = Normal(cwd_);
  MakeDirectory(cwd_);
}

MemoryFiles::~MemoryFiles() = default;

std::string MemoryFiles::Normal(const std::string& path) const {
  const std::string whole = !path.empty() && path[0] == '/' ? path : cwd_ + "/" + path;
  std::vector<std::string> parts;
  std::string::size_type at = 0;
  while (at <= whole.size()) {
    std::string::size_type end = whole.find('/', at);
    if (end == std::string::npos) end = whole.size();
    const std::string part = whole.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string normal;
  for (const std::string& p : parts) normal += "/" + p;
  return normal.empty() ? "/" : normal;
}

std::shared_ptr<MemoryFiles::Node> MemoryFiles::Find(const std::string& normal, int* err) const {
  const auto it = entries_.find(normal);
  if (it != entries_.end()) return it->second;
  if (err != nullptr) {
    // A file on the way is no directory to look in.
    *err = ENOENT;
    for (std::string up = ParentOf(normal); up != "/"; up = ParentOf(up)) {
      const auto p = entries_.find(up);
      if (p != entries_.end() && !p->second->dir) *err = ENOTDIR;
    }
  }
  return nullptr;
}

std::shared_ptr<MemoryFiles::Node> MemoryFiles::NewNode(bool dir) {
  auto node = std::make_shared<Node>();
  node->dir = dir;
  node->inode = nextInode_++;
  return node;
}

MemoryFiles::Handle* MemoryFiles::HandleOf(const File& f) {
  const auto it = handles_.find(FileSystem::HandleOf(f));
  return it == handles_.end() ? nullptr : &it->second;
}

const MemoryFiles::Handle* MemoryFiles::HandleOf(const File& f) const {
  const auto it = handles_.find(FileSystem::HandleOf(f));
  return it == handles_.end() ? nullptr : &it->second;
}

void MemoryFiles::DropHandle(int fd) {
  const auto it = handles_.find(fd);
  if (it == handles_.end()) return;
  Node& n = *it->second.node;
  for (auto l = n.byteLocks.begin(); l != n.byteLocks.end();)
    l = l->second == it->second.owner ? n.byteLocks.erase(l) : std::next(l);
  if (n.fileLock == it->second.owner) n.fileLock = 0;
  handles_.erase(it);
}

int MemoryFiles::Fail(FileOp op) const {
  return DosErrorFromErrno(EIO, op);
}

void MemoryFiles::MakeDirectory(const std::string& path) {
  const std::string normal = Normal(path);
  if (normal == "/") return;
  MakeDirectory(ParentOf(normal));
  auto& node = entries_[normal];
  if (!node) node = NewNode(true);
}

void MemoryFiles::PutFile(const std::string& path, std::string_view bytes) {
  PutFile(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

const Env& MemoryFiles::EnvWithThese() {
  if (!envMade_) {
    env_ = CurrentEnv();
    env_.files = this;
    envMade_ = true;
  }
  return env_;
}

void MemoryFiles::PutFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  const std::string normal = Normal(path);
  MakeDirectory(ParentOf(normal));
  auto& node = entries_[normal];
  if (!node) node = NewNode(false);
  node->data = bytes;
  node->durable = bytes;
  node->dirty = false;
}

void MemoryFiles::CopyFromDisk(const std::string& diskDir, const std::string& at) {
  MakeDirectory(at);
  for (const auto& e : fs::recursive_directory_iterator(diskDir)) {
    const std::string rel = fs::relative(e.path(), diskDir).string();
    const std::string to = Normal(at) + "/" + rel;
    if (e.is_directory()) {
      MakeDirectory(to);
    } else if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      PutFile(to, std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));
      // The copy keeps the time of its last change, which a MSGID serial
      // is taken past.
      const auto changed = std::chrono::file_clock::to_sys(e.last_write_time());
      entries_[Normal(to)]->modifiedMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(changed.time_since_epoch()).count();
    }
  }
}

void MemoryFiles::CopyToDisk(const std::string& at, const std::string& diskDir) const {
  fs::remove_all(diskDir);
  fs::create_directories(diskDir);
  const std::string root = Normal(at);
  for (const auto& [path, node] : entries_) {
    if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0 ||
        (root != "/" && path[root.size()] != '/'))
      continue;
    const fs::path to = fs::path(diskDir) / path.substr(root.size() + (root == "/" ? 0 : 1));
    if (node->dir) {
      fs::create_directories(to);
    } else {
      fs::create_directories(to.parent_path());
      std::ofstream out(to, std::ios::binary);
      out.write(reinterpret_cast<const char*>(node->data.data()),
                static_cast<std::streamsize>(node->data.size()));
    }
  }
}

bool MemoryFiles::Exists(const std::string& path) const {
  return Find(Normal(path)) != nullptr;
}

std::vector<unsigned char> MemoryFiles::Bytes(const std::string& path) const {
  const auto node = Find(Normal(path));
  return node ? node->data : std::vector<unsigned char>{};
}

std::vector<unsigned char> MemoryFiles::DurableBytes(const std::string& path) const {
  const auto node = Find(Normal(path));
  return node ? node->durable : std::vector<unsigned char>{};
}

std::vector<std::string> MemoryFiles::DirtyFiles() const {
  std::vector<std::string> dirty;
  for (const auto& [path, node] : entries_)
    if (node->dirty) dirty.push_back(path);
  return dirty;
}

void MemoryFiles::PowerOff() {
  off_ = true;
}

std::unique_ptr<MemoryFiles> MemoryFiles::Reboot(const std::set<std::string>& writtenBack) const {
  auto next = std::make_unique<MemoryFiles>(cwd_);
  for (const auto& [path, node] : entries_) {
    if (node->dir) {
      next->MakeDirectory(path);
      continue;
    }
    next->PutFile(path, writtenBack.count(path) != 0 ? node->data : node->durable);
  }
  return next;
}

int MemoryFiles::HoldByteLock(const std::string& path, std::int64_t offset) {
  const auto node = Find(Normal(path));
  if (!node || node->dir) return DosFileNotFound;
  if (otherProcess_ == 0) otherProcess_ = nextOwner_++;
  const auto it = node->byteLocks.find(offset);
  if (it != node->byteLocks.end() && it->second != otherProcess_) return DosLockViolation;
  node->byteLocks[offset] = otherProcess_;
  return DosOk;
}

int MemoryFiles::HoldFileLock(const std::string& path) {
  const auto node = Find(Normal(path));
  if (!node || node->dir) return DosFileNotFound;
  if (otherProcess_ == 0) otherProcess_ = nextOwner_++;
  if (node->fileLock != 0 && node->fileLock != otherProcess_) return DosLockViolation;
  node->fileLock = otherProcess_;
  return DosOk;
}

void MemoryFiles::ReleaseHeldLocks() {
  if (otherProcess_ == 0) return;
  for (auto& [path, node] : entries_) {
    for (auto l = node->byteLocks.begin(); l != node->byteLocks.end();)
      l = l->second == otherProcess_ ? node->byteLocks.erase(l) : std::next(l);
    if (node->fileLock == otherProcess_) node->fileLock = 0;
  }
}

bool MemoryFiles::AnyLockOn(const std::string& path) const {
  const auto node = Find(Normal(path));
  return node && (!node->byteLocks.empty() || node->fileLock != 0);
}

std::size_t MemoryFiles::OpenFiles() const {
  return handles_.size();
}

int MemoryFiles::Open(File& f, const std::string& path, OpenMode mode) {
  ReleaseHeld(f);
  f.path = path;
  f.openError = 0;
  const FileOp op = OpOfOpen(mode);
  if (off_) {
    if (mode != OpenMode::Empty) f.openError = EIO;
    return Fail(op);
  }
  std::shared_ptr<Node> node;
  bool writable = false;
  if (mode == OpenMode::Empty) {
    // A file of its own that no name leads to.
    node = NewNode(false);
  } else {
    const std::string normal = Normal(path);
    int err = 0;
    node = Find(normal, &err);
    const bool creates = op == FileOp::Create;
    if (!node) {
      const auto parent = err == ENOENT ? Find(ParentOf(normal)) : nullptr;
      if (!creates || !parent) {
        f.openError = err;
        // ENOENT with a directory on the way missing is a missing path.
        if (err == ENOENT && !parent && ParentOf(normal) != "/") return DosPathNotFound;
        return DosErrorFromErrno(err, op);
      }
      if (!parent->dir) {
        f.openError = ENOTDIR;
        return DosErrorFromErrno(ENOTDIR, op);
      }
      node = NewNode(false);
      entries_[normal] = node;
    } else if (mode == OpenMode::CreateNew) {
      f.openError = EEXIST;
      return DosErrorFromErrno(EEXIST, op);
    } else if (node->dir) {
      // Opened for reading a directory opens, and is then no regular file;
      // for writing its open fails.
      f.openError = EISDIR;
      return creates ? DosErrorFromErrno(EISDIR, op) : DosAccessDenied;
    }
    writable = creates;
  }
  Handle h;
  h.node = node;
  h.owner = nextOwner_++;
  h.writable = writable;
  const int fd = nextHandle_++;
  handles_[fd] = std::move(h);
  Adopt(f, fd);
  f.sizeAtOpen = static_cast<std::int64_t>(node->data.size());
  // The node stands for the inode: the same node, the same file.
  f.identityKnown = true;
  f.device = MemoryDevice;
  f.inode = reinterpret_cast<std::uintptr_t>(node.get());
  return DosOk;
}

int MemoryFiles::Read(File& f, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  Handle* h = HandleOf(f);
  if (h == nullptr) return DosBadHandle;
  const int e = ReadAt(f, h->pos, buf, n, got);
  h->pos += static_cast<std::int64_t>(got);
  return e;
}

int MemoryFiles::ReadAt(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) {
  got = 0;
  Handle* h = HandleOf(f);
  if (h == nullptr) return DosBadHandle;
  if (off_) return Fail(FileOp::Read);
  if (offset < 0) return DosErrorFromErrno(EINVAL, FileOp::Read);
  const std::vector<unsigned char>& data = h->node->data;
  const std::size_t at = static_cast<std::size_t>(offset);
  if (at >= data.size()) return DosOk;
  got = std::min(n, data.size() - at);
  std::memcpy(buf, data.data() + at, got);
  return DosOk;
}

int MemoryFiles::Write(File& f, const void* buf, std::size_t n) {
  Handle* h = HandleOf(f);
  if (h == nullptr) return DosBadHandle;
  const int e = WriteAt(f, h->pos, buf, n);
  if (e == DosOk) h->pos += static_cast<std::int64_t>(n);
  return e;
}

int MemoryFiles::WriteAt(File& f, std::int64_t offset, const void* buf, std::size_t n) {
  Handle* h = HandleOf(f);
  if (h == nullptr) return DosBadHandle;
  if (offset < 0) return RtDiskWrite;
  if (off_) return Fail(FileOp::Write);
  if (!h->writable) return DosErrorFromErrno(EBADF, FileOp::Write);
  if (n == 0) return DosOk;
  std::vector<unsigned char>& data = h->node->data;
  const std::size_t at = static_cast<std::size_t>(offset);
  if (data.size() < at + n) data.resize(at + n);
  std::memcpy(data.data() + at, buf, n);
  h->node->dirty = true;
  h->node->modifiedMs = UtcNowMs();
  return DosOk;
}

int MemoryFiles::Size(File& f, std::int64_t& size) {
  const Handle* h = HandleOf(f);
  if (h == nullptr) return DosBadHandle;
  if (off_) return Fail(FileOp::Size);
  size = static_cast<std::int64_t>(h->node->data.size());
  return DosOk;
}

int MemoryFiles::Sync(File& f) {
  Handle* h = HandleOf(f);
  if (h == nullptr) return DosBadHandle;
  if (off_) return Fail(FileOp::Sync);
  h->node->durable = h->node->data;
  h->node->dirty = false;
  return DosOk;
}

int MemoryFiles::Truncate(File& f, std::int64_t size) {
  Handle* h = HandleOf(f);
  if (h == nullptr) return DosBadHandle;
  if (off_) return Fail(FileOp::Write);
  if (size < 0 || !h->writable) return DosErrorFromErrno(EINVAL, FileOp::Write);
  h->node->data.resize(static_cast<std::size_t>(size));
  h->node->dirty = true;
  h->node->modifiedMs = UtcNowMs();
  return DosOk;
}

int MemoryFiles::Close(File& f) {
  const int fd = FileSystem::HandleOf(f);
  Forget(f);
  f.identityKnown = false;
  if (fd < 0) return DosBadHandle;
  DropHandle(fd);
  return DosOk;
}

void MemoryFiles::Release(File& f) noexcept {
  const int fd = FileSystem::HandleOf(f);
  Forget(f);
  DropHandle(fd);
}

int MemoryFiles::Position(File& f, std::int64_t& offset) {
  const Handle* h = HandleOf(f);
  if (h == nullptr) return DosBadHandle;
  if (off_) return Fail(FileOp::Size);
  offset = h->pos;
  return DosOk;
}

int MemoryFiles::Delete(const std::string& path) {
  if (off_) return Fail(FileOp::Delete);
  const std::string normal = Normal(path);
  int err = 0;
  const auto node = Find(normal, &err);
  if (!node) {
    if (err == ENOENT && ParentOf(normal) != "/" && !Find(ParentOf(normal))) return DosPathNotFound;
    return DosErrorFromErrno(err, FileOp::Delete);
  }
  if (node->dir) return DosErrorFromErrno(EISDIR, FileOp::Delete);
  // Open files keep the node, as an unlinked file stays readable.
  entries_.erase(normal);
  return DosOk;
}

int MemoryFiles::ByteLock(File& f, std::int64_t offset, bool lock) {
  Handle* h = HandleOf(f);
  if (h == nullptr) return DosBadHandle;
  if (off_) return NoSuchLock;
  auto& locks = h->node->byteLocks;
  const auto it = locks.find(offset);
  if (!lock) {
    if (it != locks.end() && it->second == h->owner) locks.erase(it);
    return DosOk;
  }
  if (it != locks.end() && it->second != h->owner) return DosLockViolation;
  locks[offset] = h->owner;
  return DosOk;
}

int MemoryFiles::WholeFileLock(File& f, bool lock) {
  Handle* h = HandleOf(f);
  if (h == nullptr) return DosBadHandle;
  if (off_) return NoSuchLock;
  std::uint64_t& holder = h->node->fileLock;
  if (!lock) {
    if (holder == h->owner) holder = 0;
    return DosOk;
  }
  if (holder != 0 && holder != h->owner) return DosLockViolation;
  holder = h->owner;
  return DosOk;
}

bool MemoryFiles::IsSymbolicLink(const std::string&) {
  return false;
}

bool MemoryFiles::SameFile(const std::string& a, const std::string& b) {
  if (off_) return false;
  const auto na = Find(Normal(a));
  const auto nb = Find(Normal(b));
  return na && na == nb;
}

bool MemoryFiles::SameFile(const File& f, const std::string& path) {
  if (off_) return false;
  const Handle* h = HandleOf(f);
  return h != nullptr && h->node == Find(Normal(path));
}

bool MemoryFiles::SameFile(const File& a, const File& b) {
  if (off_) return false;
  const Handle* ha = HandleOf(a);
  const Handle* hb = HandleOf(b);
  return ha != nullptr && hb != nullptr && ha->node == hb->node;
}

IdentityLook MemoryFiles::IdentityOf(const std::string& path, FileId& id) {
  const auto node = off_ ? nullptr : Find(Normal(path));
  if (!node) return IdentityLook::NotFound;
  id = FileId{MemoryDevice, reinterpret_cast<std::uintptr_t>(node.get())};
  return IdentityLook::Found;
}

bool MemoryFiles::DirAllowsCreating(const std::string& dir, std::string* reason) {
  int err = off_ ? EIO : 0;
  if (err == 0) {
    const auto node = Find(Normal(dir), &err);
    if (node && !node->dir) err = ENOTDIR;
    if (node && node->dir) err = 0;
  }
  if (err != 0 && reason) *reason = SystemErrorText(err);
  return err == 0;
}

bool MemoryFiles::DirTakesNewFile(const std::string& dir, std::string* reason) {
  return DirAllowsCreating(dir, reason);
}

int MemoryFiles::ModifiedSecond(File& f, std::int64_t& second) {
  const Handle* h = HandleOf(f);
  if (h == nullptr) return DosBadHandle;
  if (off_) return Fail(FileOp::Size);
  second = (h->node->modifiedMs + 999) / 1000;
  return DosOk;
}

std::string MemoryFiles::DirectoryWritableByAll(const std::string&) {
  return "";
}

bool MemoryFiles::ListDirectory(const std::string& dir, std::vector<std::string>& names,
                                std::string* reason) {
  names.clear();
  int err = off_ ? EIO : 0;
  const std::string normal = Normal(dir);
  if (err == 0) {
    const auto node = Find(normal, &err);
    if (node && !node->dir) err = ENOTDIR;
    if (node && node->dir) err = 0;
  }
  if (err != 0) {
    if (reason) *reason = SystemErrorText(err);
    return false;
  }
  names = {".", ".."};
  for (const auto& [path, node] : entries_)
    if (path != "/" && ParentOf(path) == normal) names.push_back(LastPartOf(path));
  return true;
}
