// Posting into a damaged base: refused with a line that names what was
// found and nothing written, or stored where it harms nothing; every record
// of an earlier message stays byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/hudson/records.h"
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

const char* const BaseFiles[] = {"MsgInfo.Bbs", "MsgIdx.Bbs", "MsgHdr.Bbs", "MsgToIdx.Bbs",
                                 "MsgTxt.Bbs"};
enum : std::size_t { Info, Idx, Hdr, ToIdx, Txt };
const std::size_t RecordSize[] = {MsgInfoSize, MsgIdxSize, MsgHdrSize, MsgToIdxSize, MsgTxtSize};

// 120 messages numbered 1 to 120 in boards 1 to 3; the odd ones have two
// text blocks, the even ones one: 180 blocks, message 120 in block 179.
constexpr int Messages = 120;

void Resize(const std::string& path, std::size_t size) {
  std::vector<unsigned char> b = ReadFileBytes(path);
  b.resize(size);
  WriteFileBytes(path, b);
}

// Sets a header's startBlock and numBlocks.
void SetBlocks(const std::string& base, int slot, int start, int count) {
  std::vector<unsigned char> b = ReadFileBytes(base + "MsgHdr.Bbs");
  unsigned char* h = b.data() + static_cast<std::size_t>(slot) * MsgHdrSize;
  h[8] = static_cast<unsigned char>(start & 0xFF);
  h[9] = static_cast<unsigned char>(start >> 8);
  h[10] = static_cast<unsigned char>(count & 0xFF);
  h[11] = static_cast<unsigned char>(count >> 8);
  WriteFileBytes(base + "MsgHdr.Bbs", b);
}

void DeleteSlot(const std::string& base, int slot) {
  std::vector<unsigned char> b = ReadFileBytes(base + "MsgIdx.Bbs");
  MsgIdxRec r;
  DecodeMsgIdx(b.data() + slot * MsgIdxSize, r);
  r.msgNum = static_cast<std::int16_t>(-r.msgNum);
  EncodeMsgIdx(r, b.data() + slot * MsgIdxSize);
  WriteFileBytes(base + "MsgIdx.Bbs", b);
}

struct Damage {
  const char* name;
  std::function<void(const std::string& base)> apply;
  // Refused: the rest of the line after "Message not posted: ".
  const char* refusal;
  // Stored: the slot and first text block of the new message.
  int slot = -1, startBlock = -1;
};

const std::vector<Damage> Damages = {
    {"MsgIdx.Bbs missing", [](const std::string& b) { std::filesystem::remove(b + "MsgIdx.Bbs"); },
     "the slot files do not fit together: MsgIdx.Bbs 0 records, MsgHdr.Bbs 120, MsgToIdx.Bbs 120"},
    {"MsgIdx.Bbs cut by one byte",
     [](const std::string& b) { Resize(b + "MsgIdx.Bbs", Messages * MsgIdxSize - 1); },
     "the slot files do not fit together: MsgIdx.Bbs 119 records and 2 bytes, MsgHdr.Bbs 120, "
     "MsgToIdx.Bbs 120"},
    {"MsgIdx.Bbs cut by 100 records",
     [](const std::string& b) { Resize(b + "MsgIdx.Bbs", (Messages - 100) * MsgIdxSize); },
     "the slot files do not fit together: MsgIdx.Bbs 20 records, MsgHdr.Bbs 120, MsgToIdx.Bbs 120"},
    {"MsgHdr.Bbs one record short",
     [](const std::string& b) { Resize(b + "MsgHdr.Bbs", (Messages - 1) * MsgHdrSize); },
     "the slot files do not fit together: MsgIdx.Bbs 120 records, MsgHdr.Bbs 119, MsgToIdx.Bbs "
     "120"},
    {"MsgHdr.Bbs two records long",
     [](const std::string& b) { Resize(b + "MsgHdr.Bbs", (Messages + 2) * MsgHdrSize); },
     "the slot files do not fit together: MsgIdx.Bbs 120 records, MsgHdr.Bbs 122, MsgToIdx.Bbs "
     "120"},
    {"MsgHdr.Bbs cut inside a record",
     [](const std::string& b) { Resize(b + "MsgHdr.Bbs", Messages * MsgHdrSize - 87); },
     "the slot files do not fit together: MsgIdx.Bbs 120 records, MsgHdr.Bbs 119 and 100 bytes, "
     "MsgToIdx.Bbs 120"},
    {"MsgToIdx.Bbs one record short",
     [](const std::string& b) { Resize(b + "MsgToIdx.Bbs", (Messages - 1) * MsgToIdxSize); },
     "the slot files do not fit together: MsgIdx.Bbs 120 records, MsgHdr.Bbs 120, MsgToIdx.Bbs "
     "119"},
    {"MsgToIdx.Bbs two records long",
     [](const std::string& b) { Resize(b + "MsgToIdx.Bbs", (Messages + 2) * MsgToIdxSize); },
     "the slot files do not fit together: MsgIdx.Bbs 120 records, MsgHdr.Bbs 120, MsgToIdx.Bbs "
     "122"},
    {"MsgToIdx.Bbs cut inside a record",
     [](const std::string& b) { Resize(b + "MsgToIdx.Bbs", Messages * MsgToIdxSize - 1); },
     "the slot files do not fit together: MsgIdx.Bbs 120 records, MsgHdr.Bbs 120, MsgToIdx.Bbs 119 "
     "and 35 bytes"},
    {"MsgTxt.Bbs cut three blocks short, inside a block",
     [](const std::string& b) { Resize(b + "MsgTxt.Bbs", 177 * MsgTxtSize + 100); },
     "message 119's text (blocks 177 to 178) lies past the end of MsgTxt.Bbs (178 blocks)"},
    {"a live header whose text lies past the end",
     [](const std::string& b) { SetBlocks(b, 40, 400, 2); },
     "message 41's text (blocks 400 to 401) lies past the end of MsgTxt.Bbs (180 blocks)"},
    // What an interrupted store leaves is no damage: the next one writes
    // over it, and new text goes after every block the file has begun.
    {"a header one past the index",
     [](const std::string& b) { Resize(b + "MsgHdr.Bbs", (Messages + 1) * MsgHdrSize); }, nullptr,
     Messages, 180},
    {"a receiver record one past the index",
     [](const std::string& b) { Resize(b + "MsgToIdx.Bbs", (Messages + 1) * MsgToIdxSize); },
     nullptr, Messages, 180},
    {"both, and two text blocks past the last message",
     [](const std::string& b) {
       Resize(b + "MsgHdr.Bbs", (Messages + 1) * MsgHdrSize);
       Resize(b + "MsgToIdx.Bbs", (Messages + 1) * MsgToIdxSize);
       Resize(b + "MsgTxt.Bbs", 182 * MsgTxtSize);
     },
     nullptr, Messages, 182},
    // A live message's block cut part way has lost the end of its text.
    {"MsgTxt.Bbs cut inside the last message's last block",
     [](const std::string& b) { Resize(b + "MsgTxt.Bbs", 179 * MsgTxtSize + 100); },
     "message 120's text (blocks 179 to 179) lies past the end of MsgTxt.Bbs (179 blocks and 100 "
     "bytes)"},
    {"MsgTxt.Bbs one byte short of the last message's end",
     [](const std::string& b) { Resize(b + "MsgTxt.Bbs", 180 * MsgTxtSize - 1); },
     "message 120's text (blocks 179 to 179) lies past the end of MsgTxt.Bbs (179 blocks and 255 "
     "bytes)"},
    // Only a block no live header names may be partly there.
    {"a partly written block past the last message",
     [](const std::string& b) { Resize(b + "MsgTxt.Bbs", 180 * MsgTxtSize + 100); }, nullptr,
     Messages, 181},
    {"a deleted header whose text lies past the end",
     [](const std::string& b) {
       SetBlocks(b, 40, 400, 2);
       DeleteSlot(b, 40);
     },
     nullptr, Messages, 180},
};

class DamagedBase : public ::testing::Test {
 protected:
  void Prepare() {
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      std::filesystem::remove_all(e.path());
    mkdir(base.c_str(), 0755);
    BaseFixture b(base);
    for (int n = 1; n <= Messages; ++n)
      b.Add(1 + n % 3, n, "All", "Writer " + std::to_string(n % 7), "Hello",
            std::string(n % 2 ? 300 : 100, static_cast<char>('a' + n % 26)));
    b.Write();
    WriteExportList(base + "ECHOMAIL.BBS", {0, 1, 2});
    ControlLines lines;
    lines.postOption = "POSTYES";
    lines.reportPath = dir.File("WRITERS.TXT");
    lines.basePath = dir.File("msgbase");
    WriteControlFile(control, lines);
  }

  std::string Screen() const { return WholeScreenText(); }

  TempDir dir;
  std::string base = dir.File("msgbase") + "/";
  std::string control = dir.File("post.ctl");
};

TEST_F(DamagedBase, EachIsRefusedOrStoredWhereItHarmsNothing) {
  for (const Damage& d : Damages) {
    SCOPED_TRACE(d.name);
    Prepare();
    d.apply(base);
    std::vector<std::vector<unsigned char>> before;
    for (const char* name : BaseFiles) before.push_back(ReadFileBytes(base + name));
    const std::vector<std::uint16_t> listBefore = ReadExportList(base + "ECHOMAIL.BBS");
    const MsgInfoRec infoBefore = ReadInfoFile(base);

    StartInProcessRun();
    TestClock().Set(Date{1994, 3, 5}, TimeOfDay{9, 7, 0, 0});
    const int code = RunProgramInProcess({control});
    const std::string screen = Screen();
    EXPECT_TRUE(OtherProcessCanLock(base + "MsgInfo.Bbs"));
    EXPECT_TRUE(PathExists(dir.File("WRITERS.TXT")));

    if (d.refusal != nullptr) {
      EXPECT_EQ(code, 1);
      EXPECT_NE(screen.find(std::string("Message not posted: ") + d.refusal), std::string::npos)
          << screen;
      for (std::size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(ReadFileBytes(base + BaseFiles[i]) == before[i]) << BaseFiles[i] << " changed";
      EXPECT_EQ(ReadExportList(base + "ECHOMAIL.BBS"), listBefore);
      continue;
    }

    ASSERT_EQ(code, 0) << screen;
    const std::size_t slot = static_cast<std::size_t>(d.slot);
    // Every earlier record as it was: the slot files up to the new slot,
    // the text file up to its former end.
    for (std::size_t i = Idx; i <= Txt; ++i) {
      const std::vector<unsigned char> after = ReadFileBytes(base + BaseFiles[i]);
      const std::size_t keep =
          i == Txt ? before[i].size() : std::min(before[i].size(), slot * RecordSize[i]);
      EXPECT_TRUE(
          after.size() >= keep &&
          std::equal(before[i].begin(), before[i].begin() + static_cast<long>(keep), after.begin()))
          << BaseFiles[i] << ": an earlier record changed";
    }
    const std::vector<MsgIdxRec> idx = ReadIndexFile(base);
    const std::vector<MsgHdrRec> hdr = ReadHeaderFile(base);
    ASSERT_EQ(idx.size(), slot + 1);
    ASSERT_EQ(hdr.size(), slot + 1);
    EXPECT_EQ(ReadToIdxFile(base).size(), slot + 1);
    EXPECT_EQ(idx[slot].msgNum, infoBefore.highMsg + 1);
    EXPECT_EQ(hdr[slot].msgNum, infoBefore.highMsg + 1);
    EXPECT_EQ(hdr[slot].startBlock, d.startBlock);
    EXPECT_EQ(hdr[slot].subject, "Best Writers Top 10");
    EXPECT_EQ(ReadFileBytes(base + "MsgTxt.Bbs").size(),
              static_cast<std::size_t>(d.startBlock + hdr[slot].numBlocks) * MsgTxtSize);
    std::vector<std::uint16_t> list = listBefore;
    list.push_back(static_cast<std::uint16_t>(slot));
    EXPECT_EQ(ReadExportList(base + "ECHOMAIL.BBS"), list);
  }
}

}  // namespace
