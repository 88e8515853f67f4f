// Posting the report into the base as an echomail message.
#pragma once

#include <string>

#include "control/control.h"

#include "base/base_interface.h"

struct TextFile;

enum class PostOutcome { Posted, BaseStayedLocked };

struct PostResult {
  PostOutcome outcome = PostOutcome::Posted;
};

// Reads the report at settings.reportPath back, takes the base's lock and
// stores the report as a message of area (line 2, as the table of formats
// resolved and checked it; words: what the format calls it), listed for
// export. A post the base cannot take ends the run (RunEnd) with its line;
// a lock held by another program for the whole wait is the caller's to show.
// The refusal that comes before the lock is taken besides the area's (an
// address the network cannot reach): a check of the run asks it too.
void CheckPostAddress(const ControlSettings& settings);
// The report as the run wrote it, open for reading from its start (see
// WriteReport): what is posted is what was written.
PostResult PostReport(const ControlSettings& settings, BaseInterface& base, const Area& area,
                      const AreaWords& words, TextFile& report);
// The report opened by its name again, for a caller that did not write it.
PostResult PostReport(const ControlSettings& settings, BaseInterface& base, const Area& area,
                      const AreaWords& words);

// "Message stored as number N in board B" (in area TAG): shown after a
// post, and on any end after the store, without which the end would read
// as "nothing posted" and a rerun would give the area a second copy.
std::string StoredText(const StoredMessage& stored);
