// Posting the report into the base as an echomail message.
#pragma once

#include "control/control.h"

class MessageBase;

enum class PostOutcome { Posted, BaseStayedLocked };

// Reads the report at settings.reportPath back, takes the base's lock and
// stores the report as a message of board settings.postBoard, listed for
// export. A post the base cannot take ends the run (RunEnd) with its line;
// a lock held by another program for the whole wait is the caller's to show.
PostOutcome PostReport(const ControlSettings& settings, MessageBase& base);
