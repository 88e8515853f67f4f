#pragma once

// Every end of the run: shows the cursor, runs the termination handlers
// (the base closes itself there) and ends the process with code.
[[noreturn]] void EndRun(int code);
