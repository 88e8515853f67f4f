// Posting the report into the base as an echomail message.
#pragma once

void PostReport();
