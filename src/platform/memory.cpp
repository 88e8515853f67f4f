#include "platform/memory.h"

namespace {
// Process-wide like the other seams of this layer; only tests set it.
bool RefusalPlanned = false;
}  // namespace

void PlanMemoryRefusal(bool refuse) {
  RefusalPlanned = refuse;
}

bool MemoryRefusalPlanned() {
  return RefusalPlanned;
}
