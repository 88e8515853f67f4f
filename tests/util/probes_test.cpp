#include "util/probes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "util/path.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

bool RunningAsRoot() {
  return geteuid() == 0;
}

// Runs the current directory elsewhere for one test.
struct CurrentDirectory {
  explicit CurrentDirectory(const std::string& dir) : saved(fs::current_path()) {
    fs::current_path(dir);
  }
  ~CurrentDirectory() { fs::current_path(saved); }
  fs::path saved;
};

class ProbeTest : public ::testing::Test {
 protected:
  void TearDown() override { TestFiles().Reset(); }
  TempDir dir;
};

TEST(AddBackslashTest, EndsThePathInOneSeparator) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/bbs/ra", "/bbs/ra/"},
      {"/bbs/ra/", "/bbs/ra/"},
      {"", "/"},
      {"ra", "ra/"},
      {std::string(254, 'a'), std::string(254, 'a') + "/"},
      {std::string(255, 'a'), std::string(255, 'a')},  // no room left in the text
  };
  for (const auto& [in, out] : cases) {
    std::string path = in;
    AddTrailingSlash(path);
    EXPECT_EQ(path, out) << "[" << in << "]";
  }
}

TEST_F(ProbeTest, FileReadableOnlyForARegularFileThatOpens) {
  WriteFile(dir.File("present.ctl"), "x");
  fs::create_directory(dir.File("sub"));
  EXPECT_TRUE(FileReadable(dir.File("present.ctl")));
  EXPECT_FALSE(FileReadable(dir.File("missing.ctl")));
  EXPECT_FALSE(FileReadable(dir.File("nodir/missing.ctl")));
  EXPECT_FALSE(FileReadable(dir.File("sub")));
  EXPECT_FALSE(FileReadable(dir.Path()));
  EXPECT_FALSE(FileReadable(""));
  EXPECT_EQ(ReadFile(dir.File("present.ctl")), "x");
}

// Root may open any file for writing; the answer must not depend on that.
// Reading is all a control file needs: a file nobody may write is read.
TEST_F(ProbeTest, FileReadableIsTrueForAReadOnlyFile) {
  const std::vector<std::pair<mode_t, bool>> cases = {
      {0644, true}, {0600, true}, {0444, true}, {0400, true}, {0555, true},
  };
  for (const auto& [mode, exists] : cases) {
    const std::string name = dir.File("mode" + std::to_string(mode) + ".ctl");
    WriteFile(name, "x");
    chmod(name.c_str(), mode);
    EXPECT_EQ(FileReadable(name), exists) << std::oct << mode;
  }
}

TEST_F(ProbeTest, FileReadableLeavesNoFileOpen) {
  WriteFile(dir.File("present.ctl"), "x");
  for (const std::string& name : {dir.File("present.ctl"), dir.File("missing.ctl")}) {
    int opensBefore = TestFiles().OpCount(FileOp::Open);
    int closesBefore = TestFiles().OpCount(FileOp::Close);
    const bool openSucceeded = name == dir.File("present.ctl");
    EXPECT_EQ(FileReadable(name), openSucceeded) << name;
    int opened = TestFiles().OpCount(FileOp::Open) - opensBefore;
    int closed = TestFiles().OpCount(FileOp::Close) - closesBefore;
    EXPECT_EQ(closed, openSucceeded ? opened : 0) << name;
  }
}

TEST_F(ProbeTest, DirWritableCreatesAndErasesItsProbe) {
  EXPECT_TRUE(DirWritable(dir.Path()));
  EXPECT_TRUE(DirWritable(dir.Dir()));
  EXPECT_TRUE(Names(dir.Path()).empty());
}

TEST_F(ProbeTest, DirWritableIsFalseForAMissingDirectoryOrAFile) {
  WriteFile(dir.File("plain"), "x");
  for (const std::string& d :
       {dir.File("missing"), dir.File("missing/"), dir.File("plain"), dir.File("plain/")})
    EXPECT_FALSE(DirWritable(d)) << d;
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"plain"});
}

TEST_F(ProbeTest, DirWritableIsFalseForAReadOnlyDirectory) {
  if (RunningAsRoot()) GTEST_SKIP() << "root creates files in read-only directories";
  fs::create_directory(dir.File("ro"));
  chmod(dir.File("ro").c_str(), 0555);
  EXPECT_FALSE(DirWritable(dir.File("ro")));
  EXPECT_FALSE(DirWritable(dir.File("ro/")));
  chmod(dir.File("ro").c_str(), 0755);
}

TEST_F(ProbeTest, DirWritableIsFalseOnAWriteProtectedDisk) {
  TestFiles().InjectFault(FileOp::Create, 0, EROFS);
  EXPECT_FALSE(DirWritable(dir.Path()));
}

TEST_F(ProbeTest, DirWritableIsFalseWhenTheProbeCannotBeErased) {
  TestFiles().InjectFault(FileOp::Delete, 1, EACCES);
  EXPECT_FALSE(DirWritable(dir.Path()));
}

TEST_F(ProbeTest, DirWritableKeepsAnExistingProbeNameUntouched) {
  const std::string own = std::string("someone's data\r\n\x1A\0tail", 23);
  WriteFile(dir.File(ProbeFileName), own);
  EXPECT_TRUE(DirWritable(dir.Path()));
  EXPECT_TRUE(DirWritable(dir.Dir()));
  EXPECT_EQ(ReadFile(dir.File(ProbeFileName)), own);
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{ProbeFileName});
}

TEST_F(ProbeTest, DirWritableKeepsADirectoryOfTheProbeName) {
  fs::create_directory(dir.File(ProbeFileName));
  WriteFile(dir.File(std::string(ProbeFileName) + "/inside"), "x");
  EXPECT_TRUE(DirWritable(dir.Path()));
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{ProbeFileName});
  EXPECT_EQ(ReadFile(dir.File(std::string(ProbeFileName) + "/inside")), "x");
}

// A run killed inside its probe leaves the probe behind; however many
// did, the next run still finds the directory writable and adds none.
TEST_F(ProbeTest, DirWritableIsNotStoppedByProbesKilledRunsLeftBehind) {
  WriteFile(dir.File(ProbeFileName), "");
  for (int i = 1; i <= 40; ++i) WriteFile(dir.File("$$$" + std::to_string(i) + ".tmp"), "");
  const std::set<std::string> before = Names(dir.Path());
  for (int run = 0; run < 20; ++run) EXPECT_TRUE(DirWritable(dir.Path())) << "run " << run;
  EXPECT_EQ(Names(dir.Path()), before);
}

TEST_F(ProbeTest, DirWritableOfTheEmptyTextProbesTheCurrentDirectory) {
  fs::create_directory(dir.File("cwd"));
  CurrentDirectory here(dir.File("cwd"));
  EXPECT_TRUE(DirWritable(""));
  EXPECT_TRUE(Names(".").empty());
  // With the erase refused the probe stays where it was made.
  TestFiles().InjectFault(FileOp::Delete, 1, EACCES);
  EXPECT_FALSE(DirWritable(""));
  EXPECT_EQ(Names("."), std::set<std::string>{ProbeFileName});
}

}  // namespace

namespace {

TEST_F(ProbeTest, DirHasRoomCreatesNothing) {
  fs::create_directory(dir.File("cwd"));
  WriteFile(dir.File("cwd/kept"), "x");
  CurrentDirectory here(dir.File("cwd"));
  for (const std::string& d : {dir.File("cwd"), dir.File("cwd/"), std::string(), std::string(".")})
    EXPECT_TRUE(DirHasRoom(d)) << d;
  EXPECT_EQ(Names(dir.File("cwd")), std::set<std::string>{"kept"});
}

TEST_F(ProbeTest, DirHasRoomGivesTheSystemsWordsForANo) {
  WriteFile(dir.File("plain"), "x");
  struct Case {
    std::string directory;
    int plannedCreateError;  // 0: none
    const char* reason;
  };
  const Case cases[] = {
      {dir.File("missing"), 0, "no such file or directory"},
      {dir.File("missing/"), 0, "no such file or directory"},
      {dir.File("plain"), 0, "not a directory"},
      {dir.File("plain/"), 0, "not a directory"},
      {dir.Path(), EROFS, "read-only file system"},
      {dir.Path(), ENOSPC, "no space left on device"},
      {dir.Path(), EACCES, "permission denied"},
  };
  for (const Case& c : cases) {
    TestFiles().ClearFaults();
    if (c.plannedCreateError != 0) TestFiles().InjectFault(FileOp::Create, 0, c.plannedCreateError);
    std::string why;
    EXPECT_FALSE(DirHasRoom(c.directory, &why)) << c.directory << " " << c.reason;
    EXPECT_EQ(why, c.reason) << c.directory;
  }
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"plain"});
}

TEST_F(ProbeTest, DirHasRoomIsFalseForAReadOnlyDirectory) {
  if (RunningAsRoot()) GTEST_SKIP() << "root creates files in read-only directories";
  fs::create_directory(dir.File("ro"));
  chmod(dir.File("ro").c_str(), 0555);
  std::string why;
  EXPECT_FALSE(DirHasRoom(dir.File("ro"), &why));
  EXPECT_EQ(why, "permission denied");
  chmod(dir.File("ro").c_str(), 0755);
}

}  // namespace
