/*
 * Pins down how the four files of a JAM area are found by name when their extensions may be
 * spelled in any case. Two tests pass a list of file names straight to FindJamAreaFilesInListing,
 * so several spellings can stand side by side without touching the disk; the third creates real
 * files and goes through FindJamAreaFiles. Either way a missing file still gets a path, in the
 * case a new file should take beside the ones already there.
 */
#include "base/jam/jam_area_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

struct Want {
  NameLookup lookup;
  std::string path;
};

// The listing holds bare names, while the wanted paths carry the directory part of the area:
// "fido.JHR" in the listing for area "d/fido" gives "d/fido.JHR".
struct Case {
  const char* name;
  std::vector<std::string> listing;
  std::string area;
  Want jhr, jdt, jdx, jlr;
};

TEST(JamAreaFiles, FindsEachExtensionInAnyCaseAndNamesTheMissingOnes) {
  using enum NameLookup;
  // A missing file is named in upper case only if the extensions found are all wholly upper case:
  // JHR, JDT and JDX give JLR, but JHR with Jdt gives jdx and jlr. With nothing found, lower case
  // is the default.
  const Case cases[] = {
      {"all four in lower case",
       {"fido.jhr", "fido.jdt", "fido.jdx", "fido.jlr"},
       "d/fido",
       {Found, "d/fido.jhr"},
       {Found, "d/fido.jdt"},
       {Found, "d/fido.jdx"},
       {Found, "d/fido.jlr"}},
      {"all four in upper case",
       {"fido.JHR", "fido.JDT", "fido.JDX", "fido.JLR"},
       "d/fido",
       {Found, "d/fido.JHR"},
       {Found, "d/fido.JDT"},
       {Found, "d/fido.JDX"},
       {Found, "d/fido.JLR"}},
      {"a missing .jlr takes the upper case of the others",
       {"fido.JHR", "fido.JDT", "fido.JDX"},
       "d/fido",
       {Found, "d/fido.JHR"},
       {Found, "d/fido.JDT"},
       {Found, "d/fido.JDX"},
       {Missing, "d/fido.JLR"}},
      {"mixed cases make a new file lower case",
       {"fido.JHR", "fido.jdt"},
       "fido",
       {Found, "fido.JHR"},
       {Found, "fido.jdt"},
       {Missing, "fido.jdx"},
       {Missing, "fido.jlr"}},
      {"one extension in mixed case is no upper case",
       {"fido.JHR", "fido.Jdt"},
       "fido",
       {Found, "fido.JHR"},
       {Found, "fido.Jdt"},
       {Missing, "fido.jdx"},
       {Missing, "fido.jlr"}},
      {"none there: lower case",
       {"other.JHR", "FIDO.JHR"},
       "/b/fido",
       {Missing, "/b/fido.jhr"},
       {Missing, "/b/fido.jdt"},
       {Missing, "/b/fido.jdx"},
       {Missing, "/b/fido.jlr"}},
      {"the lower-case spelling wins over another",
       {"fido.jhr", "fido.JHR", "fido.jdx"},
       "fido",
       {Found, "fido.jhr"},
       {Missing, "fido.jdt"},
       {Found, "fido.jdx"},
       {Missing, "fido.jlr"}},
      {"two spellings, neither lower case, are ambiguous",
       {"fido.JHR", "fido.Jhr"},
       "fido",
       {Ambiguous, "fido.JHR"},
       {Missing, "fido.jdt"},
       {Missing, "fido.jdx"},
       {Missing, "fido.jlr"}},
      {"the area's name is taken as written",
       {"FIDO.jhr", "fido.stats.jhr", "fido.jhr.bak"},
       "fido",
       {Missing, "fido.jhr"},
       {Missing, "fido.jdt"},
       {Missing, "fido.jdx"},
       {Missing, "fido.jlr"}},
  };
  for (const Case& c : cases) {
    const JamAreaFiles found = FindJamAreaFilesInListing(c.listing, c.area);
    // Must follow the index order of found.files and have an entry for each index below
    // JamFileCount.
    const Want* want[] = {&c.jhr, &c.jdt, &c.jdx, &c.jlr};
    for (std::size_t i = 0; i < JamFileCount; ++i) {
      EXPECT_EQ(found.files[i].lookup, want[i]->lookup) << c.name << ", " << i;
      EXPECT_EQ(found.files[i].path, want[i]->path) << c.name << ", " << i;
    }
  }
}

TEST(JamAreaFiles, NamesBothSpellingsOfAnAmbiguousFile) {
  const JamAreaFiles found = FindJamAreaFilesInListing({"a.JDX", "a.jdX"}, "x/a");
  ASSERT_NE(found.Ambiguous(), nullptr);
  EXPECT_EQ(found.Ambiguous()->path, "x/a.JDX");
  EXPECT_EQ(found.Ambiguous()->other, "x/a.jdX");
  // The directory keeps its slash, so dir and name joined give the area back.
  EXPECT_EQ(found.dir, "x/");
  EXPECT_EQ(found.name, "a");
  EXPECT_EQ(FindJamAreaFilesInListing({"a.jdx"}, "a").Ambiguous(), nullptr);
}

TEST(JamAreaFiles, LooksInTheAreasDirectoryOnDisk) {
  TempDir dir;
  // Each temporary stream creates an empty file and closes it at once. other.jdt belongs to
  // another area, so it must neither count as the text file nor turn the path of the missing one
  // to lower case.
  for (const char* name : {"local.JHR", "local.JDX", "other.jdt"}) std::ofstream(dir.File(name));
  const JamAreaFiles found = FindJamAreaFiles(dir.File("local"));
  EXPECT_TRUE(found.Exists(JamFile::Header));
  EXPECT_TRUE(found.Exists(JamFile::Index));
  EXPECT_FALSE(found.Exists(JamFile::Text));
  EXPECT_EQ(found[JamFile::Header].path, dir.File("local.JHR"));
  EXPECT_EQ(found[JamFile::Text].path, dir.File("local.JDT"));
  EXPECT_EQ(found[JamFile::LastRead].path, dir.File("local.JLR"));
  EXPECT_EQ(std::string(JamExtension(JamFile::LastRead)), "jlr");
}

}  // namespace
