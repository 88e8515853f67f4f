#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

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
