#include "stats/tally.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "control/control.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/run_end.h"
#include "util/text.h"

template <typename T>
T* ZeroedAllocator<T>::allocate(std::size_t n) {
  if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
  // Both know which memory is fresh and zero already and leave it.
  if (void* p = TakeBulkMemory(n * sizeof(T), true)) return static_cast<T*>(p);
  if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
  throw std::bad_alloc();
}

template <typename T>
void ZeroedAllocator<T>::deallocate(T* p, std::size_t n) noexcept {
  if (!GiveBackBulkMemory(p, n * sizeof(T))) std::free(p);
}

template struct ZeroedAllocator<TallyCell>;

namespace {

// The lookup starts small: a run over a handful of messages should not pay
// for a table sized for thousands.
constexpr std::size_t FirstCellCount = 512;
constexpr std::size_t KeyBytes = sizeof(TallyName::words);
// Lookups waiting for memory together.
constexpr std::size_t Batch = 16;
// Entries mapped in one go ahead of use, about 64 KiB of them.
constexpr std::size_t PrepareStretch = 65536 / sizeof(TallyEntry);
// A lookup this large is mapped in one go when it is made.
constexpr std::size_t PreparedCellBytes = 65536;

constexpr std::uint64_t Ones = 0x0101010101010101ull;
constexpr std::uint64_t Highs = 0x8080808080808080ull;

// The high bit of each byte of w that is a small letter, every other bit
// clear: the letters are found by adding to the seven low bits, which
// cannot carry into the next byte, and by the high bit of the byte itself.
inline std::uint64_t SmallLetters(std::uint64_t w) {
  const std::uint64_t low = w & ~Highs;
  const std::uint64_t fromA = low + (0x80 - 'a') * Ones;
  const std::uint64_t pastZ = low + (0x80 - 'z' - 1) * Ones;
  // A byte past 'z' is past 'a' too, so the high bits that differ are the
  // letters'.
  return (fromA ^ pastZ) & ~w & Highs;
}

// The key's bytes kept, then those cleared: the mask of a key's first n
// bytes is the KeyBytes from n bytes before the middle, read without a
// branch on n (the lengths met vary from key to key).
constexpr std::array<unsigned char, 2 * KeyBytes> KeepThenClear = [] {
  std::array<unsigned char, 2 * KeyBytes> a{};
  for (std::size_t i = 0; i < KeyBytes; ++i) a[i] = 0xFF;
  return a;
}();

// The length byte's place in the last word, as a shift.
constexpr unsigned LengthShift = std::endian::native == std::endian::little
                                     ? 8 * (TallyName::LengthByte % 8)
                                     : 8 * (7 - TallyName::LengthByte % 8);
static_assert(TallyName::LengthByte / 8 == 4, "the length byte lies in the last word");

// A text as the tally keeps it (cut, blanks taken off) in the spelling met,
// and a hash that is the same for every spelling of it.
struct Key {
  TallyName raw;
  std::uint32_t hash;
};

// Each byte's 0x20 bit: the only bit in which a capital and its small
// letter differ.
constexpr std::uint64_t CaseBits = 0x2020202020202020ull;

// The hash of k.raw's words with every byte's case bit cleared: two
// spellings of a text hash alike without folding them. Other bytes that
// differ only in that bit (a space and a zero, '@' and '`') hash alike
// too; that only costs a comparison, which folds exactly (SameText). The
// length byte is hashed whole.
inline void HashKey(Key& k) {
  constexpr std::uint64_t LastCaseBits = CaseBits & ~(0xFFull << LengthShift);
  const std::uint64_t* w = k.raw.words;
  std::uint64_t h =
      (w[0] & ~CaseBits) * 0x9E3779B97F4A7C15ull ^ (w[1] & ~CaseBits) * 0xC2B2AE3D27D4EB4Full ^
      (w[2] & ~CaseBits) * 0x165667B19E3779F9ull ^ (w[3] & ~CaseBits) * 0x27D4EB2F165667C5ull ^
      (w[4] & ~LastCaseBits) * 0x85EBCA77C2B2AE63ull;
  h ^= h >> 31;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  k.hash = static_cast<std::uint32_t>(h);
}

// s holds n bytes of text (n at most 35) and is readable for 40 bytes.
inline void MakeKey(const unsigned char* s, std::size_t n, Key& k) {
  // The cut came first, so leading spaces eat into the 35 characters; then
  // trailing and leading blanks go (only the space itself).
  while (n > 0 && s[n - 1] == ' ') --n;
  unsigned char moved[KeyBytes];
  if (n > 0 && s[0] == ' ') {
    std::size_t begin = 1;
    while (begin < n && s[begin] == ' ') ++begin;
    n -= begin;
    std::memset(moved, 0, sizeof moved);
    std::memcpy(moved, s + begin, n);
    s = moved;
  }
  std::uint64_t text[5], keep[5];
  std::memcpy(text, s, KeyBytes);
  std::memcpy(keep, KeepThenClear.data() + (KeyBytes - n), KeyBytes);
  for (std::size_t i = 0; i < 5; ++i) k.raw.words[i] = text[i] & keep[i];
  // n is at most 35, so the length byte was cleared; written as part of its
  // word, the hash below reads the word back whole.
  k.raw.words[4] |= static_cast<std::uint64_t>(n) << LengthShift;
  HashKey(k);
}

// A text given whole: cut to 35 first, into a buffer that can be read for
// 40 bytes.
inline void MakeKey(std::string_view text, Key& k) {
  unsigned char buf[KeyBytes] = {};
  const std::size_t n = text.size() < TallyTextMax ? text.size() : TallyTextMax;
  std::memcpy(buf, text.data(), n);
  MakeKey(buf, n, k);
}

inline bool SameText(const TallyName& stored, const Key& k) {
  const std::uint64_t* w = stored.words;
  const std::uint64_t* r = k.raw.words;
  const std::uint64_t d[5] = {w[0] ^ r[0], w[1] ^ r[1], w[2] ^ r[2], w[3] ^ r[3], w[4] ^ r[4]};
  const std::uint64_t any = d[0] | d[1] | d[2] | d[3] | d[4];
  // Most texts come back in the spelling they were first met in.
  if (any == 0) return true;
  // The same text in another case differs only in the case bits (the
  // length byte included, which has to be equal)...
  if ((any & ~CaseBits) != 0) return false;
  // ...and only in letters: a byte that differs in its case bit is the
  // same letter in both when, that bit set, it is a small letter. Shifted
  // by two, a differing byte's case bit is its high bit.
  std::uint64_t notLetters = 0;
  for (std::size_t i = 0; i < 5; ++i) notLetters |= (d[i] << 2) & ~SmallLetters(w[i] | CaseBits);
  return notLetters == 0;
}

// The parts of a cell of a lookup of mask + 1 cells (see TallyCell).
inline std::int32_t IndexIn(TallyCell c, std::size_t mask) {
  return static_cast<std::int32_t>(c & mask);
}
inline bool SameHashTag(TallyCell c, std::uint32_t hash, std::size_t mask) {
  return ((c ^ hash) & ~mask) == 0;
}
inline TallyCell MakeCell(std::uint32_t hash, std::int32_t index, std::size_t mask) {
  return static_cast<TallyCell>((hash & ~mask) | static_cast<std::size_t>(index));
}

inline std::size_t CellOf(const TallyTable& t, const Key& k) {
  const std::size_t mask = t.cells.size() - 1;
  for (std::size_t i = k.hash & mask;; i = (i + 1) & mask) {
    const TallyCell c = t.cells[i];
    if (c == 0) return i;
    if (SameHashTag(c, k.hash, mask) &&
        SameText(t.entries[static_cast<std::size_t>(IndexIn(c, mask))].name, k))
      return i;
  }
}

// The entry a cell found by CellOf names, or 0 for a free one.
inline std::int32_t EntryAt(const TallyTable& t, std::size_t cell) {
  return IndexIn(t.cells[cell], t.cells.size() - 1);
}

// A lookup with room for entries in all at half load at most, the old
// cells moved into it.
void Grow(TallyTable& t, std::size_t entries) {
  std::size_t size = t.cells.empty() ? FirstCellCount : t.cells.size();
  while (entries * 2 > size) size *= 2;
  std::vector<TallyCell, ZeroedAllocator<TallyCell>> old(size);
  // Probes read a cell before an insert writes it: a page first mapped for
  // reading would be mapped a second time for the write.
  if (size * sizeof(TallyCell) >= PreparedCellBytes)
    PrepareForWriting(old.data(), size * sizeof(TallyCell));
  old.swap(t.cells);
  // A cell keeps only some bits of its hash, so the hashes are made again
  // from the entries; a scan sizes its table before it counts, so this is
  // only done for tables counted one text at a time.
  const std::size_t mask = size - 1;
  for (std::int32_t e = 1; e < t.nextIndex; ++e) {
    Key k;
    k.raw = t.entries[static_cast<std::size_t>(e)].name;
    HashKey(k);
    std::size_t i = k.hash & mask;
    while (t.cells[i] != 0) i = (i + 1) & mask;
    t.cells[i] = MakeCell(k.hash, e, mask);
  }
}

// Room for more entries before the probes, so that the free cell a probe
// finds is still the one to fill.
inline void MakeRoom(TallyTable& t, std::size_t more) {
  // Entry 0 is only written once the table is used, so a reserved table
  // nobody counts into is never touched.
  if (t.entries.empty()) {
    t.entries.emplace_back();
    t.firstMet.push_back(0);
    t.nextIndex = 1;
  }
  const std::size_t entries = static_cast<std::size_t>(t.nextIndex) - 1 + more;
  if (entries * 2 > t.cells.size()) Grow(t, entries);
}

// The next stretch of the room reserved for entries, mapped in one go.
void PrepareEntries(TallyTable& t) {
  // Stretches grow with the table, so that a small one maps little.
  const std::size_t at = t.entries.size();
  const std::size_t wanted = std::clamp<std::size_t>(at, 4096 / sizeof(TallyEntry), PrepareStretch);
  const std::size_t n = std::min(wanted, t.entries.capacity() - at);
  if (n == 0) return;
  PrepareForWriting(t.entries.data() + at, n * sizeof(TallyEntry));
  if (t.firstMet.capacity() >= at + n)
    PrepareForWriting(t.firstMet.data() + at, n * sizeof(std::uint64_t));
  t.preparedEntries = at + n;
}

std::int32_t Insert(TallyTable& t, std::size_t cell, const Key& k, std::int32_t count,
                    std::uint32_t place, std::uint64_t firstMet) {
  if (t.entries.size() >= t.preparedEntries) PrepareEntries(t);
  t.entries.push_back(TallyEntry{k.raw, count, place});
  t.firstMet.push_back(firstMet);
  const std::int32_t index = t.nextIndex;
  t.cells[cell] = MakeCell(k.hash, index, t.cells.size() - 1);
  t.nextIndex = static_cast<std::int32_t>(t.entries.size());
  return index;
}

// Counts k met at place in slot; the room is made already. The probe of
// CellOf, with the entry it finds counted where it is found.
inline void Count(TallyTable& t, const Key& k, std::uint32_t place, std::uint64_t slot) {
  const TallyCell* const cells = t.cells.data();
  const std::size_t mask = t.cells.size() - 1;
  for (std::size_t i = k.hash & mask;; i = (i + 1) & mask) {
    const TallyCell c = cells[i];
    if (c == 0) {
      Insert(t, i, k, 1, place, slot);
      return;
    }
    if (!SameHashTag(c, k.hash, mask)) continue;
    const auto found = static_cast<std::size_t>(IndexIn(c, mask));
    TallyEntry& e = t.entries[found];
    if (!SameText(e.name, k)) continue;
    ++e.count;
    // Met in an earlier place than before: that spelling is the one kept.
    // In the same place the slot is always a later one.
    if (place < e.place) {
      e.place = place;
      e.name = k.raw;
      t.firstMet[found] = slot;
    }
    return;
  }
}

}  // namespace

TallyName::TallyName(std::string_view s) {
  const std::size_t n = s.size() < TallyTextMax ? s.size() : TallyTextMax;
  auto* bytes = reinterpret_cast<unsigned char*>(words);
  std::memcpy(bytes, s.data(), n);
  bytes[LengthByte] = static_cast<unsigned char>(n);
}

bool ReserveTallyTable(TallyTable& t) {
  try {
    t.entries.reserve(TallyCapacity + 1);
    t.firstMet.reserve(TallyCapacity + 1);
    ClearTallyTable(t);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void ClearTallyTable(TallyTable& t) {
  // clear() keeps the reserved room, so a cleared table does not shrink.
  t.entries.clear();
  t.firstMet.clear();
  t.nextIndex = 1;
  t.preparedEntries = 0;
  t.cells.clear();
  t.cells.shrink_to_fit();
}

std::int32_t TallyAdd(TallyTable& t, std::string_view text, std::int32_t count) {
  MakeRoom(t, 1);
  Key k;
  k.raw = TallyName(text);
  HashKey(k);
  const auto index = static_cast<std::uint32_t>(t.nextIndex);
  return Insert(t, CellOf(t, k), k, count, 0, index);
}

std::int32_t TallyFind(const TallyTable& t, std::string_view text) {
  if (t.cells.empty()) return 0;
  Key k;
  MakeKey(text, k);
  return EntryAt(t, CellOf(t, k));
}

void TallyReserve(TallyTable& t, std::size_t entries) {
  // What the tables below take at most, cells included.
  ExpectBulkMemory(entries * (sizeof(TallyEntry) + sizeof(std::uint64_t) + 4 * sizeof(TallyCell)));
  try {
    MakeRoom(t, 0);
    const auto held = static_cast<std::size_t>(t.nextIndex) - 1;
    MakeRoom(t, entries > held ? entries - held : 0);
    t.entries.reserve(entries + 1);
    t.firstMet.reserve(entries + 1);
  } catch (const std::bad_alloc&) {
    // Only a hint: the table still grows as it fills.
  }
}

void TallyKey(TallyTable& t, std::string_view rawKey) {
  Key k;
  MakeKey(rawKey, k);
  MakeRoom(t, 1);
  // Counted one after the other: a new entry is first met at its index.
  Count(t, k, 0, static_cast<std::uint32_t>(t.nextIndex));
}

void TallyFields(TallyTable& t, const TallyFieldAt* fields, std::size_t count,
                 std::size_t readable) {
  static_assert(KeyBytes == KeyReadAhead, "the read-ahead a reader promises is the key's words");
  const bool wordsReadable = readable >= KeyBytes;
  // Past the reserved tables the room comes from the heap as the scan goes;
  // its refusal ends the run as run-time error 203.
  Key keys[Batch];
  for (std::size_t first = 0; first < count; first += Batch) {
    const std::size_t n = count - first < Batch ? count - first : Batch;
    MakeRoom(t, n);
    const std::size_t mask = t.cells.size() - 1;
    const TallyFieldAt* f = fields + first;
    // The keys first, each asking for its cell; then the entries those
    // cells name; then the counting, when most of it has arrived.
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t length = f[j].size < TallyTextMax ? f[j].size : TallyTextMax;
      if (wordsReadable) {
        MakeKey(f[j].bytes, length, keys[j]);
      } else {
        // A key that ends where its buffer does is read from a copy.
        unsigned char copy[KeyBytes] = {};
        // An absent key (an empty text) may come without any bytes at all.
        if (length != 0) std::memcpy(copy, f[j].bytes, length);
        MakeKey(copy, length, keys[j]);
      }
      __builtin_prefetch(&t.cells[keys[j].hash & mask]);
    }
    for (std::size_t j = 0; j < n; ++j) {
      // Only an entry that may hold the key: most new texts land on a
      // free cell or on another text's.
      const TallyCell c = t.cells[keys[j].hash & mask];
      if (const std::int32_t e = SameHashTag(c, keys[j].hash, mask) ? IndexIn(c, mask) : 0) {
        const char* at = reinterpret_cast<const char*>(&t.entries[static_cast<std::size_t>(e)]);
        __builtin_prefetch(at);
        __builtin_prefetch(at + sizeof(TallyEntry) - 1);
      }
    }
    for (std::size_t j = 0; j < n; ++j) Count(t, keys[j], f[j].place, f[j].order);
  }
}
