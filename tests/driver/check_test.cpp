// --check: what the run would do, on standard output, and nothing touched:
// every file and directory stays as it was, byte for byte, and nothing is
// made, not even a probe, a semaphore or a lock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/real_terminal.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Every entry under root: its kind, mode, size, time of change and bytes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> seen;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    lstat(e.path().c_str(), &st);
    std::string facts =
        std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
        std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    if (e.is_regular_file()) {
      const std::vector<unsigned char> bytes = ReadFileBytes(e.path().string());
      facts += " " + std::string(bytes.begin(), bytes.end());
    }
    seen[e.path().string()] = facts;
  }
  return seen;
}

// Boards 1 to 3 with 3, 2 and 2 live messages, one of them written in 1995;
// board 4 with none; board 9 is not listed.
struct Scene {
  TempDir dir;
  ControlLines lines;
  std::string ctl = dir.File("stats.ctl");
  std::string base = dir.File("msgbase");
  Scene() {
    mkdir(base.c_str(), 0755);
    BaseFixture b(base);
    int n = 0;
    for (int board : {1, 2, 3, 1, 2, 3, 1}) {
      ++n;
      b.Add(board, n, "All", "Writer " + std::to_string(n % 3), "Hi");
    }
    b.slots[4].hdr.postDate = "06-01-95";
    b.AddDeleted(2, -(++n));
    b.Add(9, ++n, "All", "Elsewhere", "Hi");
    b.Write();
    lines.basePath = base;
    lines.reportPath = dir.File("reports/writers.txt");
    lines.boards = {"1", "2", "3", "4"};
    mkdir(dir.File("reports").c_str(), 0755);
  }
  std::vector<std::string> Args(std::vector<std::string> options) {
    WriteControlFile(ctl, lines);
    options.push_back(ctl);
    return options;
  }
};

TEST(Check, PrintsWhatTheRunWouldDo) {
  Scene s;
  s.lines.postOption = "POSTYES";
  s.lines.deleteOption = "DELYES";
  const DetachedRun run = RunDetached(s.Args({"--check", "--exclude", "Writer 1", "--csv",
                                              s.dir.File("w.csv"), "--html", s.dir.File("w.html")}),
                                      s.dir.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "Control file: " + s.ctl +
                "\nKind: FROM (Best Writers Top 10)\nPositions: 10\nReport: " + s.lines.reportPath +
                "\nExclude: Writer 1 (3 messages)\nCSV: " + s.dir.File("w.csv") +
                "\nHTML: " + s.dir.File("w.html") +
                "\nPost: yes, board 5, from Sysop, to All, address 2:999/999.0\n"
                "Delete report: yes\nBoard 1: 3 messages\nBoard 2: 2 messages\n"
                "Board 3: 2 messages\nBoard 4: 0 messages\n"
                "Total: 7 messages in 4 boards\n");
}

TEST(Check, NamesTheWindowAndCountsInIt) {
  Scene s;
  const DetachedRun run = RunDetached(s.Args({"--check", "--since", "1995-01-01"}), s.dir.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\nWindow: messages written from 01-01-1995 to "), std::string::npos);
  EXPECT_NE(run.out.find("\nPost: no\nDelete report: no\nBoard 1: 0 messages\n"
                         "Board 2: 1 messages\nBoard 3: 0 messages\nBoard 4: 0 messages\n"
                         "Total: 1 messages in 4 boards\n"),
            std::string::npos)
      << run.out;
}

// The real run's screen says how many it scanned in how many boards.
TEST(Check, AgreesWithTheRun) {
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"--since", "1995-01-01"}, {"--days", "1"}}) {
    Scene s;
    std::vector<std::string> checking = options;
    checking.insert(checking.begin(), "--check");
    const DetachedRun check = RunDetached(s.Args(checking), s.dir.Path());
    const DetachedRun real = RunDetached(s.Args(options), s.dir.Path());
    ASSERT_EQ(check.exitCode, 0) << check.err;
    ASSERT_EQ(real.exitCode, 0) << real.err;
    const std::size_t at = check.out.find("\nTotal: ");
    ASSERT_NE(at, std::string::npos);
    const std::string total = check.out.substr(at + 8, check.out.find(' ', at + 8) - at - 8);
    EXPECT_NE(real.err.find("Scanned " + total + " message's in 4 boards"), std::string::npos)
        << check.out << real.err;
  }
}

TEST(Check, TouchesNothing) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> prepare;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {"a plain run", [](Scene&) {}, {}},
      {"a run that posts, deletes and writes a CSV and a page",
       [](Scene& s) {
         s.lines.postOption = "POSTYES";
         s.lines.deleteOption = "DELYES";
       },
       {"--days", "7", "--csv", "out.csv", "--html", "reports/page.html"}},
      {"a report that exists already",
       [](Scene& s) { WriteFileBytes(s.lines.reportPath, {'x'}); },
       {}},
      {"a base with missing files a posting run would make",
       [](Scene& s) {
         fs::remove(s.base + "/MsgToIdx.Bbs");
         fs::remove(s.base + "/MsgTxt.Bbs");
         WriteFileBytes(s.base + "/MsgInfo.Bbs", {});
         s.lines.postOption = "POSTYES";
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    c.prepare(s);
    const std::vector<std::string> args = s.Args([&] {
      std::vector<std::string> o = c.options;
      o.insert(o.begin(), "--check");
      return o;
    }());
    const std::map<std::string, std::string> before = Snapshot(s.dir.Path());
    const DetachedRun run = RunDetached(args, s.dir.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Snapshot(s.dir.Path()) == before) << "a file or directory changed or appeared";
  }
}

TEST(Check, EndsWithTheRefusalOfTheRun) {
  struct Case {
    const char* name;
    std::function<std::vector<std::string>(Scene&)> prepare;
    int exitCode;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a missing control file",
       [](Scene& s) {
         return std::vector<std::string>{"--check", s.dir.File("none.ctl")};
       },
       1, "Unable to open Control-File [<dir>/none.ctl]"},
      {"a number line that holds no number",
       [](Scene& s) {
         s.lines.boards = {"1", "# two"};
         return s.Args({"--check"});
       },
       106, "Run-time error 106: invalid numeric format"},
      {"an invalid number",
       [](Scene& s) {
         s.lines.topN = "40000";
         return s.Args({"--check"});
       },
       1, "Invalid number [40000] found on Line [7] of [<dir>/stats.ctl]"},
      {"a report directory that is missing",
       [](Scene& s) {
         s.lines.reportPath = s.dir.File("nowhere/r.txt");
         return s.Args({"--check"});
       },
       1, "Unable to create [<dir>/nowhere/r.txt]"},
      {"a report over a base file",
       [](Scene& s) {
         s.lines.reportPath = s.base + "/msghdr.bbs";
         return s.Args({"--check"});
       },
       1, "Unable to create [<dir>/msgbase/msghdr.bbs]: it names a file of the message base"},
      {"a page over the control file",
       [](Scene& s) {
         return s.Args({"--check", "--html", s.ctl});
       },
       1, "Unable to create [<dir>/stats.ctl]: it names the control file"},
      {"a board to post into that is none",
       [](Scene& s) {
         s.lines.postOption = "POSTYES";
         s.lines.postBoard = "0";
         return s.Args({"--check"});
       },
       1, "Message not posted: board 0 is not a board from 1 to 200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    const std::vector<std::string> args = c.prepare(s);
    const std::map<std::string, std::string> before = Snapshot(s.dir.Path());
    const DetachedRun run = RunDetached(args, s.dir.Path());
    std::string line = c.line;
    for (std::size_t at; (at = line.find("<dir>")) != std::string::npos;)
      line.replace(at, 5, s.dir.Path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(line, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(Snapshot(s.dir.Path()) == before);
  }
}

}  // namespace

// The CSV's and the page's directories are asked as the report's: a real
// run would otherwise fail on them after the report was written.
TEST(Check, FindsACsvOrPageDirectoryTheRunCouldNotUse) {
  struct Case {
    const char* name;
    const char* option;
    std::function<std::string(Scene&)> place;  // gives the file's path
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a CSV directory that is missing", "--csv",
       [](Scene& s) { return s.dir.File("nowhere/w.csv"); },
       "Unable to create [<dir>/nowhere/w.csv] (no such file or directory)"},
      {"a page directory that is missing", "--html",
       [](Scene& s) { return s.dir.File("nowhere/w.html"); },
       "Unable to create [<dir>/nowhere/w.html] (no such file or directory)"},
      {"a CSV directory the user may not write", "--csv",
       [](Scene& s) {
         mkdir(s.dir.File("locked").c_str(), 0555);
         return s.dir.File("locked/w.csv");
       },
       "Unable to create [<dir>/locked/w.csv] (permission denied)"},
      {"a page directory every user may write", "--html",
       [](Scene& s) {
         mkdir(s.dir.File("shared").c_str(), 0700);
         chmod(s.dir.File("shared").c_str(), 0777);
         return s.dir.File("shared/w.html");
       },
       "Unable to create [<dir>/shared/w.html]: [<dir>/shared] is writable by every user"},
      {"a CSV in a file, not a directory", "--csv", [](Scene& s) { return s.ctl + "/w.csv"; },
       "Unable to create [<dir>/stats.ctl/w.csv] (not a directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    const std::string path = c.place(s);
    const std::vector<std::string> args = s.Args({"--check", c.option, path});
    if (std::string(c.name).find("may not write") != std::string::npos && geteuid() == 0)
      continue;  // root may write there
    const std::map<std::string, std::string> before = Snapshot(s.dir.Path());
    const DetachedRun run = RunDetached(args, s.dir.Path());
    std::string line = c.line;
    for (std::size_t at; (at = line.find("<dir>")) != std::string::npos;)
      line.replace(at, 5, s.dir.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, line + "\n");
    EXPECT_TRUE(Snapshot(s.dir.Path()) == before);
  }
}

// Each --exclude with the counted messages it leaves out: 0 is most often
// a misspelling. Two spellings of one name each show its count.
TEST(Check, NamesEachExclusionWithWhatItLeavesOut) {
  Scene s;
  s.lines.postOption = "POSTYES";
  const DetachedRun run =
      RunDetached(s.Args({"--check", "--exclude", "writer 1", "--exclude", "Writer 9", "--exclude",
                          "  WRITER 2 ", "--exclude", "Writer 1"}),
                  s.dir.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\nExclude: writer 1 (3 messages)\n"
                         "Exclude: Writer 9 (0 messages, it matches nothing)\n"
                         "Exclude:   WRITER 2  (2 messages)\n"
                         "Exclude: Writer 1 (3 messages)\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("would post nothing"), std::string::npos) << "two messages are left";
}

TEST(Check, SaysWhenThePostingRunWouldPostNothing) {
  Scene s;
  s.lines.postOption = "POSTYES";
  const DetachedRun run = RunDetached(s.Args({"--check", "--exclude", "writer 0", "--exclude",
                                              "writer 1", "--exclude", "writer 2"}),
                                      s.dir.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\nThe run would post nothing: no message counted\n"), std::string::npos)
      << run.out;
}

// Names and paths a user chose reach the terminal converted from code page
// 437, their control bytes as "?", and a long line is never wrapped.
TEST(Check, PrintsNamesAndPathsAsTextOnLinesOfTheirOwn) {
  Scene s;
  s.lines.postOption = "POSTYES";
  s.lines.postFrom = "Sys\x1b[2Jop \x84";
  s.lines.postTo = "All\x07";
  const std::string longDir = s.dir.File(std::string(120, 'd'));
  mkdir(longDir.c_str(), 0755);
  s.lines.reportPath = longDir + "/writers.txt";
  const DetachedRun run =
      RunDetached(s.Args({"--check", "--exclude", "J\xc3\xbcrgen\x1b[31m"}), s.dir.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "no escape reaches the terminal";
  EXPECT_EQ(run.out.find('\x07'), std::string::npos);
  EXPECT_NE(run.out.find("from Sys?[2Jop \xc3\xa4, to All?, address"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nExclude: J\xc3\xbcrgen?[31m (0 messages, it matches nothing)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nReport: " + longDir + "/writers.txt\n"), std::string::npos)
      << "the long path on one line";
}

// A refusal the control file's reader draws itself names the path once
// converted: a name in UTF-8 is not converted a second time.
TEST(Check, ARefusalNamesAPathOfEightBitBytesOnce) {
  Scene s;
  const std::string missing = s.dir.File("caf\xc3\xa9.ctl");
  const DetachedRun run = RunDetached({"--check", missing}, s.dir.Path());
  EXPECT_EQ(run.exitCode, 1);
  // Each byte of the name as the screen shows it, code page 437 in UTF-8.
  EXPECT_EQ(run.err, "Unable to open Control-File [" +
                         s.dir.File("caf\xe2\x94\x9c\xe2\x8c\x90.ctl") +
                         "] (no such file or directory)\n");
}
