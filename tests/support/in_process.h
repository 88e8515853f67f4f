// A whole run of the program inside the test process.
#pragma once

#include <string>
#include <vector>

// Runs with the in-process seams (see run_harness.h) and gives the exit code.
int RunProgramInProcess(const std::vector<std::string>& args);
