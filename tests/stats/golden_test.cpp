// The reports and the posted message, byte for byte, against the output
// kept under golden/: a change meant only to make the run cheaper must not
// change a single byte. MBTALLY_UPDATE_GOLDEN=1 writes the files anew.
// The bundled sample's messages moved into JAM areas, one per board in
// slot order, give the same reports to the byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gen/base_gen.h"
#include "platform/clock.h"
#include "support/base_fixture.h"
#include "support/both_formats.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

const std::string GoldenDir = std::string(MBTALLY_SOURCE_DIR) + "/tests/stats/golden/";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void CompareWithGolden(const std::string& name, const std::string& actual) {
  if (std::getenv("MBTALLY_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(GoldenDir + name, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(PathExists(GoldenDir + name)) << name;
  EXPECT_TRUE(ReadAll(GoldenDir + name) == actual) << name << " differs from its golden copy";
}

struct Case {
  const char* golden;
  const char* kind;
  const char* topN;
  std::vector<std::string> boards;
};

std::vector<std::string> AllBoards() {
  std::vector<std::string> b;
  for (int i = 1; i <= 200; ++i) b.push_back(std::to_string(i));
  return b;
}

std::string RunReport(const std::string& base, const Case& c, const TempDir& dir) {
  ControlLines lines;
  lines.kind = c.kind;
  lines.topN = c.topN;
  lines.boards = c.boards;
  lines.basePath = base;
  lines.reportPath = dir.File(std::string(c.golden));
  WriteControlFile(dir.File("g.ctl"), lines);
  StartInProcessRun();
  TestClock().Set(Date{1994, 3, 5}, TimeOfDay{20, 30, 0, 0});
  EXPECT_EQ(RunProgramInProcess({dir.File("g.ctl")}), 0) << c.golden;
  return ReadAll(lines.reportPath);
}

// The sample as the format holds it: the Hudson base copied, or its live
// messages (an index entry with a number above 0) written into JAM areas.
std::string SampleIn(BaseFormat format, const TempDir& dir) {
  const std::string sample = std::string(MBTALLY_SOURCE_DIR) + "/examples/sample/msgbase";
  if (format == BaseFormat::Hudson) {
    std::filesystem::copy(sample, dir.File("msgbase"));
    return dir.File("msgbase");
  }
  const std::vector<BothMessage> messages = LiveMessagesOf(sample);
  EXPECT_EQ(messages.size(), 3000u);
  WriteMessages(format, dir.File("jam"), messages);
  return dir.File("jam");
}

class GoldenInBothFormats : public testing::TestWithParam<FormatParam> {};
INSTANTIATE_TEST_SUITE_P(, GoldenInBothFormats, testing::ValuesIn(BothFormats), FormatParamName);

TEST_P(GoldenInBothFormats, ReportsOfTheBundledSample) {
  const BaseFormat format = GetParam().format;
  TempDir dir;
  const std::string base = SampleIn(format, dir);
  const std::vector<Case> cases = {
      {"sample-from-10.txt", "FROM", "10", AreaLines(format, {1, 2, 3, 4, 5, 6, 7, 8})},
      {"sample-subject-255.txt", "SUBJECT", "255", AreaLines(format, {1, 2, 3, 4, 5, 6, 7, 8})},
      // Board 3 listed again is scanned once, at its first place.
      {"sample-to-40.txt", "TO", "40", AreaLines(format, {3, 1, 3, 8})},
  };
  for (const Case& c : cases) CompareWithGolden(c.golden, RunReport(base, c, dir));
}

// The JAM areas bundled with the examples, with the areas of jam.ctl.
TEST(Golden, ReportsOfTheBundledJamSample) {
  TempDir dir;
  std::filesystem::copy(std::string(MBTALLY_SOURCE_DIR) + "/examples/sample/jam", dir.File("jam"));
  const std::vector<std::string> areas = {"general FIDO.GENERAL", "sysops SYSOPS.ONLY", "local"};
  const std::vector<Case> cases = {
      {"jam-sample-from-10.txt", "FROM", "10", areas},
      {"jam-sample-subject-255.txt", "SUBJECT", "255", areas},
      {"jam-sample-to-40.txt", "TO", "40", {"local", "general", "./local LOCAL.AGAIN"}},
  };
  for (const Case& c : cases) CompareWithGolden(c.golden, RunReport(dir.File("jam"), c, dir));
}

TEST(Golden, ReportsOfTheLargestBase) {
  TempDir dir;
  BaseGenOptions o;
  o.seed = 7;
  o.liveMessages = 32767;
  o.deletedSlots = 3000;
  o.boards = 200;
  o.writers = 5000;
  o.subjects = 30000;
  o.textBytes = 120;
  std::string error;
  GeneratedBase base = GenerateBase(o, error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(WriteBase(base, dir.File("big")), "");
  const std::vector<Case> cases = {
      {"largest-from-10.txt", "FROM", "10", AllBoards()},
      {"largest-subject-255.txt", "SUBJECT", "255", AllBoards()},
  };
  for (const Case& c : cases) CompareWithGolden(c.golden, RunReport(dir.File("big"), c, dir));
}

TEST(Golden, PostedMessageOfTheBundledSample) {
  TempDir dir;
  std::filesystem::copy(std::string(MBTALLY_SOURCE_DIR) + "/examples/sample/msgbase",
                        dir.File("msgbase"));
  ControlLines lines;
  lines.postOption = "POSTYES";
  lines.deleteOption = "DELYES";
  lines.basePath = dir.File("msgbase");
  lines.reportPath = dir.File("WRITERS.TXT");
  lines.boards = {"1", "2", "5"};
  WriteControlFile(dir.File("p.ctl"), lines);
  StartInProcessRun();
  TestClock().Set(Date{1994, 3, 5}, TimeOfDay{20, 30, 0, 0});
  ASSERT_EQ(RunProgramInProcess({dir.File("p.ctl")}), 0);
  std::vector<std::vector<unsigned char>> headers =
      ReadRawRecords(dir.File("msgbase"), "MsgHdr.Bbs", 187);
  ASSERT_FALSE(headers.empty());
  std::string posted(headers.back().begin(), headers.back().end());
  posted += ReadMessageBody(dir.File("msgbase"), ReadHeaderFile(dir.File("msgbase")).back());
  CompareWithGolden("sample-posted.bin", posted);
}

}  // namespace
