#include "platform/run_end.h"

#include <new>

#include "platform/files.h"

std::string RunTimeErrorLine(int code, const std::string& file) {
  std::string line = "Run-time error " + std::to_string(code) + ": " + DosErrorText(code);
  if (!file.empty()) line += " on " + file;
  return line;
}

void ThrowRunTimeError(int code, const std::string& file) {
  throw RunEnd(code, RunTimeErrorLine(code, file));
}

std::optional<RunEnd> EndOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const RunEnd& end) {
    return end;
  } catch (const std::bad_alloc&) {
    // Past what was reserved at start-up the heap can still refuse, in the
    // scan's tables or a read's buffer alike.
    return RunEnd(RtOutOfMemory, RunTimeErrorLine(RtOutOfMemory, ""));
  }
  return std::nullopt;
}
