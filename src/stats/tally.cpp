#include "stats/tally.h"

#include <cstring>
#include <new>

#include "control/control.h"
#include "platform/files.h"
#include "platform/run_end.h"
#include "util/text.h"

namespace {

constexpr std::size_t FirstCellCount = 4096;  // room for the reserved entries at half load

struct FoldTable {
  unsigned char lower[256];
  constexpr FoldTable() : lower() {
    for (int c = 0; c < 256; ++c)
      lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
};
constexpr FoldTable Fold;

inline unsigned char Lower(unsigned char c) {
  return Fold.lower[c];
}

// The lower-case text taken eight bytes at a time: keys are at most 35
// bytes, so this is five rounds instead of a chain of one per byte.
std::uint32_t FoldedHash(std::string_view s) {
  unsigned char folded[TallyTextMax + 8] = {};
  const std::size_t n = s.size() < TallyTextMax ? s.size() : TallyTextMax;
  for (std::size_t i = 0; i < n; ++i) folded[i] = Lower(static_cast<unsigned char>(s[i]));
  constexpr std::uint64_t Mix = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = (n + 1) * Mix;
  for (std::size_t i = 0; i < n; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, folded + i, sizeof word);
    h = (h ^ word) * Mix;
    h ^= h >> 29;
  }
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::size_t CellOf(const TallyTable& t, std::uint32_t hash, std::string_view text) {
  const std::size_t mask = t.Cells.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const TallyCell& c = t.Cells[i];
    if (c.index == 0) return i;
    if (c.hash == hash && SameFolded(t.Names[static_cast<std::size_t>(c.index)].View(), text))
      return i;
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

}  // namespace

bool ReserveTallyTable(TallyTable& t) {
  try {
    t.Names.reserve(TallyCapacity + 1);
    t.Counts.reserve(TallyCapacity + 1);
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
  t.Names.emplace_back();
  t.Counts.push_back(0);
  t.NextIndex = 1;
  if (t.Cells.empty())
    t.Cells.assign(FirstCellCount, TallyCell{});
  else
    t.Cells.assign(t.Cells.size(), TallyCell{});
}

namespace {

// Room for one more entry before a probe, so that the free cell a probe
// finds is still the one to fill.
void MakeRoom(TallyTable& t) {
  // A table that has never been cleared has no unused entry 0 yet.
  if (t.Names.empty()) ClearTallyTable(t);
  if (static_cast<std::size_t>(t.NextIndex) * 2 >= t.Cells.size()) Grow(t);
}

std::int32_t Insert(TallyTable& t, std::size_t cell, std::uint32_t hash, std::string_view text,
                    std::int32_t count) {
  t.Names.emplace_back(text);
  t.Counts.push_back(count);
  t.Cells[cell] = TallyCell{hash, t.NextIndex};
  t.NextIndex = static_cast<std::int32_t>(t.Names.size());
  return t.Cells[cell].index;
}

}  // namespace

std::int32_t TallyAdd(TallyTable& t, std::string_view text, std::int32_t count) {
  try {
    MakeRoom(t);
    const std::uint32_t hash = FoldedHash(text);
    return Insert(t, CellOf(t, hash, text), hash, text, count);
  } catch (const std::bad_alloc&) {
    // Past the reserved tables the room comes from the heap as the scan goes.
    ThrowRunTimeError(RtOutOfMemory, "");
  }
}

void TallyReserve(TallyTable& t, std::size_t entries) {
  try {
    MakeRoom(t);
    t.Names.reserve(entries + 1);
    t.Counts.reserve(entries + 1);
  } catch (const std::bad_alloc&) {
    // Only a hint: the table still grows as it fills.
  }
}

void TallyKey(TallyTable& t, std::string_view rawKey) {
  // The cut comes first, so leading spaces eat into the 35 characters;
  // then trailing and leading blanks go (only the space itself).
  std::string_view key = rawKey.substr(0, TallyTextMax);
  std::size_t end = key.size();
  while (end > 0 && key[end - 1] == ' ') --end;
  std::size_t begin = 0;
  while (begin < end && key[begin] == ' ') ++begin;
  key = key.substr(begin, end - begin);

  try {
    MakeRoom(t);
    const std::uint32_t hash = FoldedHash(key);
    const std::size_t cell = CellOf(t, hash, key);
    if (const std::int32_t found = t.Cells[cell].index) {
      ++t.Counts[static_cast<std::size_t>(found)];
      return;
    }
    Insert(t, cell, hash, key, 1);
  } catch (const std::bad_alloc&) {
    ThrowRunTimeError(RtOutOfMemory, "");
  }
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
  // All three, whatever the kind: the run never allocates per message.
  return ReserveTallyTable(tallies.to) && ReserveTallyTable(tallies.from) &&
         ReserveTallyTable(tallies.subject);
}
