// Posting the report into the base as an echomail message.
#pragma once

#include "control/control.h"

class MessageBase;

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
PostResult PostReport(const ControlSettings& settings, MessageBase& base);

// The line of a run stopped after its message was stored: without it the
// stop reads as "nothing posted", and posting the report again would give
// the board a second copy.
void ShowStoredBeforeStop(const PostResult& posted);
