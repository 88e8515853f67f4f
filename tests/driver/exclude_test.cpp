// --exclude leaves names or subjects out of the ranking, compared as the
// tally compares texts; the positions close up and the totals stay those
// of every message counted; in a Hudson base and in JAM areas alike.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/base_fixture.h"
#include "support/both_formats.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"

namespace {

// Receivers: All 5, Sysop 4, Statistics Robot 3 (the name a robot might
// have in full: a Hudson header cuts it to 35, a JAM subfield keeps it
// whole and the tally cuts it), Jürgen 2 (0x81 in code page 437), Joe 2,
// Ann 1: 17 messages.
void WriteReceivers(BaseFormat format, const std::string& dir) {
  std::vector<BothMessage> messages;
  int n = 0;
  const std::vector<std::pair<std::string, int>> receivers = {
      {"All", 5},       {"SYSOP", 4}, {"Statistics Robot of The Example BBS (the program)", 3},
      {"J\x81rgen", 2}, {"Joe", 2},   {"Ann", 1}};
  for (const auto& [name, count] : receivers)
    for (int i = 0; i < count; ++i, ++n) messages.push_back({1 + n % 2, name, "Writer", "Subject"});
  // Met in lower case first elsewhere: the spelling kept is another.
  messages.push_back({2, "sysop", "Writer", "Subject"});
  WriteMessages(format, dir, messages);
}

std::string Entry(int p, const std::string& name, int count, const std::string& share) {
  std::string line = (p < 10 ? " " : "") + std::to_string(p) + ": " + name;
  line += std::string(35 - name.size(), ' ');
  const std::string c = std::to_string(count);
  line += " " + std::string(5 - c.size(), ' ') + c + "     " + std::string(4 - share.size(), ' ') +
          share + "%";
  return line;
}

std::string Totals(int scanned, int selected) {
  const std::string s = std::to_string(scanned), t = std::to_string(selected);
  return " Total Scanned: " + std::string(6 - s.size(), ' ') + s +
         "         Selected: " + std::string(4 - t.size(), ' ') + t;
}

class ExcludeInBothFormats : public testing::TestWithParam<FormatParam> {};
INSTANTIATE_TEST_SUITE_P(, ExcludeInBothFormats, testing::ValuesIn(BothFormats), FormatParamName);

TEST_P(ExcludeInBothFormats, LeavesNamesOutAsTheTallyComparesThem) {
  const BaseFormat format = GetParam().format;
  struct Case {
    const char* name;
    std::vector<std::string> excluded;
    std::vector<std::string> entries;
    int selected;
  };
  const std::string all = Entry(1, "All", 5, "27.8");
  const std::string sysop = "Sysop", robot = "Statistics Robot Of The Example Bbs";
  const std::vector<Case> cases = {
      {"nothing left out",
       {},
       {Entry(1, "All", 5, "27.8"), Entry(2, sysop, 5, "27.8"), Entry(3, robot, 3, "16.7"),
        Entry(4, "J\x81rgen", 2, "11.1")},
       15},
      {"another letter case",
       {"ALL"},
       {Entry(1, sysop, 5, "27.8"), Entry(2, robot, 3, "16.7"), Entry(3, "J\x81rgen", 2, "11.1"),
        Entry(4, "Joe", 2, "11.1")},
       12},
      {"blanks around the name",
       {"  sysop "},
       {all, Entry(2, robot, 3, "16.7"), Entry(3, "J\x81rgen", 2, "11.1"),
        Entry(4, "Joe", 2, "11.1")},
       12},
      {"a name longer than the field, cut as the header cuts it",
       {"Statistics Robot of The Example BBS (the program)"},
       {all, Entry(2, sysop, 5, "27.8"), Entry(3, "J\x81rgen", 2, "11.1"),
        Entry(4, "Joe", 2, "11.1")},
       14},
      {"a name typed in UTF-8 (only A to Z change case)",
       {"JüRGEN"},
       {all, Entry(2, sysop, 5, "27.8"), Entry(3, robot, 3, "16.7"), Entry(4, "Joe", 2, "11.1")},
       15},
      {"a name not in the base",
       {"Nobody", "Jo"},
       {all, Entry(2, sysop, 5, "27.8"), Entry(3, robot, 3, "16.7"),
        Entry(4, "J\x81rgen", 2, "11.1")},
       15},
      {"several, the positions close up",
       {"All", "Sysop", "Joe"},
       {Entry(1, robot, 3, "16.7"), Entry(2, "J\x81rgen", 2, "11.1"), Entry(3, "Ann", 1, "5.6")},
       6},
      {"every name",
       {"all", "sysop", "STATISTICS ROBOT OF THE EXAMPLE BBS", "j\x81rgen", "joe", "ann"},
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteReceivers(format, dir.File("base"));
    ControlLines lines;
    lines.kind = "TO";
    lines.topN = "4";
    lines.boards = AreaLines(format, {1, 2});
    lines.basePath = dir.File("base");
    lines.reportPath = dir.File("r.txt");
    WriteControlFile(dir.File("r.ctl"), lines);
    std::vector<std::string> args;
    for (const std::string& e : c.excluded) args.insert(args.end(), {"--exclude", e});
    args.push_back(dir.File("r.ctl"));
    StartInProcessRun();
    ASSERT_EQ(RunProgramInProcess(args), 0);
    const std::vector<std::string> report = ReportLines(lines.reportPath);
    ASSERT_EQ(report.size(), 8 + c.entries.size());
    EXPECT_EQ(std::vector<std::string>(report.begin() + 4, report.end() - 4), c.entries);
    EXPECT_EQ(report[report.size() - 3], Totals(18, c.selected)) << "all 18 messages stay counted";
  }
}

}  // namespace
