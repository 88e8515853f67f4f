// In-process runs: the console stays in memory, delays do not sleep and the
// end of the run throws RunEnded instead of ending the test program.
#pragma once

#include <functional>

// Switches those seams on and puts every run-wide record, the screen model
// and the file fault plan back to their start state.
void StartInProcessRun();

// Calls step, which is expected to end the run; gives the exit code, or -1
// when step returned instead.
int ExitCodeOf(const std::function<void()>& step);
