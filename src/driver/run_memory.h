#pragma once

// Reserves and clears the tally and rank tables; false when the memory is
// not there.
bool ReserveRunMemory();
// Seam: makes the next reservation fail as if memory had run out.
void SetRunMemoryFails(bool fails);
