// What a cron job or a maintenance batch sees: the real program without a
// terminal, its exit code and the final screen on standard error, for
// every kind of end; and the command line's own options.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/real_terminal.h"
#include "support/temp_dir.h"

namespace {

struct Scene {
  TempDir dir;
  ControlLines lines;
  std::string ctl;
  Scene() {
    const std::string base = dir.File("msgbase");
    mkdir(base.c_str(), 0755);
    WriteThreeBoardBase(base);
    lines.basePath = base;
    lines.reportPath = dir.File("writers.txt");
    ctl = dir.File("stats.ctl");
  }
};

struct EndCase {
  const char* what;
  std::function<std::vector<std::string>(Scene&)> prepare;  // gives the arguments
  int exitCode;
  const char* shown;  // a text of the final screen on standard error
};

std::vector<std::string> Written(Scene& s) {
  WriteControlFile(s.ctl, s.lines);
  return {s.ctl};
}

TEST(ExitCode, EveryEndHasItsCodeAndItsReasonOnStandardError) {
  const std::vector<EndCase> cases = {
      {"a finished report", Written, 0, "MBTALLY v2.7 finished."},
      {"a finished post",
       [](Scene& s) {
         s.lines.postOption = "POSTYES";
         s.lines.deleteOption = "DELYES";
         return Written(s);
       },
       0, "MBTALLY v2.7 finished."},
      {"no parameter", [](Scene&) { return std::vector<std::string>{}; }, 1,
       "Invalid number of parameters found!"},
      {"a missing control file",
       [](Scene& s) { return std::vector<std::string>{s.dir.File("none.ctl")}; }, 1,
       "Unable to open Control-File ["},
      {"an invalid option",
       [](Scene& s) {
         s.lines.kind = "WRITERS";
         return Written(s);
       },
       1, "Invalid option [WRITERS] found on Line [6] of"},
      {"an invalid number",
       [](Scene& s) {
         s.lines.topN = "100000";
         return Written(s);
       },
       1, "Invalid number [100000] found on Line [7] of"},
      {"an invalid path",
       [](Scene& s) {
         s.lines.reportPath = "C:\\BBS\\WRITERS.TXT";
         return Written(s);
       },
       1, "Invalid path [C:\\BBS\\WRITERS.TXT] found on Line [8] of"},
      {"a report directory that is not there",
       [](Scene& s) {
         s.lines.reportPath = s.dir.File("none/writers.txt");
         return Written(s);
       },
       1, "Unable to create ["},
      {"a base directory that is not there",
       [](Scene& s) {
         s.lines.basePath = s.dir.File("none");
         return Written(s);
       },
       1, "Unable to open MessageBase in ["},
      {"a post into no board",
       [](Scene& s) {
         s.lines.postOption = "POSTYES";
         s.lines.postBoard = "257";
         return Written(s);
       },
       1, "Message not posted: board 257 is not a board from 1 to 200"},
      {"a malformed number",
       [](Scene& s) {
         s.lines.topN = "12a";
         return Written(s);
       },
       106, "Run-time error 106: invalid numeric format [12a] on Line [7] of ["},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    const std::vector<std::string> args = c.prepare(s);
    const DetachedRun run = RunDetached(args, s.dir.Path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, "") << "the screen never goes to standard output";
    EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
  }
}

// On a terminal the screen is drawn there; a standard error redirected to
// a log still gets the reason of a run that did not do all it was asked.
TEST(ExitCode, ARedirectedStandardErrorKeepsTheReasonOfAFailure) {
  Scene s;
  const std::string log = s.dir.File("err.log");
  PtyRun failed = RunOnPty(80, 25, {s.dir.File("none.ctl")}, s.dir.Path(), log);
  EXPECT_EQ(failed.exitCode, 1);
  std::vector<unsigned char> err = ReadFileBytes(log);
  EXPECT_NE(std::string(err.begin(), err.end()).find("Unable to open Control-File ["),
            std::string::npos);

  PtyRun done = RunOnPty(80, 25, Written(s), s.dir.Path(), log);
  EXPECT_EQ(done.exitCode, 0);
  EXPECT_TRUE(ReadFileBytes(log).empty()) << "a run that did everything writes no log";
}

TEST(ExitCode, HelpAndVersionGoToStandardOutputWithoutAScreen) {
  struct Case {
    const char* arg;
    const char* starts;
    const char* holds;
  };
  const std::vector<Case> cases = {
      {"--help", "Usage: mbtally [OPTION]... CONTROL-FILE\n",
       "Exit codes: 0 done as asked; 1 refused"},
      {"--help", "Usage: mbtally [OPTION]... CONTROL-FILE\n",
       "in /usr/share/doc/mbtally/examples/"},
      {"-h", "Usage: mbtally [OPTION]... CONTROL-FILE\n",
       "Example: mbtally /etc/mbtally/writers.ctl\n"},
      {"--version", "mbtally 2.7\n", "mbtally 2.7\n"},
      {"-V", "mbtally 2.7\n", "mbtally 2.7\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const DetachedRun run = RunDetached({c.arg}, dir.Path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind(c.starts, 0), 0u) << run.out;
    EXPECT_NE(run.out.find(c.holds), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "") << "no screen is drawn";
  }
  EXPECT_EQ(RunDetached({"--version"}, dir.Path()).out, "mbtally 2.7\n");
}

}  // namespace
