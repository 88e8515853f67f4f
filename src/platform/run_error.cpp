#include "platform/run_error.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"

void RunTimeError(int code, const std::string& file) {
  if (Screen.cursorCol != 1) ConEndLine();
  std::string line = "Run-time error " + std::to_string(code) + ": " + DosErrorText(code);
  if (!file.empty()) line += " on " + file;
  ConWrite(line);
  ConEndLine();
  CallEndRun(code);
}
