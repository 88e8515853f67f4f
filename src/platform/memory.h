// Seam for tests: the heap refusing the tables reserved at start-up, which
// no real machine running this program is short of.
#pragma once

void PlanMemoryRefusal(bool refuse);
bool MemoryRefusalPlanned();
