// The top entries of the chosen tally, highest first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats/tally.h"

inline constexpr int RankLimit = 255;  // positions the report can number

struct RankTable {
  std::vector<std::string> names;    // 1-based slots
  std::vector<std::int32_t> counts;  // 1-based slots
};

// Room for every position the report can number, reserved at start-up.
void ReserveRankTable(RankTable& rank);
// Fills slots 1..topN (at most 255) of rank from t, the rest empty. The
// entries holding an excluded text (found as the tally finds texts) take no
// slot: the result is that of the table without them.
void RankInto(const TallyTable& t, int topN, RankTable& rank,
              const std::vector<std::string>& excluded = {});
