// The sysop's weekly run: a ranking of nothing is never posted, a quiet run
// says only what failed (whole, with its reason), the CSV goes to a pipe,
// and no file is written through a directory every user may write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/crash_checks.h"
#include "support/in_process.h"
#include "support/real_terminal.h"
#include "support/run_harness.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

// A posting control file over the three-board base (messages of
// 5 March 1994, the fake clock's day), and the base as it was before.
struct Scene {
  TempDir dir;
  std::string base = dir.File("msgbase") + "/";
  std::string control = dir.File("post.ctl");
  ControlLines lines;
  BaseSnapshot before;

  Scene() {
    mkdir(base.c_str(), 0755);
    WriteThreeBoardBase(base);
    WriteExportList(base + "ECHOMAIL.BBS", {});
    lines.postOption = "POSTYES";
    lines.deleteOption = "DELYES";
    lines.basePath = dir.File("msgbase");
    lines.reportPath = dir.File("WRITERS.TXT");
  }
  void Ready() {
    WriteControlFile(control, lines);
    before = BaseSnapshot::Of(base);
    StartInProcessRun();
    TestClock().Set(Date{1994, 3, 5}, TimeOfDay{9, 7, 0, 0});
  }
  bool BaseAsBefore() const {
    const BaseSnapshot now = BaseSnapshot::Of(base);
    return now.files == before.files && now.echomail == before.echomail;
  }
};

TEST(EmptyRanking, IsNotPostedAndTheBaseStaysAsItWas) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a week with no message",
       {"--days", "7"},
       "Message not posted: no message counted from 26-02-1994 to 04-03-1994"},
      {"a window that ends before the first message",
       {"--since", "1994-01-01", "--until", "1994-03-04"},
       "Message not posted: no message counted from 01-01-1994 to 04-03-1994"},
      {"every writer excluded",
       {"--exclude", "joe bloggs", "--exclude", "ANNA KARENINA", "--exclude", " Sysop "},
       "Message not posted: no message counted"},
      {"a window and the rest excluded",
       {"--since", "1994-03-05", "--exclude", "joe bloggs", "--exclude", "anna karenina",
        "--exclude", "sysop", "--exclude", "Joe Bloggs"},
       "Message not posted: no message counted from 05-03-1994 to 05-03-1994"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.Ready();
    std::vector<std::string> args = c.options;
    args.push_back(s.control);
    const int code = RunProgramInProcess(args);
    const std::string screen = WholeScreenText();
    EXPECT_EQ(code, 1) << screen;
    EXPECT_NE(screen.find(c.line), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Message stored"), std::string::npos) << screen;
    EXPECT_TRUE(s.BaseAsBefore()) << "the base is byte for byte as before";
    EXPECT_TRUE(PathExists(s.lines.reportPath)) << "the report is written, and kept";
    EXPECT_NE(screen.find("Created [" + s.lines.reportPath + "]"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Deleting ["), std::string::npos) << "DELYES, but nothing to delete for";
  }
}

TEST(EmptyRanking, IsPostedWhenOneMessageIsLeftAndWrittenWithoutAPost) {
  {
    SCOPED_TRACE("one writer left");
    Scene s;
    s.Ready();
    EXPECT_EQ(RunProgramInProcess({"--exclude", "joe bloggs", "--exclude", "sysop", s.control}), 0)
        << WholeScreenText();
    EXPECT_FALSE(s.BaseAsBefore());
  }
  {
    SCOPED_TRACE("POSTNO: the report of nothing is what was asked");
    Scene s;
    s.lines.postOption = "POSTNO";
    s.lines.deleteOption = "DELNO";
    s.Ready();
    EXPECT_EQ(RunProgramInProcess({"--days", "7", s.control}), 0) << WholeScreenText();
    EXPECT_TRUE(PathExists(s.lines.reportPath));
  }
}

// --quiet: nothing at all when the run did all it was asked; otherwise the
// end's line, whole and with its reason, and the stored message after it.
TEST(Quiet, WritesNothingOnSuccessAndTheWholeReasonOnEachFailure) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> prepare;
    std::vector<std::string> options;
    int code;
    std::function<std::string(const Scene&)> err;
  };
  const std::vector<Case> cases = {
      {"a post that went well", [](Scene&) {}, {}, 0, [](const Scene&) { return ""; }},
      {"a count that went well",
       [](Scene& s) { s.lines.postOption = "POSTNO"; },
       {"-q"},
       0,
       [](const Scene&) { return ""; }},
      {"a control file that is missing",
       [](Scene& s) { s.control = s.dir.File("missing.ctl"); },
       {},
       1,
       [](const Scene& s) {
         return "Unable to open Control-File [" + s.control + "] (no such file or directory)\n";
       }},
      {"a refused line of the control file, on two rows of the screen",
       [](Scene& s) { s.lines.kind = "WHOEVER"; },
       {},
       1,
       [](const Scene& s) {
         return "Invalid option [WHOEVER] found on Line [6] of [" + s.control + "]\n";
       }},
      {"a report directory that is missing",
       [](Scene& s) { s.lines.reportPath = s.dir.File("nowhere/W.TXT"); },
       {},
       1,
       [](const Scene& s) {
         return "Unable to create [" + s.lines.reportPath + "] (no such file or directory)\n";
       }},
      {"no base in the directory",
       [](Scene& s) { s.lines.basePath = s.dir.Path(); },
       {},
       1,
       [](const Scene& s) { return "No message base found in [" + s.dir.Path() + "]\n"; }},
      {"a post refused",
       [](Scene& s) { s.lines.postBoard = "0"; },
       {},
       1,
       [](const Scene&) {
         return std::string("Message not posted: board 0 is not a board from 1 to 200\n");
       }},
      {"an empty ranking",
       [](Scene&) {},
       {"--days", "7"},
       1,
       [](const Scene&) {
         return std::string(
             "Message not posted: no message counted from 26-02-1994 to 04-03-1994\n");
       }},
      {"a run-time error after the store",
       [](Scene&) { TestFiles().InjectFault(FileOp::Delete, 1, EACCES, "WRITERS.TXT"); },
       {},
       5,
       [](const Scene& s) {
         return "Run-time error 5: file access denied on " + s.lines.reportPath +
                "\nMessage stored as number 15 in board 5\n";
       }},
      {"a stop",
       [](Scene&) { TestFiles().PlanActionAt(FileOp::Open, "post.ctl", [] { raise(SIGTERM); }); },
       {},
       255,
       [](const Scene&) { return std::string("Stopped by a signal\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    const std::string control = s.control;
    c.prepare(s);
    WriteControlFile(control, s.lines);
    s.before = BaseSnapshot::Of(s.base);
    StartInProcessRun();
    TestClock().Set(Date{1994, 3, 5}, TimeOfDay{9, 7, 0, 0});
    c.prepare(s);  // the plans of the test environment, after its reset
    std::vector<std::string> args = c.options;
    if (std::find(args.begin(), args.end(), "-q") == args.end()) args.push_back("--quiet");
    args.push_back(s.control);
    const InProcessRun run = RunCapturingStandardStreams(args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.err, c.err(s));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(WholeScreenText().find("MBTALLY"), 0u) << "the screen is still kept, as a model";
  }
}

// The real program: no terminal drawn, no final screen on standard error.
TEST(Quiet, TheProgramWritesNothingWhenAllWentWell) {
  Scene s;
  WriteControlFile(s.control, s.lines);
  const DetachedRun run = RunDetached({s.control, "--quiet"}, s.dir.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadHeaderFile(s.base).size(), 15u) << "posted";
}

TEST(CsvToStandardOutput, WritesTheCsvThereAndNoFileNamedDash) {
  Scene s;
  s.lines.postOption = "POSTNO";
  s.lines.deleteOption = "DELNO";
  WriteControlFile(s.control, s.lines);
  const DetachedRun run = RunDetached({"--quiet", "--csv", "-", s.control}, s.dir.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "rank,name,count,share\r\n1,Joe Bloggs,5,41.7\r\n2,Anna Karenina,5,41.7\r\n"
            "3,Sysop,2,16.7\r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(PathExists(s.dir.File("-")));
}

// A directory every user may write and that is not sticky, on the way to
// the report, the CSV or the page (named, or reached through a link): the
// run is refused before anything is written. A sticky one (/tmp) will do.
TEST(SharedDirectory, OnTheWayToAnyFileTheRunWritesIsRefused) {
  struct Case {
    const char* name;
    const char* file;  // which one goes through the shared directory
    bool throughLink;
    mode_t mode;
    bool refused;
  };
  const Case cases[] = {
      {"the report", "report", false, 0777, true},
      {"the CSV", "csv", false, 0777, true},
      {"the page", "html", false, 0777, true},
      {"the report through a link to it", "report", true, 0777, true},
      {"the page through a link to it", "html", true, 0777, true},
      {"a sticky shared directory", "report", false, 01777, false},
      {"writable by its group only", "csv", false, 0775, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    const std::string shared = s.dir.File("shared");
    mkdir(shared.c_str(), 0700);
    chmod(shared.c_str(), c.mode);
    std::string via = shared;
    if (c.throughLink) {
      via = s.dir.File("link");
      ASSERT_EQ(symlink(shared.c_str(), via.c_str()), 0);
    }
    const std::string placed = via + "/" + c.file + ".out";
    std::vector<std::string> options = {"--quiet", "--csv", s.dir.File("w.csv"), "--html",
                                        s.dir.File("w.html")};
    if (std::string(c.file) == "report")
      s.lines.reportPath = placed;
    else
      options[std::string(c.file) == "csv" ? 2 : 4] = placed;
    s.Ready();
    options.push_back(s.control);
    const InProcessRun run = RunCapturingStandardStreams(options);
    if (!c.refused) {
      EXPECT_EQ(run.code, 0) << run.err;
      continue;
    }
    EXPECT_EQ(run.code, 1);
    // The directory as the path names it, a link's name included.
    EXPECT_EQ(run.err,
              "Unable to create [" + placed + "]: [" + via + "] is writable by every user\n");
    EXPECT_EQ(DirectoryNames(shared), std::vector<std::string>{}) << "nothing written there";
    EXPECT_FALSE(PathExists(s.lines.reportPath) && std::string(c.file) != "report")
        << "not even the report";
    EXPECT_TRUE(s.BaseAsBefore());
  }
}

// A link planted where the CSV or the page goes is refused before the post,
// never after a message was stored.
TEST(SideFileLink, IsRefusedBeforeTheMessageIsStored) {
  for (const char* option : {"--csv", "--html"}) {
    SCOPED_TRACE(option);
    Scene s;
    const std::string target = s.dir.File("elsewhere");
    WriteFileBytes(target, {'k', 'e', 'e', 'p'});
    const std::string planted = s.dir.File("side.out");
    ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
    s.Ready();
    const InProcessRun run = RunCapturingStandardStreams({"-q", option, planted, s.control});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "Unable to create [" + planted + "]: it is a symbolic link\n");
    EXPECT_TRUE(s.BaseAsBefore()) << "no message stored";
    EXPECT_EQ(ReadFileBytes(target), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
  }
}

}  // namespace

namespace {

// Without a terminal the final screen goes to standard error; a message the
// screen shows on two rows by design, and one that runs off the end of a
// row, are each one line there, so a log never splits a path.
TEST(StandardErrorLog, KeepsEachMessageOnOneLine) {
  Scene s;
  s.lines.kind = "WHOEVER";
  WriteControlFile(s.control, s.lines);
  const DetachedRun run = RunDetached({s.control}, s.dir.Path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("\nInvalid option [WHOEVER] found on Line [6] of [" + s.control + "]\n"),
            std::string::npos)
      << run.err;

  const std::string longName = s.dir.File(std::string(90, 'n') + ".ctl");
  const DetachedRun missing = RunDetached({longName}, s.dir.Path());
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("\nUnable to open Control-File [" + longName +
                             "] (no such file or directory)\n"),
            std::string::npos)
      << missing.err;
}

}  // namespace
