// A whole run of the program inside the test process.
#pragma once

#include <string>
#include <vector>

// Runs in the test environment (test_env.h; see StartInProcessRun) and gives
// the exit code.
int RunProgramInProcess(const std::vector<std::string>& args);

// What a run in the test process wrote on standard output and standard
// error, with its exit code.
struct InProcessRun {
  int code = -1;
  std::string out, err;
};
InProcessRun RunCapturingStandardStreams(const std::vector<std::string>& args);
