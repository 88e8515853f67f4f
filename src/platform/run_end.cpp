#include "platform/run_end.h"

#include "platform/files.h"

std::string RunTimeErrorLine(int code, const std::string& file) {
  std::string line = "Run-time error " + std::to_string(code) + ": " + DosErrorText(code);
  if (!file.empty()) line += " on " + file;
  return line;
}

void ThrowRunTimeError(int code, const std::string& file) {
  throw RunEnd(code, RunTimeErrorLine(code, file));
}
