// The posting address (line 5) is checked when posting starts: an echomail
// from zone 0, or from a part that wrapped at 65536, names a node the
// network cannot reach. A run that does not post does not care.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/msg_text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/lock_holder.h"
#include "support/run_harness.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

struct AddressCase {
  const char* written;
  bool usable;
  NetAddress stored;  // the origin of the stored header and lines, when usable
};

const std::vector<AddressCase> Cases = {
    {"2:280/100.5", true, {2, 280, 100, 5}},
    {"2:280/100", true, {2, 280, 100, 0}},
    {"2:280/", true, {2, 280, 0, 0}},
    {"fidonet 2:280/1234", true, {2, 280, 1234, 0}},
    {"2:65535/65535.65535", true, {2, 65535, 65535, 65535}},
    {"65535:1/1", true, {65535, 1, 1, 0}},
    {"", false, {}},
    {"280/1234", false, {}},
    {"0:280/1234", false, {}},
    {"fidonet 2-280-1234", false, {}},  // one group of digits, 22801234
    {"2:70000/1", false, {}},
    {"2:280/65536", false, {}},
    {"2:280/1.65536", false, {}},
    {"65536:1/1", false, {}},
    {"2:280/99999999999", false, {}},
};

TEST(PostingAddress, IsUsableWithAZoneAndNoPartAbove65535) {
  for (const AddressCase& c : Cases) EXPECT_EQ(NetAddressUsable(c.written), c.usable) << c.written;
}

class PostingAddressRun : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(base.c_str(), 0755);
    WriteThreeBoardBase(base);
    lines.reportPath = dir.File("WRITERS.TXT");
    lines.basePath = dir.File("msgbase");
    lines.postOption = "POSTYES";
  }
  int Run(const std::string& address) {
    lines.address = address;
    WriteControlFile(control, lines);
    StartInProcessRun();
    TestClock().Set(Date{1994, 3, 5}, TimeOfDay{9, 7, 0, 0});
    return RunProgramInProcess({control});
  }
  static std::string Screen() { return WholeScreenText(); }
  TempDir dir;
  std::string base = dir.File("msgbase") + "/";
  std::string control = dir.File("post.ctl");
  ControlLines lines;
};

TEST_F(PostingAddressRun, ARefusedAddressPostsNothingAndKeepsTheReport) {
  lines.deleteOption = "DELYES";
  for (const AddressCase& c : Cases) {
    SCOPED_TRACE(c.written);
    const std::vector<std::string> names = DirectoryNames(base);
    const std::size_t slots = ReadIndexFile(base).size();
    const int code = Run(c.written);
    if (!c.usable) {
      EXPECT_EQ(code, 1);
      EXPECT_NE(Screen().find("\xFE Invalid address [" + std::string(c.written) +
                              "] found on Line [5] of [" + control + "]"),
                std::string::npos)
          << Screen();
      EXPECT_TRUE(PathExists(lines.reportPath)) << "the report is kept";
      EXPECT_EQ(ReadIndexFile(base).size(), slots);
      EXPECT_EQ(DirectoryNames(base), names) << "nothing made in the base directory";
      EXPECT_TRUE(OtherProcessCanLock(base + "MsgInfo.Bbs"));
      continue;
    }
    ASSERT_EQ(code, 0) << Screen();
    const MsgHdrRec h = ReadHeaderFile(base).back();
    EXPECT_EQ(h.origZone, c.stored.zone & 0xFF);
    EXPECT_EQ(h.origNet, c.stored.net);
    EXPECT_EQ(h.origNode, c.stored.node);
    const std::string body = ReadMessageBody(base, h);
    EXPECT_NE(body.find("\x01MSGID: " + FormatNetAddress(c.stored) + " "), std::string::npos);
    EXPECT_NE(body.find("(" + FormatNetAddress(c.stored) + ")\r"), std::string::npos);
  }
}

TEST_F(PostingAddressRun, ARunThatDoesNotPostDoesNotCare) {
  lines.postOption = "POSTNO";
  for (const char* address : {"", "280/1234", "2:70000/1"}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(Run(address), 0) << Screen();
    EXPECT_NE(Screen().find("Message Posting Disabled"), std::string::npos);
  }
}

}  // namespace
