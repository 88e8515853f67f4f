// The benchmark's generated areas, read from disk by the scan's read and by
// the checker: sound, and the same live messages to both.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/jam/jam_read.h"
#include "base/jam/jam_records.h"
#include "checker/jam_checker.h"
#include "gen/jam_gen.h"
#include "support/base_fixture.h"
#include "support/temp_dir.h"

namespace {

// Totals what ReadJamKeys delivers. Keys come in spans, possibly over several calls, so both
// fields carry on from one Take to the next.
class Count final : public JamKeySink {
 public:
  void Take(std::span<const JamKey> keys) override {
    for (const JamKey& k : keys) {
      ++keysMet;
      longest = std::max(longest, k.key.size());
    }
  }
  long long keysMet = 0;
  std::size_t longest = 0;
};

TEST(JamGeneratedArea, IsSoundAndReadsAsTheCheckerCounts) {
  TempDir dir;
  JamGenOptions o;
  o.messages = 5000;
  o.areas = 2;
  // 50 per mille of 5000 is about 250 messages of each kind, plenty for the checks below that some
  // were removed and some deleted.
  o.removedPerMille = 50;
  o.deletedPerMille = 50;
  std::string error;
  ASSERT_TRUE(WriteJamAreas(dir.Dir(), "gen", o, error)) << error;
  for (std::uint32_t i = 0; i < o.areas; ++i) {
    const std::string area = dir.File(JamGenAreaName("gen", i, o.areas));
    const JamCheckResult checked = CheckJamArea(area);
    // The message after << is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(checked.problems.empty()) << checked.problems.front();
    EXPECT_TRUE(checked.notes.empty()) << checked.notes.front();
    File jdx, jhr;
    ASSERT_EQ(FileOpenRead(jdx, area + ".jdx"), 0);
    ASSERT_EQ(FileOpenRead(jhr, area + ".jhr"), 0);
    Count sink;
    const JamReadCounts c = ReadJamKeys(jdx, jhr, JamSubject, std::nullopt, sink);
    EXPECT_EQ(c.live, checked.live);
    EXPECT_EQ(sink.keysMet, c.live);
    EXPECT_GT(c.removed, 0);
    EXPECT_GT(c.deleted, 0);
    // Each record falls into exactly one of the three counts. The sum is 5000 for each area, so
    // o.messages is per area and not shared between the two.
    EXPECT_EQ(c.live + c.removed + c.deleted, 5000);
    EXPECT_LE(sink.longest, JamKeyLength);
    EXPECT_GT(sink.longest, 0u);
  }
}

// The JAM areas bundled with the examples are what the generator writes
// for the arguments examples/README.md gives, file for file, and sound.
TEST(JamGeneratedArea, TheBundledSampleIsTheGeneratorsOwn) {
  struct Area {
    const char* name;
    std::uint64_t messages;
    std::uint32_t writers, subjects, seed;
  };
  const Area areas[] = {
      {"general", 400, 40, 90, 11}, {"sysops", 150, 12, 30, 12}, {"local", 80, 20, 25, 13}};
  // The samples are read straight from the source tree; only the newly generated files go to the
  // temporary directory.
  const std::string sample = std::string(MBTALLY_SOURCE_DIR) + "/examples/sample/jam/";
  TempDir dir;
  for (const Area& a : areas) {
    SCOPED_TRACE(a.name);
    // Options not set here keep their defaults, so changing a default that affects the output, or
    // the generator itself, means writing the samples and these arguments anew.
    JamGenOptions o;
    o.messages = a.messages;
    o.writers = a.writers;
    o.subjects = a.subjects;
    o.seed = a.seed;
    std::string error;
    ASSERT_TRUE(WriteJamAreas(dir.Dir(), a.name, o, error)) << error;
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
      const std::vector<unsigned char> made = ReadFileBytes(dir.File(a.name + std::string(ext)));
      EXPECT_EQ(ReadFileBytes(sample + a.name + ext), made) << ext;
    }
    const JamCheckResult checked = CheckJamArea(sample + a.name);
    EXPECT_TRUE(checked.problems.empty()) << checked.problems.front();
    // An area without messages could also be free of problems, so the sample must hold live ones.
    EXPECT_GT(checked.live, 0);
  }
}

}  // namespace
