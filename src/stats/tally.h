// The distinct receivers, writers or subjects with their counts.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "msgbase/records.h"

inline constexpr int TallyCapacity = 1820;  // reserved at start; tables grow past it
inline constexpr int TallyTextMax = 35;

struct TallyTable {
  std::vector<std::string> Names;     // 1-based: [0] unused
  std::vector<std::int32_t> Counts;   // 1-based
  std::int32_t NextIndex = 1;
  std::unordered_map<std::string, std::int32_t> Lookup;  // LowerCase of text -> index
};

extern TallyTable ToTally;
extern TallyTable FromTally;
extern TallyTable SubjectTally;

// Reserves the reserved capacity and clears; false when memory runs out.
bool ReserveTallyTable(TallyTable& t);
void ClearTallyTable(TallyTable& t);

void TallyHeader(const MsgHdrRec& header);
// The same for a key already taken from a header (the scan's fast path).
void TallyKey(TallyTable& t, const std::string& rawKey);
// The table of the run's kind, or nullptr.
TallyTable* ChosenTally();
