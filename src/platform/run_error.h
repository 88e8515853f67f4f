// Failures that no step tests end the run with a numbered error.
#pragma once

#include <string>

// Writes "Run-time error N: meaning on file" on its own console line and
// ends the run through EndRun with N.
[[noreturn]] void RunTimeError(int code, const std::string& file);

// Ends the run when code is not 0.
inline void CheckIo(int code, const std::string& file) {
  if (code != 0) RunTimeError(code, file);
}
