#include "stats/counters.h"

RunCountersRec RunCounters;
