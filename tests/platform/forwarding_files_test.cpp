// A decorator of the file layer changes only the calls it is about: the
// rest pass through to the layer it wraps, and a file opened through it is
// given back to the layer that opened it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

// Fails every read at an offset past the first KiB with a disk read error,
// and nothing else.
class ShortDisk final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  int ReadAt(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) override {
    if (offset >= 1024) {
      got = 0;
      return RtDiskRead;
    }
    return ForwardingFileSystem::ReadAt(f, offset, buf, n, got);
  }
};

TEST(ForwardingFiles, ADecoratorChangesOnlyTheCallsItIsAbout) {
  TempDir dir;
  const std::string path = dir.File("data");
  std::ofstream(path, std::ios::binary) << std::string(2048, 'x');
  ShortDisk disk(PosixFileSystem());
  Env env = TestEnv();
  env.files = &disk;
  const ScopedEnv scoped(env);

  File f;
  ASSERT_EQ(FileOpenRead(f, path), 0);
  EXPECT_TRUE(f.IsOpen());
  std::int64_t size = 0;
  EXPECT_EQ(FileSize(f, size), 0);
  EXPECT_EQ(size, 2048);
  char buf[16];
  std::size_t got = 0;
  EXPECT_EQ(FileReadAt(f, 0, buf, sizeof buf, got), 0);
  EXPECT_EQ(got, sizeof buf);
  EXPECT_EQ(FileReadAt(f, 1500, buf, sizeof buf, got), RtDiskRead);
  EXPECT_TRUE(SameFile(f, path));
  std::vector<std::string> names;
  EXPECT_TRUE(ListDirectory(dir.Dir(), names));
  EXPECT_NE(std::find(names.begin(), names.end(), "data"), names.end());
  EXPECT_EQ(FileClose(f), 0);
  EXPECT_FALSE(f.IsOpen());
}

}  // namespace
