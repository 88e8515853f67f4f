// The lines a refused or failed run leaves in a cron log say why: the
// system's reason beside a file that cannot be opened or created, and the
// text and line of a control-file line that holds no number.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

struct Scene {
  TempDir dir;
  ControlLines lines;
  std::string ctl = dir.File("stats.ctl");
  Scene() {
    const std::string base = dir.File("msgbase");
    mkdir(base.c_str(), 0755);
    WriteThreeBoardBase(base);
    mkdir(dir.File("reports").c_str(), 0755);
    lines.basePath = base;
    lines.reportPath = dir.File("reports/WRITERS.TXT");
    // A posting run needs the base directory writable, whatever else changes.
    lines.postOption = "POSTYES";
  }
};

struct LineCase {
  const char* what;
  // Prepares the scene (the control file is written after it) and plans
  // the faults the run meets; gives the line the run must end with.
  std::function<std::string(Scene&)> prepare;
  int exitCode;
};

void Fault(FileOp op, int err, const std::string& pathPart) {
  TestFiles().InjectFault(op, 0, err, pathPart);
}

TEST(MessageLines, NameTheReasonOrTheTextAndTheLine) {
  const std::vector<LineCase> cases = {
      {"control file missing",
       [](Scene& s) {
         s.ctl = s.dir.File("gone.ctl");
         return "Unable to open Control-File [" + s.ctl + "] (no such file or directory)";
       },
       1},
      {"control file is a directory",
       [](Scene& s) {
         s.ctl = s.dir.File("msgbase");
         return "Unable to open Control-File [" + s.ctl + "] (is a directory)";
       },
       1},
      {"control file not readable",
       [](Scene& s) {
         Fault(FileOp::Open, EACCES, "stats.ctl");
         return "Unable to open Control-File [" + s.ctl + "] (permission denied)";
       },
       1},
      {"report directory missing",
       [](Scene& s) {
         s.lines.reportPath = s.dir.File("nowhere/WRITERS.TXT");
         return "Unable to create [" + s.lines.reportPath + "] (no such file or directory)";
       },
       1},
      {"report directory not writable",
       [](Scene& s) {
         Fault(FileOp::Create, EACCES, "reports/");
         return "Unable to create [" + s.lines.reportPath + "] (permission denied)";
       },
       1},
      {"report directory on a read-only file system",
       [](Scene& s) {
         Fault(FileOp::Create, EROFS, "reports/");
         return "Unable to create [" + s.lines.reportPath + "] (read-only file system)";
       },
       1},
      {"report directory on a full file system",
       [](Scene& s) {
         Fault(FileOp::Create, ENOSPC, "reports/");
         return "Unable to create [" + s.lines.reportPath + "] (no space left on device)";
       },
       1},
      {"base directory missing",
       [](Scene& s) {
         s.lines.basePath = s.dir.File("nobase");
         return "Unable to open MessageBase in [" + s.lines.basePath +
                "] (no such file or directory)";
       },
       1},
      {"base directory is a file",
       [](Scene& s) {
         s.lines.basePath = s.dir.File("msgbase/MsgInfo.Bbs");
         return "Unable to open MessageBase in [" + s.lines.basePath + "] (not a directory)";
       },
       1},
      {"base directory on a read-only file system",
       [](Scene& s) {
         Fault(FileOp::Create, EROFS, "msgbase/");
         return "Unable to open MessageBase in [" + s.lines.basePath + "] (read-only file system)";
       },
       1},
      {"two board numbers on one line",
       [](Scene& s) {
         s.lines.boards = {"1", "2", "2,3"};
         return "Run-time error 106: invalid numeric format [2,3] on Line [14] of [" + s.ctl + "]";
       },
       106},
      {"a comment on a board line",
       [](Scene& s) {
         s.lines.boards = {"# boards of the week", "1"};
         return "Run-time error 106: invalid numeric format [# boards of the week] on Line [12] of "
                "[" +
                s.ctl + "]";
       },
       106},
      {"a blank board line that lets line 2 read the sender",
       [](Scene& s) {
         s.lines.postBoard = "";
         s.lines.postFrom = "Statistics Robot";
         return "Run-time error 106: invalid numeric format [Statistics Robot] on Line [3] of [" +
                s.ctl + "]";
       },
       106},
      {"a number too large for 32 bits",
       [](Scene& s) {
         s.lines.topN = "  99999999999  positions";
         return "Run-time error 106: invalid numeric format [99999999999  positions] on Line [7] "
                "of [" +
                s.ctl + "]";
       },
       106},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    StartInProcessRun();
    const std::string line = c.prepare(s);
    WriteControlFile(s.dir.File("stats.ctl"), s.lines);
    EXPECT_EQ(RunProgramInProcess({s.ctl}), c.exitCode);
    std::string screen;
    bool found = false;
    for (int row = 1; row <= console::ScreenRows; ++row) {
      screen += console::ScreenRowTrimmed(row) + "\n";
      found = found || ScreenLineAt(row, line.size()) == line;
    }
    EXPECT_TRUE(found) << "wanted the line\n" << line << "\non the screen\n" << screen;
  }
}

}  // namespace
