// make_jam_area: writes made-up JAM areas into a directory, the same ones
// for the same arguments on every run.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gen/jam_gen.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: make_jam_area DIRECTORY NAME MESSAGES WRITERS SUBJECTS [AREAS [SEED]]\n"
               "Writes NAME.jhr, .jdt, .jdx and .jlr into DIRECTORY (with AREAS above 1,\n"
               "NAME-001 to NAME-AREAS), each area of MESSAGES index records (a few removed\n"
               "and deleted) from WRITERS distinct senders with SUBJECTS distinct subjects,\n"
               "replacing files of those names, and prints the areas' names.\n");
}

// strtoull leaves errno alone on success, hence the reset. The test of end against text turns away
// an empty argument, and the one for the final NUL turns away "12x".
bool Number(const char* text, unsigned long long& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 8) {
    Usage();
    return 2;
  }
  unsigned long long messages = 0, writers = 0, subjects = 0, areas = 1, seed = 1;
  // An optional argument is parsed only when argc shows it is there, else its default of 1 stays.
  // Zero messages are allowed and give empty areas; the upper bound keeps message numbers, which
  // start at 1, within 32 bits.
  if (!Number(argv[3], messages) || !Number(argv[4], writers) || !Number(argv[5], subjects) ||
      (argc > 6 && !Number(argv[6], areas)) || (argc > 7 && !Number(argv[7], seed)) ||
      writers == 0 || subjects == 0 || areas == 0 || messages > 0xFFFFFFFEull ||
      writers > 0xFFFFFFFFull || subjects > 0xFFFFFFFFull || areas > 9999) {
    Usage();
    return 2;
  }
  std::string dir = argv[1];
  // The area name is appended to dir as it is, so "out" must become "out/"; an empty dir stays
  // empty and means the current directory.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  JamGenOptions o;
  o.messages = messages;
  o.writers = static_cast<std::uint32_t>(writers);
  o.subjects = static_cast<std::uint32_t>(subjects);
  o.areas = static_cast<std::uint32_t>(areas);
  o.seed = static_cast<std::uint32_t>(seed);
  std::string error;
  // The names are printed only after all areas were written. A failed write exits with 1, bad
  // arguments with 2.
  if (!WriteJamAreas(dir, argv[2], o, error)) {
    std::fprintf(stderr, "make_jam_area: %s\n", error.c_str());
    return 1;
  }
  for (std::uint32_t i = 0; i < o.areas; ++i)
    std::printf("%s\n", JamGenAreaName(argv[2], i, o.areas).c_str());
  return 0;
}
