// A heap that refuses one size of allocation, for the tests of how the run
// ends when memory runs out. Linking this file replaces the global
// operator new of the test program; with nothing planned it refuses
// nothing.
#pragma once

#include <cstddef>

// Every allocation of exactly this many bytes is refused from now on; 0
// refuses none.
void RefuseAllocationsOf(std::size_t bytes);
