#include "support/heap_refusal.h"

#include <cstdlib>
#include <new>

namespace {
std::size_t RefusedSize = 0;

void* Allocate(std::size_t n) {
  if (n != 0 && n == RefusedSize) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
}  // namespace

void RefuseAllocationsOf(std::size_t bytes) {
  RefusedSize = bytes;
}

void* operator new(std::size_t n) {
  return Allocate(n);
}
void* operator new[](std::size_t n) {
  return Allocate(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
