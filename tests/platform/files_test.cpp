// The file layer speaks DOS error numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

TEST(FileErrors, OpenFailuresGiveDosNumbers) {
  TempDir dir;
  std::ofstream(dir.File("present")) << "x";
  File f;
  EXPECT_EQ(FileOpenRead(f, dir.File("absent")), DosFileNotFound);
  EXPECT_EQ(FileOpenRead(f, dir.File("no/such/dir/file")), DosPathNotFound);
  EXPECT_EQ(FileOpenOrCreate(f, dir.File("no-dir/file")), DosPathNotFound);
  EXPECT_EQ(FileOpenRead(f, dir.Path()), DosAccessDenied) << "a directory is not a file";
  EXPECT_EQ(f.openError, EISDIR);
  EXPECT_EQ(FileCreateNew(f, dir.File("present")), DosAccessDenied);
  EXPECT_FALSE(f.IsOpen());
  if (geteuid() != 0) {
    chmod(dir.File("present").c_str(), 0444);
    EXPECT_EQ(FileOpenOrCreate(f, dir.File("present")), DosAccessDenied);
  }
}

TEST(FileErrors, ErrnoMapping) {
  struct Case {
    int err;
    FileOp op;
    int dos;
  } cases[] = {
      {ENOENT, FileOp::Open, 2},   {ENOTDIR, FileOp::Open, 3},   {ENAMETOOLONG, FileOp::Open, 3},
      {EMFILE, FileOp::Open, 4},   {EACCES, FileOp::Create, 5},  {EEXIST, FileOp::Create, 5},
      {EBADF, FileOp::Read, 6},    {EROFS, FileOp::Create, 150}, {ENXIO, FileOp::Open, 152},
      {EIO, FileOp::Size, 162},    {EIO, FileOp::Read, 100},     {ENOSPC, FileOp::Write, 101},
      {EFBIG, FileOp::Write, 101}, {EIO, FileOp::Write, 101},    {ENOSPC, FileOp::Sync, 101},
  };
  for (const Case& c : cases) EXPECT_EQ(DosErrorFromErrno(c.err, c.op), c.dos) << "errno " << c.err;
}

TEST(FileErrors, PlannedFaultsHitTheChosenCallOnly) {
  TempDir dir;
  TestFiles().Reset();
  File f;
  ASSERT_EQ(FileCreateNew(f, dir.File("data")), DosOk);
  TestFiles().InjectFault(FileOp::Write, 2, ENOSPC);
  EXPECT_EQ(FileWrite(f, "a", 1), DosOk);
  EXPECT_EQ(FileWrite(f, "b", 1), RtDiskWrite) << "a full disk on the second write";
  EXPECT_EQ(FileWrite(f, "c", 1), DosOk);
  TestFiles().InjectFault(FileOp::Read, 0, EIO, "data");
  std::size_t got = 0;
  char buf[4];
  EXPECT_EQ(FileReadAt(f, 0, buf, 4, got), RtDiskRead);
  EXPECT_EQ(TestFiles().OpCount(FileOp::Write), 3);
  FileClose(f);
  TestFiles().Reset();
  ASSERT_EQ(FileOpenRead(f, dir.File("data")), DosOk);
  EXPECT_EQ(FileRead(f, buf, 4, got), DosOk);
  EXPECT_EQ(got, 2u) << "the failed write left nothing";
  FileClose(f);
}

}  // namespace

namespace {

// A listing's stamp tells a later look whether the directory may have
// changed: any name made, renamed or removed since shows, and a directory
// changed just before the listing is never taken as unchanged, since a
// change within the same step of its times would not move them.
TEST(DirectoryStamp, AChangeSinceTheListingOrJustBeforeItIsNeverTakenForNone) {
  const struct {
    const char* name;
    void (*change)(const std::string& d);
    bool changes;
  } cases[] = {
      {"nothing", [](const std::string&) {}, false},
      {"a file made", [](const std::string& d) { std::ofstream(d + "ECHOMAIL.BBS") << "x"; }, true},
      {"a file renamed",
       [](const std::string& d) {
         ASSERT_EQ(std::rename((d + "MsgInfo.Bbs").c_str(), (d + "NETMAIL.BBS").c_str()), 0);
       },
       true},
      {"a hard link made",
       [](const std::string& d) {
         ASSERT_EQ(::link((d + "MsgInfo.Bbs").c_str(), (d + "MbUnLock.Now").c_str()), 0);
       },
       true},
      {"a file removed",
       [](const std::string& d) { ASSERT_EQ(std::remove((d + "MsgInfo.Bbs").c_str()), 0); }, true},
      {"a file written", [](const std::string& d) { std::ofstream(d + "MsgInfo.Bbs") << "more"; },
       false},
  };
  TempDir dir;
  std::vector<std::string> dirs;
  std::vector<std::string> names;
  for (const auto& c : cases) {
    dirs.push_back(dir.File(c.name) + "/");
    ASSERT_EQ(::mkdir(dirs.back().c_str(), 0755), 0);
    std::ofstream(dirs.back() + "MsgInfo.Bbs") << "x";
    DirStamp fresh;
    ASSERT_TRUE(ListDirectoryStamped(dirs.back(), names, nullptr, fresh));
    EXPECT_FALSE(fresh.known) << "changed a moment ago: its times tell nothing yet";
    EXPECT_FALSE(DirectoryUnchanged(dirs.back(), fresh));
  }
  // Settled: every last change is older than the coarsest step of file times.
  ::sleep(3);
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    DirStamp stamp;
    ASSERT_TRUE(ListDirectoryStamped(dirs[i], names, nullptr, stamp));
    EXPECT_TRUE(stamp.known);
    EXPECT_TRUE(DirectoryUnchanged(dirs[i], stamp)) << "nothing changed yet";
    cases[i].change(dirs[i]);
    EXPECT_EQ(DirectoryUnchanged(dirs[i], stamp), !cases[i].changes);
  }
  DirStamp missing;
  EXPECT_FALSE(ListDirectoryStamped(dir.File("none/"), names, nullptr, missing));
  EXPECT_FALSE(missing.known);
  EXPECT_FALSE(DirectoryUnchanged(dir.File("none/"), DirStamp{}));
}

// A path's identity is the one its open file has, through any link.
TEST(DirectoryStamp, APathsIdentityIsItsOpenFilesThroughAnyLink) {
  TempDir dir;
  std::ofstream(dir.File("a")) << "x";
  std::ofstream(dir.File("b")) << "y";
  ASSERT_EQ(::symlink(dir.File("a").c_str(), dir.File("soft").c_str()), 0);
  ASSERT_EQ(::link(dir.File("a").c_str(), dir.File("hard").c_str()), 0);
  File a;
  ASSERT_EQ(FileOpenRead(a, dir.File("a")), DosOk);
  const FileId opened{a.device, a.inode};
  for (const char* name : {"a", "soft", "hard"}) {
    FileId id;
    EXPECT_EQ(IdentityOf(dir.File(name), id), IdentityLook::Found) << name;
    EXPECT_EQ(id, opened) << name;
  }
  FileId other;
  EXPECT_EQ(IdentityOf(dir.File("b"), other), IdentityLook::Found);
  EXPECT_FALSE(other == opened);
  EXPECT_EQ(IdentityOf(dir.File("none"), other), IdentityLook::NotFound);
}

// A directory every user may write on the way to a file, as the path names
// it and as its links lead; a plain path is looked at as written only.
TEST(SharedDirectories, FoundAsWrittenAndWhereTheLinksLead) {
  TempDir dir;
  const std::string shared = dir.File("shared"), safe = dir.File("safe");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((shared + "/inner").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(safe.c_str(), 0755), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  ASSERT_EQ(symlink((shared + "/inner").c_str(), dir.File("into").c_str()), 0);
  ASSERT_EQ(symlink(shared.c_str(), dir.File("toshared").c_str()), 0);
  struct Case {
    std::string path, found;
  };
  const std::vector<Case> cases = {
      {safe + "/report.txt", ""},
      {shared + "/report.txt", shared},
      {shared + "/inner/report.txt", shared},
      {dir.File("toshared") + "/report.txt", dir.File("toshared")},
      // Only the link's target lies in the shared directory.
      {dir.File("into") + "/report.txt", shared},
      {safe + "/../shared/inner/report.txt", safe + "/../shared"},
      {safe + "/./report.txt", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryWritableByAll(c.path), c.found) << c.path;
}

}  // namespace
