/*
 * Hands RunMbTally the parameters without the program's name, plus PosixEnv.
 */
#include <string>
#include <vector>

#include "driver/run.h"

int main(int argc, char** argv) {
  return RunMbTally(std::vector<std::string>(argv + 1, argv + argc), PosixEnv());
}
