// check_base [--counts] DIRECTORY...
// Prints every problem of each message base, one line each, and exits
// with 1 when there was any, 0 when every base is sound.
#include <cstdio>
#include <cstring>
#include <string>

#include "checker/base_checker.h"

int main(int argc, char** argv) {
  BaseCheckOptions options;
  int bases = 0;
  int problems = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--counts") == 0) {
      options.countsAgree = true;
      continue;
    }
    ++bases;
    for (const std::string& p : CheckBase(argv[i], options)) {
      std::printf("%s: %s\n", argv[i], p.c_str());
      ++problems;
    }
  }
  if (bases == 0) {
    std::fprintf(stderr,
                 "usage: check_base [--counts] DIRECTORY...\n"
                 "  --counts  the info record must agree with the live slots\n");
    return 2;
  }
  if (problems == 0) std::printf("ok\n");
  return problems == 0 ? 0 : 1;
}
