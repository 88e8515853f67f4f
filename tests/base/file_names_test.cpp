/*
 * Walks one name lookup through its outcomes in a single temporary directory; files pile up from
 * step to step, so the order of the steps matters.
 */
#include "base/file_names.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/hudson/names.h"
#include "support/temp_dir.h"

namespace {

TEST(FileNames, LookupIgnoresLetterCase) {
  TempDir dir;
  std::string path, other;
  EXPECT_EQ(FindFileCaseless(dir.Dir(), "MsgInfo.Bbs", path, other, HudsonFiles()),
            NameLookup::Missing);
  EXPECT_EQ(path, dir.Dir() + "MsgInfo.Bbs");
  std::ofstream(dir.File("MSGINFO.BBS")) << "";
  EXPECT_EQ(FindFileCaseless(dir.Dir(), "MsgInfo.Bbs", path, other, HudsonFiles()),
            NameLookup::Found);
  EXPECT_EQ(path, dir.Dir() + "MSGINFO.BBS");
  // Two spellings are there now and neither is the one asked for, so the lookup has no ground to
  // prefer one.
  std::ofstream(dir.File("msginfo.bbs")) << "";
  EXPECT_EQ(FindFileCaseless(dir.Dir(), "MsgInfo.Bbs", path, other, HudsonFiles()),
            NameLookup::Ambiguous);
  std::ofstream(dir.File("MsgInfo.Bbs")) << "";
  EXPECT_EQ(FindFileCaseless(dir.Dir(), "MsgInfo.Bbs", path, other, HudsonFiles()),
            NameLookup::Found);
  EXPECT_EQ(path, dir.Dir() + "MsgInfo.Bbs") << "the exact spelling wins";
}

}  // namespace
