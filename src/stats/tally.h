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

// A cell of the lookup: the hash of an entry's lower-case text and its
// index; index 0 marks a free cell.
struct TallyCell {
  std::uint32_t hash = 0;
  std::int32_t index = 0;
};

struct TallyTable {
  std::vector<TallyName> Names;      // 1-based: [0] unused
  std::vector<std::int32_t> Counts;  // 1-based
  // 1-based: where each entry was first met, lower first. The ranking breaks
  // ties on it and the name keeps the spelling met there. A table counted
  // one text after the other numbers its entries 1, 2, ...; the scan,
  // which counts in slot order, gives the place of the board in the list
  // and the slot, which is the order of a walk board by board.
  std::vector<std::uint64_t> Order;
  std::int32_t NextIndex = 1;
  std::vector<TallyCell> Cells;  // open addressing, a power of two in size
};

// Reserves the reserved capacity and clears; false when memory runs out.
// The room is only asked for, not written, so a table the run does not use
// costs no memory of its own.
bool ReserveTallyTable(TallyTable& t);
void ClearTallyTable(TallyTable& t);

// Counts the header's field of the kind.
void TallyHeader(TallyTable& t, StatKind kind, const MsgHdrRec& header);
// The same for a key already taken from a header.
void TallyKey(TallyTable& t, std::string_view rawKey);
// The scan's way in: the counted text at field (its length byte, then
// capacity bytes; 40 bytes after the length byte must be readable, as they
// are inside a header for all three fields), met at order (see Order).
void TallyField(TallyTable& t, const unsigned char* field, int capacity, std::uint64_t order);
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
