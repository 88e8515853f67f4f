// A whole run of the program inside the test process.
#pragma once

#include <string>
#include <vector>

// Runs in the test environment (test_env.h; see StartInProcessRun) and gives
// the exit code.
int RunProgramInProcess(const std::vector<std::string>& args);
