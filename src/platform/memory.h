// Memory for the big tables of a run.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

// Asks the system to map the pages of [p, p + n) for writing now, in one
// go: a table about to be filled costs less that way than one fault per
// page as the writes come. Contents stay as they are; only a hint, and
// not given for a range of one or two pages.
void PrepareForWriting(void* p, std::size_t n);

// Tells the heap that the process is one short run: blocks up to a few
// MiB come from its own memory rather than mappings of their own, and what
// is freed stays with it, since handing a block's pages back to the system
// costs more than the process's end, which gives them all back at once.
// Process-wide; called once, first thing in main.
void KeepHeapForTheRun() noexcept;

// Bulk memory: once a run says it will fill large tables (the tally's, the
// scan's buffers), they come from one stretch of address space the process
// keeps for them, taken from its start on, instead of from the heap. Filled
// from the heap, such tables touch hundreds of fresh pages, each mapped on
// its own by the system; the stretch is mapped in pages of 2 MiB where the
// system offers them, each about as fast as ninety small ones. What is
// given back is kept for the next block (the last block taken, or all once
// none is held) and handed to the system when the process ends, which
// costs less than returning it block by block.
//
// The stretch is process-wide, as the heap is; the calls may come from any
// thread. Before the first large expectation, where a build checks memory
// accesses (the sanitizers), and when the stretch cannot be had or is
// full, every block comes from the heap.

// A block of at least bytes, aligned for any table, or nullptr: take it
// from the heap instead. Zeroed when asked (fresh memory is zero already).
[[nodiscard]] void* TakeBulkMemory(std::size_t bytes, bool zeroed) noexcept;
// Gives back a block TakeBulkMemory gave; false when p is not one (heap
// memory, to be freed there).
bool GiveBackBulkMemory(void* p, std::size_t bytes) noexcept;
// Tables of about bytes in all come next: from a size on where the big
// pages cost less than small ones, bulk memory is used from now on.
void ExpectBulkMemory(std::size_t bytes) noexcept;

// An allocator for containers of bulk memory.
template <typename T>
struct BulkAllocator {
  using value_type = T;
  BulkAllocator() = default;
  template <typename U>
  BulkAllocator(const BulkAllocator<U>&) noexcept {}  // NOLINT
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    if (void* p = TakeBulkMemory(n * sizeof(T), false)) return static_cast<T*>(p);
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (!GiveBackBulkMemory(p, n * sizeof(T))) ::operator delete(p);
  }
  friend bool operator==(const BulkAllocator&, const BulkAllocator&) { return true; }
};
