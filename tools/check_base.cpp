// mbtally-check-base [--counts] [--lists] DIRECTORY|JAM-AREA...
// Prints every problem of each message base or JAM area, one line each,
// and exits with 1 when there was any, 0 when every one is sound, 2 on a
// wrong command line. --help and --version answer on standard output.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/jam/jam_area_files.h"
#include "checker/base_checker.h"
#include "checker/jam_checker.h"
#include "util/version.h"

namespace {

const char Usage[] =
    "Usage: mbtally-check-base [--counts] [--lists] DIRECTORY|JAM-AREA...\n"
    "Checks each Hudson message base (MsgInfo.Bbs, MsgIdx.Bbs, MsgHdr.Bbs,\n"
    "MsgToIdx.Bbs, MsgTxt.Bbs in DIRECTORY, any letter case) and each JAM area\n"
    "(a path without extension, such as /var/spool/fido/jam/local.stats, for\n"
    "its .jhr, .jdt, .jdx and .jlr, extensions in any letter case) and prints\n"
    "each problem as one line, or \"ok\" when every one is sound. A directory\n"
    "that cannot be opened, or that holds none of the five files, is one line.\n"
    "A JAM area's ActiveMsgs that disagrees with its live messages is shown\n"
    "as a note, which is no problem.\n"
    "\n"
    "  --counts    the info record must agree with the live slots, and each\n"
    "              receiver-index name with its header (a base that only\n"
    "              mbtally and writers with its rules wrote)\n"
    "  --lists     every live message waiting for export as echomail is listed\n"
    "              in ECHOMAIL.BBS (no mail processor has taken the list in)\n"
    "  -h, --help  show this text and exit\n"
    "  -V, --version\n"
    "              show the version and exit\n"
    "  --          every later argument is a directory\n"
    "\n"
    "Exit status: 0 every base is sound, 1 a problem was found, 2 a wrong\n"
    "command line.\n";

bool HasJamFiles(const std::string& area) {
  const JamAreaFiles files = FindJamAreaFiles(area);
  for (const JamAreaFile& f : files.files)
    if (f.lookup != NameLookup::Missing) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  BaseCheckOptions options;
  std::vector<const char*> dirs;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (optionsEnd || arg[0] != '-') {
      dirs.push_back(arg);
    } else if (std::strcmp(arg, "--") == 0) {
      optionsEnd = true;
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(Usage, stdout);
      return 0;
    } else if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
      std::printf("mbtally-check-base %.*s\n", static_cast<int>(VersionText.size()),
                  VersionText.data());
      return 0;
    } else if (std::strcmp(arg, "--counts") == 0) {
      options.countsAgree = true;
    } else if (std::strcmp(arg, "--lists") == 0) {
      options.listsComplete = true;
    } else {
      // A mistyped option taken as a directory would be reported as a
      // base with five missing files, which reads like a broken base.
      std::fprintf(stderr, "mbtally-check-base: unknown option %s\n%s", arg, Usage);
      return 2;
    }
  }
  if (dirs.empty()) {
    std::fputs(Usage, stderr);
    return 2;
  }
  int problems = 0;
  for (const char* dir : dirs) {
    std::error_code error;
    // A directory is a Hudson base; a path without extension whose files
    // are there (any of the four) is a JAM area; anything else is checked
    // as a directory, which says why it cannot be opened.
    if (std::filesystem::is_directory(dir, error) || !HasJamFiles(dir)) {
      for (const std::string& p : CheckBase(dir, options)) {
        std::printf("%s: %s\n", dir, p.c_str());
        ++problems;
      }
      continue;
    }
    const JamCheckResult jam = CheckJamArea(dir);
    for (const std::string& p : jam.problems) {
      std::printf("%s: %s\n", dir, p.c_str());
      ++problems;
    }
    for (const std::string& n : jam.notes) std::printf("%s: note: %s\n", dir, n.c_str());
  }
  if (problems == 0) std::printf("ok\n");
  return problems == 0 ? 0 : 1;
}
