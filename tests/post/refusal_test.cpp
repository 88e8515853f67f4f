// Refusals the run decides on before it writes: each ends with 1 and its
// line, and leaves the base directory and the report's directory byte for
// byte as they were (no probe, no semaphore, no new base file left behind).
// A post refused after the report was written keeps the report and changes
// nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/lock_holder.h"
#include "support/run_harness.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

// Every file of a directory tree and its bytes (a link as its target text).
std::map<std::string, std::vector<unsigned char>> TreeOf(const std::string& dir) {
  // Keyed by path, so comparing two trees finds added and missing names as well as changed bytes,
  // whatever order the directory is walked in.
  std::map<std::string, std::vector<unsigned char>> tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = e.path().string();
    // Links are tested first because is_regular_file follows them: a link to a file would
    // otherwise be recorded with the bytes of its target.
    if (e.is_symlink()) {
      const std::string target = std::filesystem::read_symlink(e.path()).string();
      tree[path] = std::vector<unsigned char>(target.begin(), target.end());
    } else if (e.is_regular_file()) {
      tree[path] = ReadFileBytes(path);
    } else {
      // Directories have no bytes to compare, but their entry still shows when one is made or
      // removed.
      tree[path] = {};
    }
  }
  return tree;
}

// dir has to stay the first member: the paths below are built from it as the members are
// initialised in order. base and reports end in a slash so that file names can be appended
// directly.
struct Scene {
  TempDir dir;
  std::string base = dir.File("msgbase") + "/";
  std::string reports = dir.File("reports") + "/";
  std::string control = dir.File("post.ctl");
  ControlLines lines;
  Scene() {
    mkdir(base.c_str(), 0755);
    mkdir(reports.c_str(), 0755);
    WriteThreeBoardBase(base);
    WriteExportList(base + "ECHOMAIL.BBS", {0, 1});
    // A bystander that must survive. It is also the file that the path with a NUL in it,
    // "OLD.TXT\0.evil", would name if it were cut at the NUL.
    WriteFileBytes(reports + "OLD.TXT", {'k', 'e', 'e', 'p'});
    lines.postOption = "POSTYES";
    lines.deleteOption = "DELYES";
    lines.reportPath = reports + "WRITERS.TXT";
    lines.basePath = dir.File("msgbase");
  }
};

// set changes the finished Scene before the control file is written, so it can alter files and
// control lines alike. line is a fragment that is looked for anywhere on the screen, which leaves
// out the changing temporary paths.
struct Refusal {
  const char* name;
  std::function<void(Scene&)> set;
  std::string line;            // shown on the screen
  bool reportWritten = false;  // refused when posting: the report is there
};

const std::vector<Refusal> Refusals = {
    {"no board to count",
     [](Scene& s) {
       s.lines.boards = {"0", "3"};
     },
     "Invalid board list [0] found on Line [12] of"},
    {"a directory without a base",
     [](Scene& s) {
       mkdir(s.dir.File("typo").c_str(), 0755);
       // An export list alone does not make a directory a message base.
       WriteFileBytes(s.dir.File("typo/ECHOMAIL.BBS"), {0, 0});
       s.lines.basePath = s.dir.File("typo");
     },
     "No message base found in ["},
    {"a directory without a base, counting only",
     [](Scene& s) {
       // With POSTNO nothing would be stored, yet the missing base still has to be refused.
       s.lines.basePath = s.dir.File("reports");
       s.lines.postOption = "POSTNO";
     },
     "No message base found in ["},
    {"the report path a symbolic link to a file of nobody's",
     [](Scene& s) {
       // The target lies inside the scene's directory, so the tree comparison would also notice a
       // write that went through the link.
       WriteFileBytes(s.dir.File("passwd"), {'r', 'o', 'o', 't'});
       symlink(s.dir.File("passwd").c_str(), (s.reports + "WRITERS.TXT").c_str());
     },
     "]: it is a symbolic link"},
    {"the report path a dangling symbolic link",
     [](Scene& s) {
       // The target does not exist; creating the report through the link would make it, and it
       // would turn up as a new file in the tree.
       symlink(s.dir.File("made-by-the-link").c_str(), (s.reports + "WRITERS.TXT").c_str());
     },
     "]: it is a symbolic link"},
    {"a NUL in the report path",
     [](Scene& s) { s.lines.reportPath = s.reports + std::string("OLD.TXT\0.evil", 13); },
     "Invalid path ["},
    {"an info file cut inside its record",
     [](Scene& s) {
       std::vector<unsigned char> info = ReadFileBytes(s.base + "MsgInfo.Bbs");
       // One byte short of the 406-byte record, the smallest possible cut.
       info.resize(405);
       WriteFileBytes(s.base + "MsgInfo.Bbs", info);
     },
     "MsgInfo.Bbs] is cut short (405 bytes of its 406-byte record)"},
    {"an unusable address", [](Scene& s) { s.lines.address = "280/100"; },
     "Invalid address [280/100] found on Line [5] of", true},
    {"the export list in two spellings",
     [](Scene& s) {
       // After the rename and the write, echomail.bbs and Echomail.Bbs stand side by side, which
       // needs a file system that tells letter case apart.
       std::filesystem::rename(s.base + "ECHOMAIL.BBS", s.base + "echomail.bbs");
       WriteExportList(s.base + "Echomail.Bbs", {5});
     },
     "Message not posted: the export list exists in two spellings, [", true},
    {"a live message's last block cut part way",
     [](Scene& s) {
       BaseFixture b(s.base);
       // 19 + 300 = 319 characters need two blocks of 255. The cut below takes one byte off the
       // end of the file, so just the final block is incomplete.
       b.Add(1, 1, "All", "Joe", "Hello", "Two blocks of text " + std::string(300, 't'));
       b.Add(2, 2, "All", "Anna", "Hello", "One block");
       b.Write();
       std::vector<unsigned char> text = ReadFileBytes(s.base + "MsgTxt.Bbs");
       text.resize(text.size() - 1);
       WriteFileBytes(s.base + "MsgTxt.Bbs", text);
     },
     "lies past the end of MsgTxt.Bbs", true},
};

TEST(Refusals, LeaveTheBaseAndReportDirectoriesAsTheyWere) {
  for (const Refusal& r : Refusals) {
    SCOPED_TRACE(r.name);
    Scene s;
    r.set(s);
    WriteControlFile(s.control, s.lines);
    // Taken after set and the control file, so the damage a case does on purpose counts as the
    // state to be kept.
    const auto baseBefore = TreeOf(s.dir.Path());

    StartInProcessRun();
    TestClock().Set(Date{1994, 3, 5}, TimeOfDay{9, 7, 0, 0});
    const int code = RunProgramInProcess({s.control});
    const std::string screen = WholeScreenText();

    EXPECT_EQ(code, 1);
    EXPECT_NE(screen.find(r.line), std::string::npos) << screen;
    auto after = TreeOf(s.dir.Path());
    if (r.reportWritten) {
      // erase returns 1 if the report was there, and taking it out lets the rest be compared with
      // the tree from before the run.
      EXPECT_EQ(after.erase(s.reports + "WRITERS.TXT"), 1u) << "the report is kept";
    }
    EXPECT_TRUE(after == baseBefore) << "a file was made, changed or removed";
    // The tree comparison can't see a lock or an open descriptor, so both are checked separately.
    EXPECT_TRUE(OtherProcessCanLock(s.base + "MsgInfo.Bbs"));
    EXPECT_EQ(OpenDescriptorsUnder(s.dir.Path()), std::vector<std::string>{});
  }
}

}  // namespace
