#include "support/in_process.h"

#include "driver/run.h"
#include "support/run_harness.h"

int RunProgramInProcess(const std::vector<std::string>& args) {
  std::vector<std::string> copy = {"mbtally"};
  copy.insert(copy.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ExitCodeOf([&] { RunMbTally(static_cast<int>(copy.size()), argv.data()); });
}
