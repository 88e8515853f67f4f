// The top entries of the chosen tally, highest first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats/tally.h"

inline constexpr int RankLimit = 255;  // positions the report can number

struct RankTableRec {
  std::vector<std::string> Names;    // 1-based slots
  std::vector<std::int32_t> Counts;  // 1-based slots
};

extern RankTableRec RankTable;

bool ReserveRankTable();
void ClearRankTable();
// Ranks the chosen tally into RankTable, then writes the report.
void RankTallies();
// The ranking alone: fills slots 1..topN of rank from t.
void RankInto(const TallyTable& t, int topN, RankTableRec& rank);
