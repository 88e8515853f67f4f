#pragma once

#include <cstdint>

// Counts are 32-bit so that a base of more than 32767 messages is counted
// and printed truly.
struct RunCountersRec {
  std::int32_t MessagesScanned = 0;
  std::int32_t BoardCursor = 0;
  std::int32_t MessagesSelected = 0;
};

extern RunCountersRec RunCounters;
