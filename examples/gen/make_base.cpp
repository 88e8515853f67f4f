// make_base: writes a made-up message base into a directory, the same one
// for the same options on every run.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "gen/base_gen.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: make_base [options] DIRECTORY\n"
               "  --seed N        random seed (1)\n"
               "  --live N        live messages, at most 32767 (3000)\n"
               "  --deleted N     deleted slots among them (400)\n"
               "  --boards N      boards 1 to N, at most 200 (8)\n"
               "  --writers N     distinct writer names (200)\n"
               "  --receivers N   distinct receiver names, \"All\" and \"Sysop\" included (150)\n"
               "  --subjects N    distinct subjects besides the empty one (600)\n"
               "  --text N        average bytes of a message body (400)\n"
               "  --empty N       live messages per 1000 with an empty subject (3)\n"
               "  --top N         highest message number to give out (32767)\n"
               "  --quiet         print nothing but errors\n"
               "Writes MsgInfo.Bbs, MsgIdx.Bbs, MsgHdr.Bbs, MsgToIdx.Bbs and MsgTxt.Bbs,\n"
               "replacing files of those names, and prints what it wrote.\n");
}

bool ParseNumber(const char* text, long long& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

void PrintSummary(const GeneratedBase& base, const std::string& dir) {
  std::set<std::string> writers, receivers, subjects;
  int live = 0, deleted = 0, emptySubjects = 0;
  for (const GenSlot& s : base.slots) {
    if (s.idx.msgNum <= 0) {
      ++deleted;
      continue;
    }
    ++live;
    writers.insert(GenKeyOf(s.hdr.whoFrom));
    receivers.insert(GenKeyOf(s.hdr.whoTo));
    const std::string key = GenKeyOf(s.hdr.subject);
    if (key.empty())
      ++emptySubjects;
    else
      subjects.insert(key);
  }
  std::printf("%s: %d live messages, %d deleted slots, %d text blocks\n", dir.c_str(), live,
              deleted, base.textBlocks);
  std::printf("distinct writers %zu, receivers %zu, subjects %zu (and %d empty)\n", writers.size(),
              receivers.size(), subjects.size(), emptySubjects);
  std::printf("lowMsg %u, highMsg %u, totalMsgs %u\n", base.info.lowMsg, base.info.highMsg,
              base.info.totalMsgs);
  for (int b = 1; b <= BoardCount; ++b)
    if (base.info.activeMsgs[static_cast<std::size_t>(b - 1)] != 0)
      std::printf("board %d: %u\n", b, base.info.activeMsgs[static_cast<std::size_t>(b - 1)]);
}

}  // namespace

int main(int argc, char** argv) {
  BaseGenOptions options;
  std::string dir;
  bool quiet = false;
  struct Option {
    const char* name;
    int* target;
  };
  const Option numeric[] = {
      {"--live", &options.liveMessages},   {"--deleted", &options.deletedSlots},
      {"--boards", &options.boards},       {"--writers", &options.writers},
      {"--receivers", &options.receivers}, {"--subjects", &options.subjects},
      {"--text", &options.textBytes},      {"--empty", &options.emptySubjectPerMille},
      {"--top", &options.highestNumber}};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    }
    if (arg == "--quiet") {
      quiet = true;
      continue;
    }
    if (arg.rfind("--", 0) == 0) {
      long long value = 0;
      if (i + 1 >= argc || !ParseNumber(argv[i + 1], value)) {
        std::fprintf(stderr, "make_base: %s needs a number\n", arg.c_str());
        return 2;
      }
      ++i;
      if (arg == "--seed") {
        options.seed = static_cast<std::uint64_t>(value);
        continue;
      }
      bool known = false;
      for (const Option& o : numeric) {
        if (arg != o.name) continue;
        if (value < -1000000 || value > 1000000) value = -1;  // out of every range
        *o.target = static_cast<int>(value);
        known = true;
      }
      if (!known) {
        std::fprintf(stderr, "make_base: unknown option %s\n", arg.c_str());
        Usage();
        return 2;
      }
      continue;
    }
    if (!dir.empty()) {
      std::fprintf(stderr, "make_base: one directory only\n");
      return 2;
    }
    dir = arg;
  }
  if (dir.empty()) {
    Usage();
    return 2;
  }
  std::string error = CheckBaseGenOptions(options);
  if (!error.empty()) {
    std::fprintf(stderr, "make_base: %s\n", error.c_str());
    return 2;
  }
  GeneratedBase base = GenerateBase(options, error);
  if (error.empty()) error = WriteBase(base, dir);
  if (!error.empty()) {
    std::fprintf(stderr, "make_base: %s\n", error.c_str());
    return 1;
  }
  if (!quiet) PrintSummary(base, dir);
  return 0;
}
