// The area scan with its progress display on rows 7 and 8.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/base_interface.h"
#include "stats/tally.h"

struct ScanResult {
  std::int32_t messagesScanned = 0;  // headers read and counted
  // The areas the walk visited: the listed ones and, for a format whose
  // list ends in a marker it visits too (Hudson's 0), that one.
  std::int32_t listEnd = 0;
  TallyTable tally;                   // the kind's table, with every live message counted
  std::vector<std::int32_t> counted;  // messages counted per listed area, in the list's order
};

// Called at each step of the replay of rows 7 and 8 (after each message
// and after each board without messages), so that a test can read the rows
// as a walk board by board would have left them at that point.
using ReplayWatch = std::function<void()>;

// Counts the chosen field of every live message of the table's areas into
// tally (reserved and empty) and hands it back with the counts; the areas
// are each listed once, as the control file gives them. Leaves the screen
// with "[FINISHED]" on row 7 and the bar on row 8, as a walk area by area
// and message by message leaves them. The base is read first, in slot
// order; the walk is then replayed on the screen step by step only when
// someone can see it (a terminal, or watch). With a window, a message
// whose header names no day in it (or no day at all) is passed over as if
// the base did not hold it.
ScanResult ScanBase(BaseInterface& base, StatKind kind, const AreaTable& areas, TallyTable tally,
                    const ReplayWatch& watch = {}, std::optional<DateWindow> window = std::nullopt);
