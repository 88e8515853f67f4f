#include "platform/memory.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>

void PrepareForWriting(void* p, std::size_t n) {
#ifdef MADV_POPULATE_WRITE
  if (p == nullptr || n == 0) return;
  static const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(p) & ~(pageSize - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(p) + n;
  // A page or two come as cheaply by their faults as by the call.
  if (end - begin <= 2 * pageSize) return;
  // Older kernels refuse the advice; the pages then come as they are written.
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

void KeepHeapForTheRun() noexcept {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  // Where the heap cannot be told, it works as it always does.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool BulkMemoryUsed = false;  // the checker sees heap blocks only
#else
constexpr bool BulkMemoryUsed = true;
#endif

// Address space only until used: the stretch is made readable and writable
// as blocks reach into it, so that memory the system cannot promise is
// refused at the block's take (and taken from the heap, which may refuse it
// as the run's heap error) rather than at its first write.
constexpr std::size_t ReservedBytes = std::size_t{256} << 20;
// The size of the big pages the stretch is laid out for.
constexpr std::size_t BigPageBytes = std::size_t{2} << 20;
constexpr std::size_t CommitStep = BigPageBytes;
constexpr std::size_t Alignment = 64;
// Below this, small pages cost less than one big one.
constexpr std::size_t BigPagesWorth = std::size_t{512} << 10;
// A block given back below the top this large gives its pages back too: a
// table that grew leaves its old copy there.
constexpr std::size_t ReturnedPagesWorth = std::size_t{1} << 20;

std::size_t RoundUp(std::size_t n, std::size_t step) {
  return (n + step - 1) / step * step;
}

class BulkStretch {
 public:
  void* Take(std::size_t bytes, bool zeroed) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (base_ == nullptr || bytes == 0) return nullptr;
    const std::size_t size = RoundUp(bytes, Alignment);
    if (size < bytes || size > ReservedBytes - top_) return nullptr;
    if (top_ + size > committed_) {
      const std::size_t want = RoundUp(top_ + size, CommitStep);
      if (mprotect(base_ + committed_, want - committed_, PROT_READ | PROT_WRITE) != 0)
        return nullptr;
      committed_ = want;
    }
    char* p = base_ + top_;
    // Below the highest block ever taken, the memory may hold old bytes.
    if (zeroed && top_ < dirtyTop_) std::memset(p, 0, std::min(size, dirtyTop_ - top_));
    top_ += size;
    dirtyTop_ = std::max(dirtyTop_, top_);
    ++held_;
    return p;
  }

  bool GiveBack(void* p, std::size_t bytes) {
    const std::lock_guard<std::mutex> hold(mutex_);
    char* c = static_cast<char*>(p);
    if (base_ == nullptr || c < base_ || c >= base_ + ReservedBytes) return false;
    const std::size_t at = static_cast<std::size_t>(c - base_);
    const std::size_t size = RoundUp(bytes, Alignment);
    if (--held_ == 0) {
      top_ = 0;
    } else if (at + size == top_) {
      top_ = at;
    } else if (size >= ReturnedPagesWorth) {
      static const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
      const std::size_t first = RoundUp(at, pageSize);
      const std::size_t end = (at + size) / pageSize * pageSize;
      if (end > first) madvise(base_ + first, end - first, MADV_DONTNEED);
    }
    return true;
  }

  // The stretch is only made for a run that needs much memory: a small one
  // takes its blocks from the heap, as cheaply as ever.
  void Expect(std::size_t bytes) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (base_ != nullptr || failed_ || bytes < BigPagesWorth) return;
    if (!BulkMemoryUsed) {
      failed_ = true;
      return;
    }
    // One big page more, to start the stretch on a boundary of them.
    void* raw = mmap(nullptr, ReservedBytes + BigPageBytes, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) {
      failed_ = true;
      return;
    }
    base_ = reinterpret_cast<char*>(RoundUp(reinterpret_cast<std::uintptr_t>(raw), BigPageBytes));
#ifdef MADV_HUGEPAGE
    // Nothing of it was touched yet, so every page of it may be a big one.
    madvise(base_, ReservedBytes, MADV_HUGEPAGE);
#endif
  }

 private:
  std::mutex mutex_;
  char* base_ = nullptr;
  bool failed_ = false;
  std::size_t committed_ = 0;
  std::size_t top_ = 0;
  std::size_t dirtyTop_ = 0;  // the end of the highest block ever taken
  std::size_t held_ = 0;      // blocks taken and not given back
};

// Process-wide, as the heap is (see memory.h); never destroyed, so that a
// container freed at the process's exit still finds it.
BulkStretch& Stretch() {
  static BulkStretch* const stretch = new BulkStretch;
  return *stretch;
}

}  // namespace

void* TakeBulkMemory(std::size_t bytes, bool zeroed) noexcept {
  return Stretch().Take(bytes, zeroed);
}

bool GiveBackBulkMemory(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return false;
  return Stretch().GiveBack(p, bytes);
}

void ExpectBulkMemory(std::size_t bytes) noexcept {
  Stretch().Expect(bytes);
}
