#include "stats/tally.h"

#include <bit>
#include <cstring>
#include <new>

#include "control/control.h"
#include "platform/files.h"
#include "platform/run_end.h"
#include "util/text.h"

namespace {

// The lookup starts small: a run over a handful of messages should not pay
// for a table sized for thousands.
constexpr std::size_t FirstCellCount = 512;
constexpr std::size_t KeyBytes = sizeof(TallyName::words);

constexpr std::uint64_t Ones = 0x0101010101010101ull;
constexpr std::uint64_t Highs = 0x8080808080808080ull;

// A-Z to a-z in each byte of w, every other byte as it was: the letters are
// found by adding to the seven low bits, which cannot carry into the next
// byte, and by the high bit of the byte itself.
inline std::uint64_t Fold8(std::uint64_t w) {
  const std::uint64_t low = w & ~Highs;
  const std::uint64_t fromA = low + (0x80 - 'A') * Ones;
  const std::uint64_t pastZ = low + (0x80 - 'Z' - 1) * Ones;
  return w ^ ((fromA & ~pastZ & ~w & Highs) >> 2);
}

// The first n bytes (0 to 8) of a word as it lies in memory.
inline std::uint64_t PrefixMask(std::size_t n) {
  if (n >= 8) return ~0ull;
  if (n == 0) return 0;
  if constexpr (std::endian::native == std::endian::little)
    return (1ull << (8 * n)) - 1;
  else
    return ~0ull << (8 * (8 - n));
}

// A text as the tally keeps it (cut, blanks taken off) in the spelling met,
// the same lower-case, and the hash of the lower-case words.
struct Key {
  TallyName raw;
  std::uint64_t folded[5];
  std::uint32_t hash;
};

// The lower-case words of k.raw and their hash.
inline void FoldAndHash(Key& k) {
  // The length byte is below 'A', so folding keeps it.
  for (std::size_t i = 0; i < 5; ++i) k.folded[i] = Fold8(k.raw.words[i]);
  std::uint64_t h = k.folded[0] * 0x9E3779B97F4A7C15ull ^ k.folded[1] * 0xC2B2AE3D27D4EB4Full ^
                    k.folded[2] * 0x165667B19E3779F9ull ^ k.folded[3] * 0x27D4EB2F165667C5ull ^
                    k.folded[4] * 0x85EBCA77C2B2AE63ull;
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
  std::size_t begin = 0;
  while (begin < n && s[begin] == ' ') ++begin;
  unsigned char moved[KeyBytes] = {};
  if (begin > 0) {
    n -= begin;
    std::memcpy(moved, s + begin, n);
    s = moved;
  }
  std::memcpy(k.raw.words, s, KeyBytes);
  for (std::size_t i = 0; i < 5; ++i) {
    const std::size_t kept = n > 8 * i ? n - 8 * i : 0;
    k.raw.words[i] &= PrefixMask(kept);
  }
  reinterpret_cast<unsigned char*>(k.raw.words)[TallyName::LengthByte] =
      static_cast<unsigned char>(n);
  FoldAndHash(k);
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
  // Most texts come back in the spelling they were first met in.
  if (((w[0] ^ r[0]) | (w[1] ^ r[1]) | (w[2] ^ r[2]) | (w[3] ^ r[3]) | (w[4] ^ r[4])) == 0)
    return true;
  const std::uint64_t* f = k.folded;
  return ((Fold8(w[0]) ^ f[0]) | (Fold8(w[1]) ^ f[1]) | (Fold8(w[2]) ^ f[2]) |
          (Fold8(w[3]) ^ f[3]) | (Fold8(w[4]) ^ f[4])) == 0;
}

std::size_t CellOf(const TallyTable& t, const Key& k) {
  const std::size_t mask = t.Cells.size() - 1;
  for (std::size_t i = k.hash & mask;; i = (i + 1) & mask) {
    const TallyCell& c = t.Cells[i];
    if (c.index == 0) return i;
    if (c.hash == k.hash && SameText(t.Names[static_cast<std::size_t>(c.index)], k)) return i;
  }
}

void Grow(TallyTable& t) {
  std::vector<TallyCell> old;
  old.swap(t.Cells);
  t.Cells.assign(old.empty() ? FirstCellCount : old.size() * 2, TallyCell{});
  const std::size_t mask = t.Cells.size() - 1;
  for (const TallyCell& c : old) {
    if (c.index == 0) continue;
    std::size_t i = c.hash & mask;
    while (t.Cells[i].index != 0) i = (i + 1) & mask;
    t.Cells[i] = c;
  }
}

// Room for one more entry before a probe, so that the free cell a probe
// finds is still the one to fill.
void MakeRoom(TallyTable& t) {
  // Entry 0 is only written once the table is used, so a reserved table
  // nobody counts into is never touched.
  if (t.Names.empty()) {
    t.Names.emplace_back();
    t.Counts.push_back(0);
    t.Order.push_back(0);
    t.NextIndex = 1;
  }
  if (static_cast<std::size_t>(t.NextIndex) * 2 >= t.Cells.size()) Grow(t);
}

std::int32_t Insert(TallyTable& t, std::size_t cell, const Key& k, std::int32_t count,
                    std::uint64_t order) {
  t.Names.push_back(k.raw);
  t.Counts.push_back(count);
  t.Order.push_back(order);
  t.Cells[cell] = TallyCell{k.hash, t.NextIndex};
  t.NextIndex = static_cast<std::int32_t>(t.Names.size());
  return t.Cells[cell].index;
}

void Count(TallyTable& t, const Key& k, std::uint64_t order) {
  try {
    MakeRoom(t);
    const std::size_t cell = CellOf(t, k);
    if (const std::int32_t found = t.Cells[cell].index) {
      const auto at = static_cast<std::size_t>(found);
      ++t.Counts[at];
      // Met earlier in the order than before: that spelling is the one kept.
      if (order < t.Order[at]) {
        t.Order[at] = order;
        t.Names[at] = k.raw;
      }
      return;
    }
    Insert(t, cell, k, 1, order);
  } catch (const std::bad_alloc&) {
    // Past the reserved tables the room comes from the heap as the scan goes.
    ThrowRunTimeError(RtOutOfMemory, "");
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
    t.Names.reserve(TallyCapacity + 1);
    t.Counts.reserve(TallyCapacity + 1);
    t.Order.reserve(TallyCapacity + 1);
    t.Cells.reserve(FirstCellCount);
    ClearTallyTable(t);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void ClearTallyTable(TallyTable& t) {
  // clear() keeps the reserved room, so a cleared table does not shrink.
  t.Names.clear();
  t.Counts.clear();
  t.Order.clear();
  t.NextIndex = 1;
  if (!t.Cells.empty()) t.Cells.assign(t.Cells.size(), TallyCell{});
}

std::int32_t TallyAdd(TallyTable& t, std::string_view text, std::int32_t count) {
  try {
    MakeRoom(t);
    Key k;
    k.raw = TallyName(text);
    FoldAndHash(k);
    return Insert(t, CellOf(t, k), k, count, static_cast<std::uint64_t>(t.NextIndex));
  } catch (const std::bad_alloc&) {
    ThrowRunTimeError(RtOutOfMemory, "");
  }
}

void TallyReserve(TallyTable& t, std::size_t entries) {
  try {
    MakeRoom(t);
    t.Names.reserve(entries + 1);
    t.Counts.reserve(entries + 1);
    t.Order.reserve(entries + 1);
  } catch (const std::bad_alloc&) {
    // Only a hint: the table still grows as it fills.
  }
}

void TallyKey(TallyTable& t, std::string_view rawKey) {
  Key k;
  MakeKey(rawKey, k);
  // Counted one after the other: a new entry's place is its index, and a
  // text met again is always met later than the first time.
  Count(t, k, static_cast<std::uint64_t>(t.NextIndex));
}

void TallyField(TallyTable& t, const unsigned char* field, int capacity, std::uint64_t order) {
  std::size_t n = field[0];
  if (n > static_cast<std::size_t>(capacity)) n = static_cast<std::size_t>(capacity);
  if (n > TallyTextMax) n = TallyTextMax;
  Key k;
  MakeKey(field + 1, n, k);
  Count(t, k, order);
}

void TallyHeader(TallyTable& t, StatKind kind, const MsgHdrRec& header) {
  switch (kind) {
    case StatKind::To:
      TallyKey(t, header.whoTo);
      return;
    case StatKind::From:
      TallyKey(t, header.whoFrom);
      return;
    case StatKind::Subject:
      TallyKey(t, header.subject);
      return;
  }
}

TallyTable& ReservedTallies::Of(StatKind kind) {
  switch (kind) {
    case StatKind::To:
      return to;
    case StatKind::From:
      return from;
    case StatKind::Subject:
      break;
  }
  return subject;
}

bool ReserveTallies(ReservedTallies& tallies) {
  // All three, whatever the kind: the run never allocates per message. Only
  // the one the run counts into is ever written.
  return ReserveTallyTable(tallies.to) && ReserveTallyTable(tallies.from) &&
         ReserveTallyTable(tallies.subject);
}
