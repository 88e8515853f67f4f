#include "support/in_process.h"

#include "driver/run.h"
#include "support/test_env.h"

int RunProgramInProcess(const std::vector<std::string>& args) {
  return RunMbTally(args, TestEnv());
}
