// In-process runs: the console stays in memory and delays do not sleep.
#pragma once

#include <functional>
#include <string>

// The one list of what an in-process run starts from, for the tests and the
// fuzz targets: the test environment (test_env.h) with the model-only
// terminal and the fake clock, which runs on from where it was; no delays
// counted, no file plans, no refused memory; a fresh screen model.
void StartInProcessRun();

// Calls step, which is expected to end the run; shows the end on the
// screen model as the run would and gives its exit code, or -1 when step
// returned instead.
int ExitCodeOf(const std::function<void()>& step);

// The text of a line of length characters that starts on row, as the 80
// columns wrapped it over the rows below, without trailing blanks.
std::string ScreenLineAt(int row, std::size_t length);
