/*
 * Passes the command line to one run and exits with its code.
 */
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
  KeepHeapForTheRun();
  return RunMbTally(std::vector<std::string>(argv + 1, argv + argc), PosixEnv());
}
