#include "support/in_process.h"

#include "driver/run.h"

int RunProgramInProcess(const std::vector<std::string>& args) {
  return RunMbTally(args);
}
