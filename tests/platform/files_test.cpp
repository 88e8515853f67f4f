// The file layer speaks DOS error numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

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
