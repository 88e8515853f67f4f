// A run that does not post only reads the base: statistics on a read-only
// copy, a snapshot, or by a user who may not write the base give the report
// a writable base gives, and nothing in the base directory is created,
// changed or removed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/real_terminal.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

struct CountingScene {
  TempDir dir;
  std::string base = dir.File("msgbase");
  std::string reports = dir.File("reports");
  ControlLines lines;
  CountingScene() {
    mkdir(base.c_str(), 0755);
    // Shared as /tmp is: every user may write, but only rename or remove
    // his own files (a directory without the sticky bit is refused).
    mkdir(reports.c_str(), 01777);
    chmod(reports.c_str(), 01777);
    WriteThreeBoardBase(base);
    lines.kind = "FROM";
    lines.basePath = base;
    lines.postOption = "POSTNO";
  }
  // A control file whose report goes to reports/name.
  std::string Control(const std::string& name, bool post = false) {
    ControlLines l = lines;
    l.reportPath = reports + "/" + name;
    l.postOption = post ? "POSTYES" : "POSTNO";
    const std::string path = reports + "/" + name + ".ctl";
    WriteControlFile(path, l);
    chmod(path.c_str(), 0644);
    return path;
  }
};

bool WritesUnder(const std::string& dir) {
  for (const FileCallRec& call : TestFiles().Calls()) {
    if (call.path.compare(0, dir.size(), dir) != 0) continue;
    if (call.op == FileOp::Create || call.op == FileOp::Write || call.op == FileOp::Truncate ||
        call.op == FileOp::Delete || call.op == FileOp::Lock || call.op == FileOp::Flock)
      return true;
  }
  return false;
}

TEST(ReadOnlyBase, CountingCreatesNothingAndMissingFilesReadAsEmpty) {
  CountingScene s;
  const std::string whole = s.Control("WHOLE.TXT");
  StartInProcessRun();
  ASSERT_EQ(RunProgramInProcess({whole}), 0);

  // Without the receiver index and the text: the scan needs neither.
  std::filesystem::remove(s.base + "/MsgToIdx.Bbs");
  std::filesystem::remove(s.base + "/MsgTxt.Bbs");
  const std::vector<std::string> names = DirectoryNames(s.base);
  std::vector<std::vector<unsigned char>> before;
  for (const std::string& n : names) before.push_back(ReadFileBytes(s.base + "/" + n));
  const std::string part = s.Control("PART.TXT");
  StartInProcessRun();
  TestFiles().Trace(true);
  const int code = RunProgramInProcess({part});
  TestFiles().Trace(false);
  ASSERT_EQ(code, 0);
  EXPECT_FALSE(WritesUnder(s.base)) << "a write, create, lock or delete in the base directory";
  EXPECT_EQ(DirectoryNames(s.base), names) << "a file was made in the base directory";
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_TRUE(ReadFileBytes(s.base + "/" + names[i]) == before[i]) << names[i];
  EXPECT_TRUE(ReadFileBytes(s.reports + "/PART.TXT") == ReadFileBytes(s.reports + "/WHOLE.TXT"));
}

// The real program on the base as another user sees it (the directory and
// its files owned by root, nobody may write them), or on a read-only mount:
// counting gives the report of a writable copy, posting is refused.
class ReadOnlyBaseRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string writable = s.Control("WRITABLE.TXT");
    DetachedRun first = RunDetached({writable}, s.dir.Path());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    want = ReadFileBytes(s.reports + "/WRITABLE.TXT");
    ASSERT_FALSE(want.empty());
    for (const std::string& n : DirectoryNames(s.base)) chmod((s.base + "/" + n).c_str(), 0444);
    chmod(s.base.c_str(), 0555);
    chmod(s.dir.Path().c_str(), 0755);
    names = DirectoryNames(s.base);
  }
  void TearDown() override { chmod(s.base.c_str(), 0755); }

  // Counts, then posts, with the program started after prefix (shell words).
  void CountAndPost(const std::string& prefix, const std::string& tag) {
    for (bool post : {false, true}) {
      SCOPED_TRACE(post ? "posting" : "counting");
      const std::string name = (post ? "POSTED-" : "COUNTED-") + tag;
      const std::string control = s.Control(name, post);
      const std::string err = s.dir.File("err.txt");
      const std::string command = "cd " + s.reports + " && setsid " + prefix + MBTALLY_BINARY +
                                  " " + control + " < /dev/null > /dev/null 2> " + err;
      const int status = std::system(command.c_str());
      const std::vector<unsigned char> errBytes = ReadFileBytes(err);
      const std::string screen(errBytes.begin(), errBytes.end());
      ASSERT_TRUE(WIFEXITED(status));
      if (!post) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
        EXPECT_TRUE(ReadFileBytes(s.reports + "/" + name) == want) << "the report differs";
      } else {
        // A posting run keeps the check that it can write the base.
        EXPECT_EQ(WEXITSTATUS(status), 1) << screen;
        EXPECT_NE(screen.find("Unable to open MessageBase in [" + s.base + "]"), std::string::npos)
            << screen;
      }
      EXPECT_EQ(DirectoryNames(s.base), names) << "a file was made in the base directory";
    }
  }

  CountingScene s;
  std::vector<unsigned char> want;
  std::vector<std::string> names;
};

TEST_F(ReadOnlyBaseRun, AsAUserWhoMayNotWriteTheBase) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can start the program as the user nobody";
  if (std::system("setpriv --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "setpriv (util-linux) is not installed";
  CountAndPost("setpriv --reuid=65534 --regid=65534 --clear-groups ", "USER.TXT");
}

TEST_F(ReadOnlyBaseRun, OnAReadOnlyMount) {
  if (std::system("unshare -rm true > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "no user and mount namespaces here (unshare -rm fails)";
  CountAndPost(
      "unshare -rm sh -c 'mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" "
      "&& exec \"$@\"' " +
          s.base + " ",
      "MOUNT.TXT");
}

}  // namespace
