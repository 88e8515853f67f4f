#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t LargeTables = std::size_t{4} << 20;

// Bulk memory is process-wide: each test starts by saying it needs much, as
// a large run does, and skips where the build or the system gives none.
bool BulkMemoryOffered() {
  ExpectBulkMemory(LargeTables);
  void* probe = TakeBulkMemory(64, false);
  if (probe == nullptr) return false;
  GiveBackBulkMemory(probe, 64);
  return true;
}

TEST(BulkMemoryTest, BlocksAreAlignedApartAndAZeroedOneIsZeroAfterReuse) {
  if (!BulkMemoryOffered()) GTEST_SKIP() << "no bulk memory in this build";
  constexpr std::size_t Size = 100000;
  auto* a = static_cast<unsigned char*>(TakeBulkMemory(Size, true));
  auto* b = static_cast<unsigned char*>(TakeBulkMemory(10, false));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 64, 0u);
  EXPECT_TRUE(b >= a + Size || b + 10 <= a);
  std::memset(a, 0xAB, Size);
  std::memset(b, 0xCD, 10);
  // b is the last block: given back, its room is the next block's; then a.
  EXPECT_TRUE(GiveBackBulkMemory(b, 10));
  EXPECT_TRUE(GiveBackBulkMemory(a, Size));
  auto* again = static_cast<unsigned char*>(TakeBulkMemory(Size + 64, true));
  ASSERT_NE(again, nullptr);
  std::size_t nonZero = 0;
  for (std::size_t i = 0; i < Size + 64; ++i) nonZero += again[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  EXPECT_TRUE(GiveBackBulkMemory(again, Size + 64));
}

TEST(BulkMemoryTest, WhatItCannotGiveComesFromTheHeap) {
  if (!BulkMemoryOffered()) GTEST_SKIP() << "no bulk memory in this build";
  EXPECT_EQ(TakeBulkMemory(std::size_t{1} << 40, false), nullptr);
  int onHeap = 0;
  EXPECT_FALSE(GiveBackBulkMemory(&onHeap, sizeof onHeap));
  // A container growing past a big block of its own keeps what it held, the
  // old copies given back under the newer ones.
  std::vector<std::uint32_t, BulkAllocator<std::uint32_t>> grown;
  for (std::uint32_t i = 0; i < 3000000; ++i) grown.push_back(i * 7);
  std::size_t wrong = 0;
  for (std::uint32_t i = 0; i < grown.size(); ++i) wrong += grown[i] != i * 7;
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
