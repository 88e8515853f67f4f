#include "support/run_harness.h"

#include "look/look.h"
#include "platform/console.h"
#include "platform/run_end.h"
#include "support/screen_text.h"
#include "support/test_env.h"

void StartInProcessRun() {
  UseTerminal(ModelOnlyTerminal());
  TestClock().UseFake(true);
  TestClock().ForgetSleeps();
  TestFiles().Reset();
  console::Start();
}

int ExitCodeOf(const std::function<void()>& step) {
  const std::optional<RunEnd> end = EndOf(step);
  if (!end) return -1;
  ShowRunEnd(*end);
  return end->ExitCode();
}

std::string ScreenLineAt(int row, std::size_t length) {
  std::string line = ScreenRowText(row);
  while (line.size() < length && row < console::ScreenRows) line += ScreenRowText(++row);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}
