#include "support/in_process.h"

#include <gtest/gtest.h>

#include "driver/run.h"
#include "support/test_env.h"

int RunProgramInProcess(const std::vector<std::string>& args) {
  return RunMbTally(args, TestEnv());
}

InProcessRun RunCapturingStandardStreams(const std::vector<std::string>& args) {
  InProcessRun run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.code = RunProgramInProcess(args);
  run.err = testing::internal::GetCapturedStderr();
  run.out = testing::internal::GetCapturedStdout();
  return run;
}
