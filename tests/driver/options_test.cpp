// The command line: options before and after the control file, typed once;
// a bad option or a second parameter is refused with one line naming it,
// before anything is read, written or drawn.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/crash_checks.h"
#include "support/real_terminal.h"
#include "support/temp_dir.h"

namespace {

TEST(Options, AreTypedOnce) {
  const Options o =
      ParseOptions({"--check", "--days", "7", "--exclude", "Statistics Robot", "--exclude=All",
                    "--csv", "out.csv", "w.ctl", "--html=page.html", "-q"});
  EXPECT_EQ(o.command, Command::Run);
  EXPECT_TRUE(o.check);
  EXPECT_TRUE(o.quiet);
  EXPECT_FALSE(o.since.has_value());
  ASSERT_TRUE(o.days.has_value());
  EXPECT_EQ(*o.days, 7);
  EXPECT_EQ(o.excluded, (std::vector<std::string>{"Statistics Robot", "All"}));
  EXPECT_EQ(o.csvPath, "out.csv");
  EXPECT_EQ(o.htmlPath, "page.html");
  EXPECT_EQ(o.controlPath, "w.ctl");
}

TEST(Options, WhatEachCommandLineMeans) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Command command;
    std::string control;
  };
  const std::vector<Case> cases = {
      {"nothing: the usage screen", {}, Command::Usage, ""},
      {"a control file alone", {"w.ctl"}, Command::Run, "w.ctl"},
      {"-- ends the options", {"--", "-x.ctl"}, Command::Run, "-x.ctl"},
      {"-- after options", {"--check", "--", "--check"}, Command::Run, "--check"},
      {"help", {"--help"}, Command::Help, ""},
      {"short help", {"-h", "w.ctl"}, Command::Help, ""},
      {"help after options", {"--days", "3", "--help"}, Command::Help, ""},
      {"version", {"--version"}, Command::Version, ""},
      {"short version", {"-V"}, Command::Version, ""},
      {"an empty name to exclude is the empty subject",
       {"--exclude", "", "s.ctl"},
       Command::Run,
       "s.ctl"},
      {"since on a leap day", {"--since", "2024-02-29", "w.ctl"}, Command::Run, "w.ctl"},
      {"days at the top of the range", {"--days", "32767", "w.ctl"}, Command::Run, "w.ctl"},
      {"leading zeros", {"--days", "007", "w.ctl"}, Command::Run, "w.ctl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Options o = ParseOptions(c.args);
    EXPECT_EQ(o.command, c.command) << o.error;
    EXPECT_EQ(o.controlPath, c.control);
  }
}

struct Refusal {
  const char* name;
  std::vector<std::string> args;
  std::string line;  // on standard error, whole
};

const std::vector<Refusal> Refusals = {
    {"an unknown long option",
     {"--verbose", "w.ctl"},
     "mbtally: unknown option --verbose (see mbtally --help)"},
    {"an unknown short option", {"-x.ctl"}, "mbtally: unknown option -x.ctl (see mbtally --help)"},
    {"a lone dash", {"-"}, "mbtally: unknown option - (see mbtally --help)"},
    {"control bytes in an option stay on one line",
     {"--a\nb\x1b[2J", "w.ctl"},
     "mbtally: unknown option --a?b?[2J (see mbtally --help)"},
    {"control bytes in a value",
     {"--days", "7\n", "w.ctl"},
     "mbtally: --days 7? is not a number of days from 1 to 32767"},
    {"an unknown option with a value",
     {"--top=5", "w.ctl"},
     "mbtally: unknown option --top (see mbtally --help)"},
    {"a date that is no date",
     {"--since", "2026-02-30", "w.ctl"},
     "mbtally: --since 2026-02-30 is not a date written YYYY-MM-DD"},
    {"a date in another order",
     {"--since", "25-12-2026", "w.ctl"},
     "mbtally: --since 25-12-2026 is not a date written YYYY-MM-DD"},
    {"a date without its zeros",
     {"--since=2026-1-5", "w.ctl"},
     "mbtally: --since 2026-1-5 is not a date written YYYY-MM-DD"},
    {"year 0",
     {"--since", "0000-01-01", "w.ctl"},
     "mbtally: --since 0000-01-01 is not a date written YYYY-MM-DD"},
    {"no days",
     {"--days", "0", "w.ctl"},
     "mbtally: --days 0 is not a number of days from 1 to 32767"},
    {"too many days",
     {"--days", "32768", "w.ctl"},
     "mbtally: --days 32768 is not a number of days from 1 to 32767"},
    {"a huge number of days",
     {"--days", "99999999999999999999", "w.ctl"},
     "mbtally: --days 99999999999999999999 is not a number of days from 1 to 32767"},
    {"negative days",
     {"--days", "-7", "w.ctl"},
     "mbtally: --days -7 is not a number of days from 1 to 32767"},
    {"days with a sign",
     {"--days", "+7", "w.ctl"},
     "mbtally: --days +7 is not a number of days from 1 to 32767"},
    {"days as a word",
     {"--days=seven", "w.ctl"},
     "mbtally: --days seven is not a number of days from 1 to 32767"},
    {"days without a value", {"--days"}, "mbtally: --days needs a value (see mbtally --help)"},
    {"since without a value", {"--since"}, "mbtally: --since needs a value (see mbtally --help)"},
    {"exclude without a value",
     {"--exclude"},
     "mbtally: --exclude needs a value (see mbtally --help)"},
    {"csv without a value", {"--csv"}, "mbtally: --csv needs a value (see mbtally --help)"},
    {"html without a value", {"--html"}, "mbtally: --html needs a value (see mbtally --help)"},
    {"an empty file name",
     {"--csv", "", "w.ctl"},
     "mbtally: --csv needs a file name (see mbtally --help)"},
    {"a value for a switch",
     {"--check=yes", "w.ctl"},
     "mbtally: --check takes no value (see mbtally --help)"},
    {"both windows",
     {"--since", "2026-01-01", "--days", "7", "w.ctl"},
     "mbtally: --since and --days cannot be used together"},
    {"a window twice", {"--days", "7", "--days", "8", "w.ctl"}, "mbtally: --days given twice"},
    {"a page twice",
     {"--html", "a.html", "--html", "b.html", "w.ctl"},
     "mbtally: --html given twice"},
    {"a value after the control file is checked as before it",
     {"w.ctl", "--days", "x"},
     "mbtally: --days x is not a number of days from 1 to 32767"},
    {"an unknown option after the control file",
     {"w.ctl", "--ignored"},
     "mbtally: unknown option --ignored (see mbtally --help)"},
    {"a second control file",
     {"w.ctl", "other.ctl"},
     "mbtally: unexpected parameter other.ctl after the control file w.ctl (see mbtally --help)"},
    {"a second parameter between options",
     {"--check", "w.ctl", "--days", "7", "extra"},
     "mbtally: unexpected parameter extra after the control file w.ctl (see mbtally --help)"},
    {"a second parameter after --",
     {"w.ctl", "--", "--check"},
     "mbtally: unexpected parameter --check after the control file w.ctl (see mbtally --help)"},
    {"a second parameter with control bytes",
     {"w.ctl", "a\x1b[2Jb"},
     "mbtally: unexpected parameter a?[2Jb after the control file w.ctl (see mbtally --help)"},
    {"until before since",
     {"--until", "2026-01-01", "--since", "2026-01-02", "w.ctl"},
     "mbtally: --since 2026-01-02 is after --until 2026-01-01"},
    {"until without since",
     {"w.ctl", "--until", "2026-01-01"},
     "mbtally: --until 2026-01-01 needs --since"},
    {"a value for quiet",
     {"--quiet=yes", "w.ctl"},
     "mbtally: --quiet takes no value (see mbtally --help)"},
    {"options without a control file",
     {"--check"},
     "mbtally: no control file given (see mbtally --help)"},
    {"-- without a control file",
     {"--days", "3", "--"},
     "mbtally: no control file given (see mbtally --help)"},
};

// Options mean the same before, after and around the control file: a
// check after it is a check, never a post.
TEST(Options, MeanTheSameWhereverTheyStand) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string control;
    bool check, quiet;
    std::vector<std::string> excluded;
    std::string csv;
  };
  const std::vector<Case> cases = {
      {"before",
       {"--check", "-q", "--exclude", "All", "post.ctl"},
       "post.ctl",
       true,
       true,
       {"All"},
       ""},
      {"after",
       {"post.ctl", "--check", "-q", "--exclude", "All"},
       "post.ctl",
       true,
       true,
       {"All"},
       ""},
      {"around",
       {"--check", "post.ctl", "--exclude=All", "--quiet"},
       "post.ctl",
       true,
       true,
       {"All"},
       ""},
      {"check alone after", {"post.ctl", "--check"}, "post.ctl", true, false, {}, ""},
      {"the CSV on standard output after",
       {"post.ctl", "--csv", "-"},
       "post.ctl",
       false,
       false,
       {},
       "-"},
      {"a value that looks like a file",
       {"--exclude", "post.ctl", "w.ctl"},
       "w.ctl",
       false,
       false,
       {"post.ctl"},
       ""},
      {"-- then a dashed name, options before",
       {"--check", "--", "-x.ctl"},
       "-x.ctl",
       true,
       false,
       {},
       ""},
      {"-- after the control file ends the options",
       {"post.ctl", "--"},
       "post.ctl",
       false,
       false,
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Options o = ParseOptions(c.args);
    ASSERT_EQ(o.command, Command::Run) << o.error;
    EXPECT_EQ(o.controlPath, c.control);
    EXPECT_EQ(o.check, c.check);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.excluded, c.excluded);
    EXPECT_EQ(o.csvPath, c.csv);
  }
}

TEST(Options, BadOptionsAreRefusedWithTheirLine) {
  for (const Refusal& r : Refusals) {
    SCOPED_TRACE(r.name);
    const Options o = ParseOptions(r.args);
    EXPECT_EQ(o.command, Command::Refused);
    EXPECT_EQ(o.error, r.line);
  }
}

// The real program: exit code 1, the one line on standard error, nothing on
// standard output, no screen, and nothing read or written: the control
// file named after the bad option would make a report if it were read.
TEST(Options, TheProgramRefusesBeforeAnythingIsReadOrWritten) {
  TempDir dir;
  WriteThreeBoardBase(dir.File("base"));
  ControlLines lines;
  lines.basePath = dir.File("base");
  lines.reportPath = dir.File("report.txt");
  WriteControlFile(dir.File("w.ctl"), lines);
  const std::vector<std::string> before = DirectoryNames(dir.Path());
  for (const Refusal& r : Refusals) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args;
    for (const std::string& a : r.args) args.push_back(a == "w.ctl" ? dir.File("w.ctl") : a);
    const DetachedRun run = RunDetached(args, dir.Path());
    // A refusal of a second parameter names the control file as given.
    std::string line = r.line;
    const std::size_t named = line.find(" w.ctl ");
    if (named != std::string::npos) line.replace(named + 1, 5, dir.File("w.ctl"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, line + "\n");
    EXPECT_EQ(DirectoryNames(dir.Path()), before) << "no report, no probe, no CSV or page";
  }
}

// The README's own example: a posting control file with --check after it
// prints the check and leaves the base and the report directory as they
// were.
TEST(Options, ACheckAfterThePostingControlFileIsACheck) {
  TempDir dir;
  WriteThreeBoardBase(dir.File("base"));
  ControlLines lines;
  lines.basePath = dir.File("base");
  lines.reportPath = dir.File("report.txt");
  lines.postOption = "POSTYES";
  WriteControlFile(dir.File("post.ctl"), lines);
  const BaseSnapshot before = BaseSnapshot::Of(dir.File("base"));
  const std::vector<std::string> names = DirectoryNames(dir.Path());
  const DetachedRun run = RunDetached({dir.File("post.ctl"), "--check"}, dir.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Post: yes, board"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
  const BaseSnapshot after = BaseSnapshot::Of(dir.File("base"));
  EXPECT_EQ(after.files, before.files);
  EXPECT_EQ(after.echomail, before.echomail);
  EXPECT_EQ(DirectoryNames(dir.Path()), names);
}

TEST(Options, AControlFileAfterDoubleDashIsRead) {
  TempDir dir;
  WriteThreeBoardBase(dir.File("base"));
  ControlLines lines;
  lines.basePath = dir.File("base");
  lines.reportPath = dir.File("report.txt");
  WriteControlFile(dir.File("-x.ctl"), lines);
  const DetachedRun run = RunDetached({"--", "-x.ctl"}, dir.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(PathExists(dir.File("report.txt")));
}

}  // namespace

namespace {

TEST(Options, TheEchoTossLogIsAFileOfItsOwn) {
  const Options o = ParseOptions({"--echotoss", "/var/spool/fido/echotoss.log", "w.ctl"});
  EXPECT_EQ(o.command, Command::Run);
  EXPECT_EQ(o.echoTossPath, "/var/spool/fido/echotoss.log");
  EXPECT_EQ(ParseOptions({"--echotoss=toss.log", "w.ctl"}).echoTossPath, "toss.log");
  EXPECT_TRUE(ParseOptions({"w.ctl"}).echoTossPath.empty());
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  for (const Case& c :
       {Case{{"--echotoss"}, "mbtally: --echotoss needs a value (see mbtally --help)"},
        Case{{"--echotoss", "", "w.ctl"},
             "mbtally: --echotoss needs a file name (see mbtally --help)"},
        Case{{"--echotoss", "a", "--echotoss", "b", "w.ctl"}, "mbtally: --echotoss given twice"}}) {
    const Options r = ParseOptions(c.args);
    EXPECT_EQ(r.command, Command::Refused);
    EXPECT_EQ(r.error, c.line);
  }
}

}  // namespace
