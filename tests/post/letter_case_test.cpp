// A file of the base that is not there in any spelling is created in the
// letter case of the base files that are: a tosser that keeps msginfo.bbs
// reads only echomail.bbs and mbunlock.now, and a list under another name
// is a message never exported, a semaphore under another name a request
// nobody sees.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_names.h"
#include "base/hudson/names.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/lock_holder.h"
#include "support/real_terminal.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace {

struct CaseOfBase {
  const char* name;
  // The five base files as they are named on disk.
  std::vector<std::string> files;
  // What a missing export list, semaphore and MsgTxt.Bbs are made as.
  const char *list, *semaphore, *text;
};

const std::vector<CaseOfBase> Cases = {
    {"lower case",
     {"msginfo.bbs", "msgidx.bbs", "msghdr.bbs", "msgtoidx.bbs", "msgtxt.bbs"},
     "echomail.bbs",
     "mbunlock.now",
     "msgtxt.bbs"},
    {"upper case",
     {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"},
     "ECHOMAIL.BBS",
     "MBUNLOCK.NOW",
     "MSGTXT.BBS"},
    {"the usual mixed case",
     {"MsgInfo.Bbs", "MsgIdx.Bbs", "MsgHdr.Bbs", "MsgToIdx.Bbs", "MsgTxt.Bbs"},
     "ECHOMAIL.BBS",
     "MbUnLock.Now",
     "MsgTxt.Bbs"},
    {"upper and lower case together",
     {"MSGINFO.BBS", "msgidx.bbs", "MSGHDR.BBS", "msgtoidx.bbs", "MSGTXT.BBS"},
     "ECHOMAIL.BBS",
     "MbUnLock.Now",
     "MsgTxt.Bbs"},
};

const char* const Usual[] = {"MsgInfo.Bbs", "MsgIdx.Bbs", "MsgHdr.Bbs", "MsgToIdx.Bbs",
                             "MsgTxt.Bbs"};

// The three-board base under the case's names, without its text file.
void WriteBaseAs(const std::string& base, const CaseOfBase& c) {
  mkdir(base.c_str(), 0755);
  WriteThreeBoardBase(base);
  for (std::size_t i = 0; i < 5; ++i)
    std::filesystem::rename(base + Usual[i], base + "tmp" + std::to_string(i));
  for (std::size_t i = 0; i < 5; ++i)
    std::filesystem::rename(base + "tmp" + std::to_string(i), base + c.files[i]);
  std::filesystem::remove(base + c.files[4]);
}

TEST(LetterCase, AMissingFileIsLookedUpForCreatingInTheBasesCase) {
  for (const CaseOfBase& c : Cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string base = dir.File("msgbase") + "/";
    WriteBaseAs(base, c);
    std::string path, other;
    EXPECT_EQ(FindFileCaseless(base, "ECHOMAIL.BBS", path, other, HudsonFiles()),
              NameLookup::Missing);
    EXPECT_EQ(path, base + c.list);
    EXPECT_EQ(FindFileCaseless(base, "MbUnLock.Now", path, other, HudsonFiles()),
              NameLookup::Missing);
    EXPECT_EQ(path, base + c.semaphore);
    EXPECT_EQ(FindFileCaseless(base, "MsgTxt.Bbs", path, other, HudsonFiles()),
              NameLookup::Missing);
    EXPECT_EQ(path, base + c.text);
  }
  TempDir none;
  std::string path, other;
  EXPECT_EQ(FindFileCaseless(none.Dir(), "ECHOMAIL.BBS", path, other, HudsonFiles()),
            NameLookup::Missing);
  EXPECT_EQ(path, none.Dir() + "ECHOMAIL.BBS") << "no base file to take the case from";
}

// The real program, posting while a BBS holds the lock: the BBS lets go
// only when the semaphore appears under the base's own spelling, and the
// export list and the missing text file are made in it too.
TEST(LetterCase, APostGivesTheBaseItsListSemaphoreAndFilesInItsCase) {
  for (const CaseOfBase& c : Cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string base = dir.File("msgbase") + "/";
    WriteBaseAs(base, c);
    ControlLines lines;
    lines.postOption = "POSTYES";
    lines.reportPath = dir.File("WRITERS.TXT");
    lines.basePath = dir.File("msgbase");
    WriteControlFile(dir.File("post.ctl"), lines);

    DetachedRun run;
    {
      LockHolder bbs(base + c.files[0], base + c.semaphore, 100);
      ASSERT_TRUE(bbs.Holding());
      run = RunDetached({dir.File("post.ctl")}, dir.Path());
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> want(c.files.begin(), c.files.begin() + 4);
    want.push_back(c.text);
    want.push_back(c.list);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(DirectoryNames(base), want) << "the semaphore is gone, nothing else was made";
    EXPECT_EQ(ReadExportList(base + c.list), std::vector<std::uint16_t>{14});
    EXPECT_EQ(ReadIndexFile(base).size(), 15u);
  }
}

}  // namespace
