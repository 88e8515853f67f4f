// The table of formats: which format line 11's directory holds (or
// --format names), what a JAM run makes of the area lines, and the JAM
// refusals, each leaving the base's and the report's directories as they
// were, byte for byte.
#include "base/formats/formats.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/hudson/hudson_areas.h"
#include "base/jam/jam_areas.h"
#include "base/jam/jam_base.h"
#include "driver/options.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/run_end.h"
#include "stats/scan.h"
#include "stats/tally.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/jam_writer.h"
#include "support/memory_files.h"
#include "support/real_terminal.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Opening for output empties a file that is already there. Binary mode writes the bytes as given,
// and the default leaves an empty file, enough where a test looks at names alone.
void Touch(const std::string& path, const std::string& bytes = "") {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every entry under root: its kind, mode, size, time of change and bytes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // Keyed by full path and sorted, so two snapshots compare equal whatever order the directory is
  // walked in. The walk yields what lies below root and not root itself.
  std::map<std::string, std::string> seen;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    // lstat describes a symbolic link itself and does not follow it, so a link swapped for its
    // target would show as a change.
    lstat(e.path().c_str(), &st);
    // The time goes down to nanoseconds, so a file rewritten with the very same bytes still
    // differs from its earlier snapshot.
    std::string facts = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec);
    if (e.is_regular_file()) {
      const std::vector<unsigned char> bytes = ReadFileBytes(e.path().string());
      facts += " " + std::string(bytes.begin(), bytes.end());
    }
    seen[e.path().string()] = facts;
  }
  return seen;
}

TEST(FormatTable, TellsTheFormatByTheFilesOfTheDirectory) {
  using Found = BaseLook::Found;
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::optional<BaseFormat> asked;
    Found found;
    // Checked even when no base is found: the format is then the one asked for, or Hudson when
    // none was asked for.
    BaseFormat format;
  };
  // The names alone decide here, since the files are created empty. The row with ".jhr" shows that
  // a bare extension names no area, and "net.jdx" that an index without its header is no base.
  const std::vector<Case> cases = {
      {"a Hudson file", {"MsgHdr.Bbs"}, {}, Found::Base, BaseFormat::Hudson},
      {"a Hudson file in lower case", {"msginfo.bbs"}, {}, Found::Base, BaseFormat::Hudson},
      {"a JAM header", {"fidonet.jhr", "fidonet.jdx"}, {}, Found::Base, BaseFormat::Jam},
      {"a JAM header in upper case", {"LOCAL.JHR"}, {}, Found::Base, BaseFormat::Jam},
      {"both: Hudson decides", {"MSGIDX.BBS", "net.jhr"}, {}, Found::Base, BaseFormat::Hudson},
      {"a .jdx without its header", {"net.jdx", "net.jdt"}, {}, Found::None, BaseFormat::Hudson},
      {"nothing of a base", {"readme.txt", ".jhr"}, {}, Found::None, BaseFormat::Hudson},
      {"jam asked of a Hudson base", {"MsgTxt.Bbs"}, BaseFormat::Jam, Found::None, BaseFormat::Jam},
      {"hudson asked of JAM areas", {"a.jhr"}, BaseFormat::Hudson, Found::None, BaseFormat::Hudson},
      {"jam asked of both", {"MsgTxt.Bbs", "a.jhr"}, BaseFormat::Jam, Found::Base, BaseFormat::Jam},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartInProcessRun();
    // A fresh directory for each case, so that the files of one row cannot decide the format found
    // in the next.
    TempDir dir;
    for (const std::string& f : c.files) Touch(dir.File(f));
    const BaseLook look = LookForBase(dir.Dir(), c.asked);
    EXPECT_EQ(look.found, c.found);
    EXPECT_EQ(look.format, c.format);
  }
  StartInProcessRun();
  TempDir dir;
  // The directory is not created, which must be told apart from one that is readable but holds no
  // base.
  const BaseLook missing = LookForBase(dir.File("nowhere/"), std::nullopt);
  EXPECT_EQ(missing.found, Found::DirectoryUnreadable);
  EXPECT_EQ(missing.reason, "no such file or directory");
}

TEST(FormatTable, FormatOptionNamesAFormatOrIsRefused) {
  struct Case {
    std::vector<std::string> args;
    std::optional<BaseFormat> format;
    std::string error;  // empty: accepted
  };
  // The value is matched in its exact spelling, so "JAM" is refused. "--format=" has a value, the
  // empty one, hence the two blanks in its message, while a last "--format" has no value at all.
  // Giving the option twice is refused even when both values agree.
  const std::vector<Case> cases = {
      {{"--format", "jam", "c.ctl"}, BaseFormat::Jam, ""},
      {{"--format=hudson", "c.ctl"}, BaseFormat::Hudson, ""},
      {{"c.ctl"}, std::nullopt, ""},
      {{"--format", "squish", "c.ctl"}, {}, "mbtally: --format squish is not hudson or jam"},
      {{"--format", "JAM", "c.ctl"}, {}, "mbtally: --format JAM is not hudson or jam"},
      {{"--format=", "c.ctl"}, {}, "mbtally: --format  is not hudson or jam"},
      {{"--format", "jam", "--format", "jam", "c.ctl"}, {}, "mbtally: --format given twice"},
      {{"--format"}, {}, "mbtally: --format needs a value (see mbtally --help)"},
  };
  for (const Case& c : cases) {
    const Options o = ParseOptions(c.args);
    // An empty error marks a row that must be accepted; format is compared for those rows, while a
    // refused row is judged by its command and message.
    if (c.error.empty()) {
      EXPECT_EQ(o.command, Command::Run) << o.error;
      EXPECT_EQ(o.format, c.format);
    } else {
      EXPECT_EQ(o.command, Command::Refused);
      EXPECT_EQ(o.error, c.error);
    }
  }
}

// Line 11's directory with JAM areas in it and one elsewhere, for the area
// lines to name.
struct JamAreas {
  // Members are initialised in the order they are declared, so dir has to stay above base, which
  // asks it for a path.
  TempDir dir;
  std::string base = dir.File("jam");
  JamAreas() {
    // The directories are made before the areas are written into them. "sub" serves twice: it
    // holds an area, and as a directory without a header of its own it is a name to refuse.
    fs::create_directories(base + "/sub");
    fs::create_directories(dir.File("elsewhere"));
    // One writer without messages is enough for all four areas, as these tests resolve names and
    // count nothing.
    JamAreaWriter empty;
    empty.WriteTo(base + "/fidonet.stats");
    empty.WriteTo(base + "/local");
    empty.WriteTo(base + "/sub/net.mail", JamAreaWriter::Layout{true, {}, false});
    empty.WriteTo(dir.File("elsewhere/abs"));
  }
  ControlSettings Settings(const std::vector<std::string>& lines) const {
    ControlSettings c;
    // The control file is not written: its path is here for the refusals, which quote it.
    c.controlPath = dir.File("stats.ctl");
    c.basePath = base;
    int line = 12;
    for (const std::string& text : lines) c.areaLines.push_back(ControlLine{text, line++});
    c.areaListLine = 12;
    return c;
  }
};

TEST(JamAreaLines, BecomeAreasWithTheirTagsEachOnce) {
  struct Want {
    std::string label, location;
  };
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<Want> areas;
  };
  JamAreas a;
  const std::string b = a.base + "/";
  // The row with one area on two lines names "local" three ways: plain, with "./" and by its
  // absolute path. The first line wins with its tag LOCAL.ONE and its place 0, LOCAL.TWO is
  // dropped, and fidonet.stats moves up to place 1.
  const std::vector<Case> cases = {
      {"a tag after blanks",
       {"fidonet.stats   FIDO.STATS  "},
       {{"FIDO.STATS", b + "fidonet.stats"}}},
      {"no tag: the last part in upper case",
       {"local", "sub/net.mail"},
       {{"LOCAL", b + "local"}, {"NET.MAIL", b + "sub/net.mail"}}},
      {"an absolute path",
       {a.dir.File("elsewhere/abs") + " ABS"},
       {{"ABS", a.dir.File("elsewhere/abs")}}},
      {"one area on two lines: counted at its first place",
       {"local LOCAL.ONE", "fidonet.stats", "./local LOCAL.TWO", b + "local"},
       {{"LOCAL.ONE", b + "local"}, {"FIDONET.STATS", b + "fidonet.stats"}}},
      {"a tag kept as written", {"local local.Echo"}, {{"local.Echo", b + "local"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartInProcessRun();
    AreaTable table;
    // ExitCodeOf gives -1 when the call comes back without ending the run. The assertion stops the
    // test otherwise, before an unfilled table is looked at.
    ASSERT_EQ(ExitCodeOf([&] { table = JamAreaTable(a.Settings(c.lines)); }), -1);
    ASSERT_EQ(table.areas.size(), c.areas.size());
    // Counts the areas that are left and not the lines: four lines that name two areas give 2.
    EXPECT_EQ(table.listed, c.areas.size());
    for (std::size_t i = 0; i < c.areas.size(); ++i) {
      // Places run from 0 without gaps, also after a repeated line was dropped.
      EXPECT_EQ(table.areas[i].place, i);
      EXPECT_EQ(table.areas[i].label, c.areas[i].label);
      EXPECT_EQ(table.areas[i].location, c.areas[i].location);
    }
    EXPECT_STREQ(table.words.title, "Area");
  }
}

// Two lines name one area when they reach one .jhr, whatever path leads
// there: each area is looked at once, not against every other.
TEST(JamAreaLines, AnAreaReachedThroughALinkIsCountedOnce) {
  JamAreas a;
  const std::string b = a.base + "/";
  // The whole directory gets a second path, so alias/local.jhr and local.jhr are one file although
  // their texts share no beginning.
  fs::create_directory_symlink(a.base, a.dir.File("alias"));
  // A hard link has no target to resolve: both names are equal, and comparing cleaned-up paths
  // would miss that they are one file. Just the .jhr is linked, so the header alone has to settle
  // which area it is.
  fs::create_hard_link(b + "local.jhr", b + "twin.jhr");
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> labels;
  };
  // The label comes from whichever line reached the area first. In the first row AGAIN is lost to
  // LOCAL; in the last the linked path comes first and gives the label, and the plain one adds
  // nothing.
  const std::vector<Case> cases = {
      {"a linked directory",
       {"local", "fidonet.stats", a.dir.File("alias/local") + " AGAIN"},
       {"LOCAL", "FIDONET.STATS"}},
      {"a second name of the .jhr", {"fidonet.stats", "twin", "local"}, {"FIDONET.STATS", "TWIN"}},
      {"the link first",
       {a.dir.File("alias/fidonet.stats"), "sub/net.mail", "fidonet.stats"},
       {"FIDONET.STATS", "NET.MAIL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartInProcessRun();
    AreaTable table;
    ASSERT_EQ(ExitCodeOf([&] { table = JamAreaTable(a.Settings(c.lines)); }), -1);
    std::vector<std::string> labels;
    for (const Area& area : table.areas) labels.push_back(area.label);
    EXPECT_EQ(labels, c.labels);
  }
}

TEST(JamAreaLines, AnAreaWithoutItsHeaderOrNoAreaAtAllIsRefused) {
  JamAreas a;
  // Only the header goes; what else the writer made for the area stays, and that must not be
  // enough for an area.
  fs::remove(a.base + "/local.jhr");
  struct Case {
    std::vector<std::string> lines;
    std::string line;  // what the refusal says
  };
  const std::string ctl = a.dir.File("stats.ctl");
  // The refusal quotes the path without its tag, so "missing FIDO.MISSING" shows as [missing]. In
  // the last row "sub" does exist, but as a directory, with no sub.jhr beside it.
  const std::vector<Case> cases = {
      {{"fidonet.stats", "local"}, "No JAM area [local] found on Line [13] of [" + ctl + "]"},
      {{"missing FIDO.MISSING"}, "No JAM area [missing] found on Line [12] of [" + ctl + "]"},
      {{"fidonet.stats", "sub"}, "No JAM area [sub] found on Line [13] of [" + ctl + "]"},
  };
  for (const Case& c : cases) {
    StartInProcessRun();
    // Starts empty for each case, so a call that ends in some other way than by RunEnd fails the
    // comparison below instead of passing on an older text.
    std::string line;
    EXPECT_EQ(ExitCodeOf([&] {
                try {
                  JamAreaTable(a.Settings(c.lines));
                } catch (const RunEnd& end) {
                  line = end.Line();
                  // Thrown on after its text is copied, because ExitCodeOf has to see the end of
                  // the run to give its code.
                  throw;
                }
              }),
              1);
    EXPECT_EQ(line, c.line);
  }
  StartInProcessRun();
  EXPECT_EQ(ExitCodeOf([&] { JamAreaTable(a.Settings({})); }), 1) << "a list of no area";
}

// Whole runs of the program over JAM areas: two listed, Ann writing in
// both, one message deleted.
struct JamScene {
  TempDir dir;
  ControlLines lines;
  std::string ctl = dir.File("stats.ctl");
  std::string base = dir.File("jam");
  // Apart from the base, so that the two directories can be compared separately and a new report
  // does not show as a change to the base.
  std::string reports = dir.File("reports");
  JamScene() {
    fs::create_directories(base);
    fs::create_directories(reports);
    WriteStatsAndLocalAreas(base, 1, "ann");
    lines.basePath = base;
    lines.reportPath = reports + "/writers.txt";
    lines.postBoard = "fidonet.stats";
    lines.boards = {"fidonet.stats FIDO.STATS", "", "local"};
  }
  DetachedRun Run(std::vector<std::string> options = {}) {
    // Written anew from lines at each call, so a test changes a member of lines between two runs
    // and needs no other step. The path of the control file goes last, behind the options.
    WriteControlFile(ctl, lines);
    options.push_back(ctl);
    return RunDetached(options, dir.Path());
  }
};

TEST(JamRun, CountsTheAreasAndNamesThemByTag) {
  JamScene s;
  const DetachedRun run = s.Run();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("\xE2\x96\xA0 Scanning Area [FINISHED]"), std::string::npos) << run.err;
  // Three messages in one area and one in the other; the deleted message is not part of the 4.
  EXPECT_NE(run.err.find("Scanned 4 message's in 2 areas"), std::string::npos) << run.err;
  const std::vector<unsigned char> bytes = ReadFileBytes(s.lines.reportPath);
  const std::string report(bytes.begin(), bytes.end());
  EXPECT_NE(report.find("Ann"), std::string::npos) << report;
  EXPECT_EQ(report.find("Gone"), std::string::npos) << report;

  // The same scene again after a counting run: a check has to arrive at the same numbers, now
  // split by area, 3 and 1 making the total of 4.
  const DetachedRun check = s.Run({"--check"});
  ASSERT_EQ(check.exitCode, 0) << check.err;
  EXPECT_NE(check.out.find("\nArea FIDO.STATS: 3 messages\nArea LOCAL: 1 messages\n"
                           "Total: 4 messages in 2 areas\n"),
            std::string::npos)
      << check.out;
}

TEST(JamRun, RefusalsLeaveBothDirectoriesAsTheyWere) {
  struct Case {
    const char* what;
    // Changes a finished scene, so a row spells out just what is wrong with it and the rest stays
    // a run that would succeed.
    std::function<void(JamScene&)> prepare;
    std::vector<std::string> options;
    std::string wanted;  // on the final screen
    // The code of a refusal in the program's own words; a row that ends in a numbered run-time
    // error gives that number instead.
    int code = 1;
  };
  const std::vector<Case> cases = {
      {"an area without its header",
       [](JamScene& s) {
         s.lines.boards = {"fidonet.stats", "lokal"};
       },
       {},
       "No JAM area [lokal] found on Line [13] of ["},
      {"a mistyped line 2 in a posting run",
       [](JamScene& s) {
         s.lines.postOption = "POSTYES";
         s.lines.postBoard = "fidonet.stat";
       },
       {},
       "No JAM area [fidonet.stat] found on Line [2] of ["},
      {"the same in a check",
       [](JamScene& s) {
         s.lines.postOption = "POSTYES";
         s.lines.postBoard = "fidonet.stat";
       },
       {"--check"},
       "No JAM area [fidonet.stat] found on Line [2] of ["},
      {"no area listed",
       [](JamScene& s) { s.lines.boards = {}; },
       {},
       "Invalid area list [] found on Line [12] of ["},
      {"a listed area's header in two spellings",
       [](JamScene& s) {
         Touch(s.base + "/local.JHR");
         Touch(s.base + "/local.Jhr");
         // The exact spelling has to go: it would win over the two others, and nothing would be
         // ambiguous.
         fs::remove(s.base + "/local.jhr");
       },
       {},
       "Unable to open MessageBase: both ["},
      {"a listed area's header in two spellings, line 2's area in a check",
       [](JamScene& s) {
         s.lines.postOption = "POSTYES";
         s.lines.postBoard = "local";
         s.lines.boards = {"fidonet.stats"};
         Touch(s.base + "/local.JHR");
         Touch(s.base + "/local.Jhr");
         fs::remove(s.base + "/local.jhr");
       },
       {"--check"},
       "Unable to open MessageBase: both ["},
      {"JAM asked of a directory without a header",
       [](JamScene& s) {
         s.lines.basePath = s.reports;
         s.lines.boards = {s.base + "/fidonet.stats"};
       },
       {"--format", "jam"},
       "No message base found in ["},
      {"Hudson asked of JAM areas",
       [](JamScene& s) {
         s.lines.postBoard = "5";
         s.lines.boards = {"1"};
       },
       {"--format", "hudson"},
       "No message base found in ["},
      {"Hudson asked of JAM areas named on line 2",
       [](JamScene&) {},
       {"--format", "hudson"},
       "Run-time error 106: invalid numeric format [fidonet.stats] on Line [2] of [",
       106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JamScene s;
    c.prepare(s);
    WriteControlFile(s.ctl, s.lines);
    // Taken after prepare, whose own new and removed files must not be mistaken for the work of
    // the run.
    const auto baseBefore = Snapshot(s.base);
    const auto reportsBefore = Snapshot(s.reports);
    const DetachedRun run = s.Run(c.options);
    EXPECT_EQ(run.exitCode, c.code);
    // Both streams are searched, so a row does not have to say on which of them its refusal
    // appears.
    EXPECT_NE((run.err + run.out).find(c.wanted), std::string::npos) << run.err << run.out;
    EXPECT_EQ(Snapshot(s.base), baseBefore);
    EXPECT_EQ(Snapshot(s.reports), reportsBefore);
  }
}

// A JAM control file whose line 11 is mistyped names a directory with no
// base at all: the run says so, whether it posts or not, and not that
// line 2 holds no number (what a Hudson run would say of an area's path).
// A Hudson control file keeps the order of its refusals: its board lines,
// the report's directory, then the base.
TEST(JamRun, AMistypedBaseDirectoryIsNamedNotLineTwo) {
  struct Case {
    const char* what;
    std::function<void(JamScene&)> prepare;
    std::vector<std::string> options;
    // The table is built before any scene exists, so paths of the scene stand here as the marks
    // <reports> and <base>, filled in below.
    std::string wanted;
    int code = 1;
  };
  const std::vector<Case> cases = {
      {"a directory without a base",
       [](JamScene& s) { s.lines.basePath = s.reports; },
       {},
       "No message base found in [<reports>]"},
      {"the same in a posting run",
       [](JamScene& s) {
         s.lines.basePath = s.reports;
         s.lines.postOption = "POSTYES";
       },
       {},
       "No message base found in [<reports>]"},
      {"the same in a check",
       [](JamScene& s) { s.lines.basePath = s.reports; },
       {"--check"},
       "No message base found in [<reports>]"},
      {"the same with JAM asked for",
       [](JamScene& s) { s.lines.basePath = s.reports; },
       {"--format", "jam"},
       "No message base found in [<reports>]"},
      {"a directory that is not there",
       [](JamScene& s) { s.lines.basePath = s.base + "x"; },
       {},
       "Unable to open MessageBase in [<base>x] (no such file or directory)"},
      {"a refused line of the first eleven still comes first",
       [](JamScene& s) {
         s.lines.basePath = s.reports;
         s.lines.topN = "many";
       },
       {},
       "Run-time error 106: invalid numeric format [many] on Line [7] of [",
       106},
      {"a line 2 that is no number reads as an area's path",
       [](JamScene& s) {
         s.lines.basePath = s.reports;
         s.lines.postBoard = "five";
         s.lines.boards = {"1"};
       },
       {},
       "No message base found in [<reports>]"},
      {"a Hudson control file: a report directory that is missing comes first",
       [](JamScene& s) {
         s.lines.basePath = s.reports;
         s.lines.postBoard = "1";
         s.lines.boards = {"1"};
         // The parent of the report is not created, so this fault and the missing base are both
         // present and the report's directory must come first.
         s.lines.reportPath = s.dir.File("nowhere/r.txt");
       },
       {},
       "Unable to create ["},
      {"a Hudson control file: then its board lines",
       [](JamScene& s) {
         s.lines.basePath = s.reports;
         s.lines.postBoard = "1";
         s.lines.boards = {"general"};
       },
       {},
       "Run-time error 106: invalid numeric format [general] on Line [12] of [",
       106},
      {"a Hudson control file: then the base",
       [](JamScene& s) {
         s.lines.basePath = s.reports;
         s.lines.postBoard = "1";
         s.lines.boards = {"1"};
       },
       {},
       "No message base found in [<reports>]"},
      {"Hudson asked for: line 2 read as a board number",
       [](JamScene& s) { s.lines.basePath = s.reports; },
       {"--format", "hudson"},
       "Run-time error 106: invalid numeric format [fidonet.stats] on Line [2] of [",
       106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JamScene s;
    c.prepare(s);
    std::string wanted = c.wanted;
    // Each mark is replaced where it first stands, and a text without it is left alone.
    // "[<base>x]" becomes the path of the base with an x behind it, which is the directory that
    // row asks for.
    for (const auto& [mark, path] :
         {std::pair<std::string, std::string>{"<reports>", s.reports}, {"<base>", s.base}})
      if (const std::size_t at = wanted.find(mark); at != std::string::npos)
        wanted.replace(at, mark.size(), path);
    WriteControlFile(s.ctl, s.lines);
    const auto baseBefore = Snapshot(s.base);
    const auto reportsBefore = Snapshot(s.reports);
    const DetachedRun run = s.Run(c.options);
    EXPECT_EQ(run.exitCode, c.code) << run.err;
    EXPECT_NE(run.err.find(wanted), std::string::npos) << run.err;
    // A refusal belongs on the error stream, also under --check, whose result would go to the
    // other one.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Snapshot(s.base), baseBefore);
    EXPECT_EQ(Snapshot(s.reports), reportsBefore);
  }
}

// Damage a counting run meets is stepped over, never mended or refused:
// the run counts what is whole and leaves the areas byte for byte.
TEST(JamRun, DamagedAreasAreCountedPastTheDamageAndLeftAsTheyWere) {
  JamScene s;
  JamAreaWriter net;
  for (const char* from : {"Ann", "Bob", "Cy", "Dee"}) {
    JamTestMessage m;
    m.from = from;
    net.Add(m);
  }
  // The header would start ten bytes before the end of the file, too few to hold it. With the next
  // line, two of the four messages are out of reach, which leaves 2 to count.
  net.SetHdrOffset(1, static_cast<std::uint32_t>(net.jhr.size()) - 10);  // past the end
  net.SetHdrOffset(2, 0x7FFFFFF0u);                                      // far past it
  // Three bytes where an index record of a JAM area takes eight: the remainder must not be counted
  // as a fifth message.
  net.jdx += "odd";                                                      // a record cut short
  net.WriteTo(s.base + "/net", JamAreaWriter::Layout{true, {"jlr"}, false});
  JamAreaWriter cut;
  cut.Add(JamTestMessage{});
  // JAM's fixed header takes 1024 bytes, so at 600 the message behind it is gone as well and the
  // area counts 0.
  cut.jhr.resize(600);  // cut inside its fixed header
  cut.WriteTo(s.base + "/cut", JamAreaWriter::Layout{false, {}, true});
  s.lines.boards = {"net", "cut", "local"};
  WriteControlFile(s.ctl, s.lines);
  // One snapshot serves for the check and the run after it; neither may change the areas.
  const auto baseBefore = Snapshot(s.base);
  const DetachedRun check = s.Run({"--check"});
  ASSERT_EQ(check.exitCode, 0) << check.err;
  // An area with nothing readable is still listed and still counts as an area: 2, 0 and 1 make 3
  // messages in 3 areas.
  EXPECT_NE(check.out.find("\nArea NET: 2 messages\nArea CUT: 0 messages\nArea LOCAL: 1 messages\n"
                           "Total: 3 messages in 3 areas\n"),
            std::string::npos)
      << check.out;
  const DetachedRun run = s.Run();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("Scanned 3 message's in 3 areas"), std::string::npos) << run.err;
  EXPECT_EQ(Snapshot(s.base), baseBefore);
  // The report is all that is left there, with no probe or temporary file beside it.
  EXPECT_EQ(DirectoryNames(s.reports), std::vector<std::string>{"writers.txt"});
}

// A JAM run checks lines 1 to 11 before it reads line 2: a refused line
// among them is the run's end, whatever line 2 names; a Hudson run reads
// its line 2 as a number first, as it always did.
TEST(JamRun, TheFirstElevenLinesAreCheckedBeforeLineTwo) {
  JamScene s;
  s.lines.kind = "writers";
  s.lines.postBoard = "no such area";
  const DetachedRun run = s.Run();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Invalid option [WRITERS] found on Line [6] of"), std::string::npos)
      << run.err;
  const DetachedRun hudson = s.Run({"--format", "hudson"});
  EXPECT_EQ(hudson.exitCode, 106);
  EXPECT_NE(hudson.err.find("[no such area] on Line [2]"), std::string::npos) << hudson.err;
}

TEST(JamRun, LineTwoIsOnlyReadByAPostingRun) {
  JamScene s;
  // The scene does not post unless a test sets POSTYES, so a name that a posting run would refuse
  // goes by unnoticed.
  s.lines.postBoard = "no such area";
  const DetachedRun run = s.Run();
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

// A post goes into line 2's area, shown by its tag; only that area's
// files and the export list change.
TEST(JamRun, APostGoesIntoLineTwosAreaAndNamesItByItsTag) {
  JamScene s;
  s.lines.postOption = "POSTYES";
  WriteControlFile(s.ctl, s.lines);
  const auto baseBefore = Snapshot(s.base);
  const DetachedRun run = s.Run();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("in area FIDONET.STATS...."), std::string::npos) << run.err;
  // Number 5 although three messages are counted there: a deleted message keeps its number.
  EXPECT_NE(run.err.find("Message stored as number 5 in area FIDONET.STATS"), std::string::npos)
      << run.err;
  const auto baseAfter = Snapshot(s.base);
  for (const auto& [path, facts] : baseBefore) {
    // Matches the files of the area that got no post. Using at() makes the test fail as well when
    // such a file has vanished.
    if (path.find("/local.") != std::string::npos) {
      EXPECT_EQ(baseAfter.at(path), facts) << path;
    }
  }
  EXPECT_EQ(baseAfter.count(s.base + "/echomail.jam"), 1u);
}

// Someone watching sees each area by its tag, as a Hudson run shows its
// boards by number.
TEST(JamRun, TheReplayNamesEachAreaByItsTag) {
  JamScene s;
  StartInProcessRun();
  ControlSettings c;
  c.controlPath = s.ctl;
  c.basePath = s.base;
  // "local" is put first on purpose: the counts and the replay have to follow the list and not the
  // names.
  c.areaLines = {{"local", 12}, {"fidonet.stats FIDO.STATS", 13}};
  std::vector<std::string> rows;
  ASSERT_EQ(ExitCodeOf([&] {
              const AreaTable areas = JamAreaTable(c);
              JamBase base(areas, BaseAccess::ReadOnly);
              TallyTable tally;
              // ASSERT_TRUE returns from the lambda and not from the test; the check on the number
              // of rows further down then stops it.
              ASSERT_TRUE(ReserveTallyTable(tally));
              const ScanResult scan = ScanBase(base, StatKind::From, areas, std::move(tally), [&] {
                rows.push_back(console::ScreenRowTrimmed(7));
              });
              // In the order of the list: one message for "local", three for "fidonet.stats".
              EXPECT_EQ(scan.counted, (std::vector<std::int32_t>{1, 3}));
              EXPECT_EQ(scan.messagesScanned, 4);
              // Entries start at 1 and 0 means not found, so 1 is the first name met. "local" is
              // read first and spells it "ann"; messages of the second area add to that entry, up
              // to 3, without changing its spelling.
              EXPECT_EQ(TallyFind(scan.tally, "ANN"), 1) << "the spelling met first: ann";
              EXPECT_EQ(scan.tally.entries[1].name, "ann");
              EXPECT_EQ(scan.tally.entries[1].count, 3);
            }),
            -1);
  // Asserted before rows[3] is read. Four messages gave four calls, the first during "local" and
  // the last during the other area.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_NE(rows[0].find("Scanning Area [LOCAL]"), std::string::npos) << rows[0];
  EXPECT_NE(rows[3].find("Scanning Area [FIDO.STATS]"), std::string::npos) << rows[3];
}

// The JAM areas of a run on a file layer in memory: nothing of the table,
// the base or the scan reaches past the file layer, and every file the
// base opened is given back to that layer when it goes.
TEST(JamRun, AreasInMemoryAreCountedLikeAreasOnDisk) {
  StartInProcessRun();
  MemoryFiles files;
  JamAreaWriter area;
  for (const char* from : {"Ann", "Bob", "Ann"}) {
    JamTestMessage m;
    m.from = from;
    area.Add(m);
  }
  area.WriteTo(files, "/mem/jam/fidonet.stats");
  JamAreaWriter upper;
  upper.Add(JamTestMessage{});
  upper.WriteTo(files, "/mem/jam/local", JamAreaWriter::Layout{true, {"jlr"}, false});
  // Declared after files and so destroyed before it: the environment built on the files in memory
  // does not outlive them.
  const ScopedEnv scoped(files.EnvWithThese());
  ControlSettings c;
  c.controlPath = "/mem/stats.ctl";
  c.basePath = "/mem/jam";
  c.areaLines = {{"fidonet.stats FIDO.STATS", 12}, {"local", 13}};
  // Nothing is created on disk under /mem, so an answer of JAM shows that the look at the
  // directory went through the layer too.
  EXPECT_EQ(LookForBase(c.basePath, std::nullopt).format, BaseFormat::Jam);
  ASSERT_EQ(
      ExitCodeOf([&] {
        const AreaTable areas = JamAreaTable(c);
        {
          // The inner block ends the life of base, so that the probe below runs after its files
          // were closed.
          JamBase base(areas, BaseAccess::ReadOnly);
          TallyTable tally;
          ASSERT_TRUE(ReserveTallyTable(tally));
          const ScanResult scan = ScanBase(base, StatKind::From, areas, std::move(tally));
          EXPECT_EQ(scan.counted, (std::vector<std::int32_t>{3, 1}));
          // A name that is not found would give index 0, the unused entry. "ann" finds "Ann", who
          // wrote two of the three messages.
          EXPECT_EQ(
              scan.tally.entries[static_cast<std::size_t>(TallyFind(scan.tally, "ann"))].count, 2);
          // An area's file is recognised by its upper-case name as well; another name in the same
          // directory is not taken for one.
          EXPECT_TRUE(base.NamesFileOfBase("/mem/jam/LOCAL.JDX"));
          EXPECT_FALSE(base.NamesFileOfBase("/mem/jam/report.txt"));
        }
        // The base gave its files back to the layer that opened them.
        File probe;
        // Opens a header that base had in use, to show that the layer can still hand it out once
        // base is gone.
        EXPECT_EQ(FileOpenRead(probe, "/mem/jam/fidonet.stats.jhr"), 0);
        EXPECT_TRUE(probe.IsOpen());
      }),
      -1);
}

// A Hudson base read by name gives what it gives found by its files.
TEST(FormatTable, HudsonAskedByNameIsTheRunOfToday) {
  TempDir dir;
  const std::string base = dir.File("msgbase");
  fs::create_directories(base);
  WriteThreeBoardBase(base);
  ControlLines lines;
  lines.basePath = base;
  lines.reportPath = dir.File("r.txt");
  const std::string ctl = dir.File("stats.ctl");
  WriteControlFile(ctl, lines);
  const DetachedRun found = RunDetached({"--check", ctl}, dir.Path());
  const DetachedRun asked = RunDetached({"--check", "--format", "hudson", ctl}, dir.Path());
  EXPECT_EQ(found.exitCode, 0) << found.err;
  // The whole output has to agree, not just the totals. The next check looks for a board line, as
  // two empty outputs would agree too.
  EXPECT_EQ(asked.out, found.out);
  EXPECT_NE(found.out.find("\nBoard 1: "), std::string::npos) << found.out;
}

}  // namespace
