/*
 * Shows the cursor before ProcessExit, as nothing after that call runs.
 */
#include "driver/end_run.h"

#include "driver/console_ops.h"
#include "platform/process.h"

void EndRun(int code) {
  ShowCursor();
  ProcessExit(code);
}
