// Seam for tests: the heap refusing the tables reserved at start-up, which
// no real machine running this program is short of. And a hint for memory
// about to be filled.
#pragma once

#include <cstddef>

void PlanMemoryRefusal(bool refuse);
bool MemoryRefusalPlanned();

// Asks the system to map the pages of [p, p + n) for writing now, in one
// go: a table about to be filled costs less that way than one fault per
// page as the writes come. Contents stay as they are; only a hint.
void PrepareForWriting(void* p, std::size_t n);
