#include "support/run_harness.h"

#include "driver/run.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"

void StartInProcessRun() {
  ConsoleSetOutput(ConsoleOutput::ModelOnly);
  ClockUseFake(true);
  ProcessSetThrowOnExit(true);
  ResetRunState();
  ResetFileState();
  ConsoleStart();
}

int ExitCodeOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const RunEnded& end) {
    return end.code;
  }
  return -1;
}
