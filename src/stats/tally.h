// The distinct receivers, writers or subjects with their counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/base_interface.h"
#include "control/control.h"
#include "platform/memory.h"

inline constexpr int TallyCapacity = 1820;  // reserved at start; tables grow past it
inline constexpr int TallyTextMax = KeyTextMax;

// One text of a table in the spelling it was first met in: its bytes, zeros
// after them and its length in the last of 40 bytes. Kept as five words, so
// that a lookup folds and compares eight bytes at a time, and so that a
// table of thousands of names is one block of memory and not one per name.
struct TallyName {
  static constexpr std::size_t LengthByte = 39;
  std::uint64_t words[5] = {};

  TallyName() = default;
  TallyName(std::string_view s);  // NOLINT: stands in for a text
  std::size_t size() const { return Bytes()[LengthByte]; }
  std::string_view View() const { return {reinterpret_cast<const char*>(words), size()}; }
  operator std::string() const { return std::string(View()); }  // NOLINT
  bool empty() const { return size() == 0; }
  friend bool operator==(const TallyName& a, std::string_view b) { return a.View() == b; }
  friend std::ostream& operator<<(std::ostream& os, const TallyName& n) { return os << n.View(); }

 private:
  const unsigned char* Bytes() const { return reinterpret_cast<const unsigned char*>(words); }
};

// One entry of a table, kept together so that counting a text touches one
// place in memory.
struct TallyEntry {
  TallyName name;
  std::int32_t count = 0;
  // With TallyTable::firstMet, where the entry was first met (see there).
  std::uint32_t place = 0;
};

// A cell of the lookup, four bytes so that the lookup of a large table
// takes half the pages: an entry's index in the bits below the lookup's
// size (it is at most half full, so every index fits there), and above
// them the same bits of the hash of the entry's lower-case text, which
// tell different texts apart without reading their entries. 0 is a free
// cell.
using TallyCell = std::uint32_t;

// Memory for the lookup that comes zeroed (bulk memory, or the heap's):
// pages of a large table that no entry lands in are never touched.
template <typename T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}  // NOLINT
  T* allocate(std::size_t n);
  void deallocate(T* p, std::size_t) noexcept;
  // Elements are already zero; writing them again would touch every page.
  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
};

struct TallyTable {
  std::vector<TallyEntry, BulkAllocator<TallyEntry>> entries;  // 1-based: [0] unused
  // 1-based, with each entry's place: where it was first met, earlier first.
  // The ranking breaks ties on it and the name keeps the spelling met there.
  // A table counted one text after the other has place 0 and its index
  // here; the scan, which counts in slot order, gives the position of the
  // board in the list and the slot, which is the order of a walk board by
  // board.
  std::vector<std::uint64_t, BulkAllocator<std::uint64_t>> firstMet;
  std::int32_t nextIndex = 1;
  std::vector<TallyCell, ZeroedAllocator<TallyCell>> cells;  // a power of two in size
  // Entries whose memory is mapped already (see TallyReserve).
  std::size_t preparedEntries = 0;

  // Entry i's place and first order number: lower was met first.
  // The place above the order number, so that one comparison of the
  // ranking's inner loop tells which came first.
  using Order = unsigned __int128;
  Order OrderOf(std::size_t i) const {
    return static_cast<Order>(entries[i].place) << 64 | firstMet[i];
  }
};

// A key for the scan to count, as the base hands it over (see KeyAt).
using TallyFieldAt = KeyAt;

// Reserves the reserved capacity and clears; false when memory runs out.
// The room is only asked for, not written, so a table the run does not use
// costs no memory of its own.
[[nodiscard]] bool ReserveTallyTable(TallyTable& t);
void ClearTallyTable(TallyTable& t);

// The same for a key already taken from a header.
void TallyKey(TallyTable& t, std::string_view rawKey);
// The scan's way in: keys in the order of a walk (a key met again in the
// same place always comes with a later order number), each readable for
// `readable` bytes from its start (see KeyReceiver::Take). Counted in small
// batches, so that the lookups of a batch wait for memory together.
void TallyFields(TallyTable& t, const TallyFieldAt* fields, std::size_t count,
                 std::size_t readable);
// A key kept as a counted text (a length byte, then capacity bytes), as
// the records of some formats keep theirs.
inline KeyAt CountedKeyAt(const unsigned char* counted, int capacity, std::uint32_t place,
                          std::uint64_t order) {
  const std::uint32_t length = counted[0];
  const auto cap = static_cast<std::uint32_t>(capacity);
  return KeyAt{counted + 1, length < cap ? length : cap, place, order};
}
// Adds text as a new entry with count; the caller knows it is not there
// (for tests, to build tables of a given shape).
std::int32_t TallyAdd(TallyTable& t, std::string_view text, std::int32_t count);
// The entry holding text (as counted: cut, blanks off, any letter case), or 0.
std::int32_t TallyFind(const TallyTable& t, std::string_view text);
// Makes room for entries in all, so that a scan that knows how many keys
// it will count does not grow the table as it goes: the lookup is sized
// for them at once, and the entries' memory is mapped ahead of them in
// stretches as they come.
void TallyReserve(TallyTable& t, std::size_t entries);
