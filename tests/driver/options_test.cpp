// The command line: options before the control file, typed once; a bad
// option is refused with one line naming it, before anything is read,
// written or drawn.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/real_terminal.h"
#include "support/temp_dir.h"

namespace {

TEST(Options, AreTypedOnce) {
  const Options o =
      ParseOptions({"--check", "--days", "7", "--exclude", "Statistics Robot", "--exclude=All",
                    "--csv", "out.csv", "--html=page.html", "w.ctl", "--ignored"});
  EXPECT_EQ(o.command, Command::Run);
  EXPECT_TRUE(o.check);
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
      {"later parameters stay ignored", {"w.ctl", "--days", "x"}, Command::Run, "w.ctl"},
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
    {"options without a control file",
     {"--check"},
     "mbtally: no control file given (see mbtally --help)"},
    {"-- without a control file",
     {"--days", "3", "--"},
     "mbtally: no control file given (see mbtally --help)"},
};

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
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, r.line + "\n");
    EXPECT_EQ(DirectoryNames(dir.Path()), before) << "no report, no probe, no CSV or page";
  }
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
