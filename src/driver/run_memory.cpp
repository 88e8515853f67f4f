#include "driver/run_memory.h"

#include <new>

#include "stats/rank.h"
#include "stats/tally.h"

namespace {
bool MemoryFails = false;
}

bool ReserveRunMemory() {
  if (MemoryFails) return false;
  try {
    // All three tables, whatever the kind: the run never allocates per message.
    return ReserveTallyTable(ToTally) && ReserveTallyTable(FromTally) &&
           ReserveTallyTable(SubjectTally) && ReserveRankTable();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void SetRunMemoryFails(bool fails) {
  MemoryFails = fails;
}
