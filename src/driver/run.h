// The run from start-up to exit code.
#pragma once

#include <string>

extern std::string VersionText;  // "2.7"
extern std::string DateText;     // DD-MM-YYYY of the run's start

// The whole run; returns the exit code. main() calls it; tests call it
// in-process after ResetRunState() with the process in throw-on-exit mode.
int RunMbTally(int argc, char** argv);

// Puts every run-wide record of every subsystem back to its start state.
void ResetRunState();
