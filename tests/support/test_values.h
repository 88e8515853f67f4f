// Small values that several tests work out the same way.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/hudson/records.h"
#include "control/kinds.h"
#include "stats/tally.h"

// The same instant counted by the C library, as UTC seconds since 1970.
std::uint32_t UtcSeconds(int year, int month, int day, int hour, int minute, int second);

// The entries in use of a tally table with their counts, in the order they
// were first met (for a table counted text by text, the order of its
// indices).
using TallyEntries = std::vector<std::pair<std::string, int>>;
TallyEntries EntriesOf(const TallyTable& t);

// The header's field that the kind counts, as the kinds' table names it.
const std::string& HeaderKey(const MsgHdrRec& header, StatKind kind);
// Counts that field into t text by text, the way of the old walk (the scan
// counts batches of keys through TallyFields).
void TallyHeader(TallyTable& t, StatKind kind, const MsgHdrRec& header);
