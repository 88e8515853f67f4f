// Posting the report into the base as an echomail message.
#pragma once

#include <string>

#include "control/control.h"

#include "msgbase/base_interface.h"

struct TextFile;

enum class PostOutcome { Posted, BaseStayedLocked };

struct PostResult {
  PostOutcome outcome = PostOutcome::Posted;
  int msgNum = 0;  // the stored message's number, when posted
  int board = 0;
};

// Reads the report at settings.reportPath back, takes the base's lock and
// stores the report as a message of board settings.postBoard, listed for
// export. A post the base cannot take ends the run (RunEnd) with its line;
// a lock held by another program for the whole wait is the caller's to show.
// The refusals that come before the lock is taken (a board the info
// record has no counter for): a check of the run asks them too.
void CheckPostSettings(const ControlSettings& settings);
// The report as the run wrote it, open for reading from its start (see
// WriteReport): what is posted is what was written.
PostResult PostReport(const ControlSettings& settings, BaseInterface& base, TextFile& report);
// The report opened by its name again, for a caller that did not write it.
PostResult PostReport(const ControlSettings& settings, BaseInterface& base);

// "Message stored as number N in board B": shown after a post, and on any
// end after the store, without which the end would read as "nothing
// posted" and a rerun would give the board a second copy.
std::string StoredText(const StoredMessage& stored);
