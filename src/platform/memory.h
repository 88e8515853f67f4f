// A hint for memory about to be filled.
#pragma once

#include <cstddef>

// Asks the system to map the pages of [p, p + n) for writing now, in one
// go: a table about to be filled costs less that way than one fault per
// page as the writes come. Contents stay as they are; only a hint, and
// not given for a range of one or two pages.
void PrepareForWriting(void* p, std::size_t n);
