// The distinct receivers, writers or subjects with their counts.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "control/control.h"
#include "msgbase/records.h"

inline constexpr int TallyCapacity = 1820;  // reserved at start; tables grow past it
inline constexpr int TallyTextMax = 35;

// One text of a table: a length byte and 35 character bytes, so a table
// of thousands of names is one block of memory and not one per name.
struct TallyName {
  std::uint8_t length = 0;
  char text[TallyTextMax] = {};

  TallyName() = default;
  TallyName(std::string_view s) {  // NOLINT: stands in for a text
    length = static_cast<std::uint8_t>(s.size() < TallyTextMax ? s.size() : TallyTextMax);
    s.copy(text, length);
  }
  std::string_view View() const { return {text, length}; }
  operator std::string() const { return std::string(View()); }  // NOLINT
  bool empty() const { return length == 0; }
  friend bool operator==(const TallyName& a, std::string_view b) { return a.View() == b; }
  friend std::ostream& operator<<(std::ostream& os, const TallyName& n) { return os << n.View(); }
};

// A cell of the lookup: the hash of an entry's lower-case text and its
// index; index 0 marks a free cell.
struct TallyCell {
  std::uint32_t hash = 0;
  std::int32_t index = 0;
};

struct TallyTable {
  std::vector<TallyName> Names;      // 1-based: [0] unused
  std::vector<std::int32_t> Counts;  // 1-based
  std::int32_t NextIndex = 1;
  std::vector<TallyCell> Cells;  // open addressing, a power of two in size
};

// Reserves the reserved capacity and clears; false when memory runs out.
bool ReserveTallyTable(TallyTable& t);
void ClearTallyTable(TallyTable& t);

// Counts the header's field of the kind.
void TallyHeader(TallyTable& t, StatKind kind, const MsgHdrRec& header);
// The same for a key already taken from a header (the scan's fast path).
void TallyKey(TallyTable& t, std::string_view rawKey);
// Adds text as a new entry with count; the caller knows it is not there.
std::int32_t TallyAdd(TallyTable& t, std::string_view text, std::int32_t count);
// Makes room for entries in all, so that a scan that knows how many keys
// it will count does not grow the table as it goes.
void TallyReserve(TallyTable& t, std::size_t entries);

// The tables reserved at start-up, before the kind is known, so that the
// scan does not have to ask for memory as it counts.
struct ReservedTallies {
  TallyTable to, from, subject;
  TallyTable& Of(StatKind kind);
};
bool ReserveTallies(ReservedTallies& tallies);
