// In-process runs: the console stays in memory and delays do not sleep.
#pragma once

#include <functional>
#include <string>

// Switches those seams on and puts the screen model, the clock's record of
// delays and the file fault plan back to their start state.
void StartInProcessRun();

// Calls step, which is expected to end the run; shows the end on the
// screen model as the run would and gives its exit code, or -1 when step
// returned instead.
int ExitCodeOf(const std::function<void()>& step);

// The text of a line of length characters that starts on row, as the 80
// columns wrapped it over the rows below, without trailing blanks.
std::string ScreenLineAt(int row, std::size_t length);
