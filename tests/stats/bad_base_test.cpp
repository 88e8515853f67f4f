// Damaged and hostile base files: each run has one clear outcome, and a
// message posted into such a base is whole and takes a number of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/hudson/records.h"
#include "support/base_fixture.h"
#include "support/fault_run.h"
#include "support/lock_holder.h"

namespace {

void Resize(const std::string& path, std::size_t size, unsigned char fill = 0) {
  std::vector<unsigned char> b = ReadFileBytes(path);
  b.resize(size, fill);
  WriteFileBytes(path, b);
}

void Append(const std::string& path, const std::vector<unsigned char>& more) {
  std::vector<unsigned char> b = ReadFileBytes(path);
  b.insert(b.end(), more.begin(), more.end());
  WriteFileBytes(path, b);
}

// Applies edit to every header record of the base.
void EditHeaders(const std::string& base, const std::function<void(unsigned char*)>& edit) {
  std::vector<unsigned char> b = ReadFileBytes(base + "MsgHdr.Bbs");
  for (std::size_t at = 0; at + MsgHdrSize <= b.size(); at += MsgHdrSize) edit(b.data() + at);
  WriteFileBytes(base + "MsgHdr.Bbs", b);
}

std::vector<unsigned char> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<unsigned char> b(n);
  for (unsigned char& c : b) c = static_cast<unsigned char>(gen());
  return b;
}

struct BadBase {
  const char* name;
  std::function<void(const std::string& base)> damage;
  int exitCode;
  const char* screen;  // a text the final screen shows
  int newSlot;         // where the posted message must be; -1: nothing posted
  int newNumber;
  const char* scanned = nullptr;  // the scan's summary, when the post was refused after it
};

std::string Text(const std::vector<unsigned char>& b) {
  return std::string(b.begin(), b.end());
}

TEST(BadBase, EachDamageHasOneOutcome) {
  const std::string scanned12 = "Scanned 12 message's in 3 boards";
  const std::vector<BadBase> cases = {
      {"index cut inside its last record",
       [](const std::string& b) { Resize(b + "MsgIdx.Bbs", 14 * MsgIdxSize - 2); }, 1,
       "Message not posted: the slot files do not fit together: MsgIdx.Bbs 13 records and 1 byte",
       -1, 0, scanned12.c_str()},
      {"headers end before the index",
       [](const std::string& b) { Resize(b + "MsgHdr.Bbs", 10 * MsgHdrSize); }, 1,
       "Message not posted: the slot files do not fit together: MsgIdx.Bbs 14 records, "
       "MsgHdr.Bbs 10, MsgToIdx.Bbs 14",
       -1, 0, "Scanned 10 message's in 3 boards"},
      {"header cut inside a record",
       [](const std::string& b) { Resize(b + "MsgHdr.Bbs", 11 * MsgHdrSize + 50); }, 1,
       "MsgHdr.Bbs 11 and 50 bytes", -1, 0, "Scanned 11 message's in 3 boards"},
      {"info of one byte beside 13 messages",
       [](const std::string& b) { Resize(b + "MsgInfo.Bbs", 1); }, 1,
       "MsgInfo.Bbs] is cut short (1 byte of its 406-byte record)", -1, 0},
      {"info with 10000 bytes after the record",
       [](const std::string& b) { Resize(b + "MsgInfo.Bbs", 10406, 0xEE); }, 0, scanned12.c_str(),
       14, 15},
      {"1000 zero headers past the index",
       [](const std::string& b) { Resize(b + "MsgHdr.Bbs", 1014 * MsgHdrSize); }, 1,
       "MsgIdx.Bbs 14 records, MsgHdr.Bbs 1014, MsgToIdx.Bbs 14", -1, 0, scanned12.c_str()},
      {"index entries past the headers that the info does not count",
       [](const std::string& b) {
         for (int n = 15; n <= 19; ++n) {
           unsigned char r[MsgIdxSize];
           EncodeMsgIdx(MsgIdxRec{static_cast<std::int16_t>(n), 1}, r);
           Append(b + "MsgIdx.Bbs", {r, r + MsgIdxSize});
         }
       },
       1, "MsgIdx.Bbs 19 records, MsgHdr.Bbs 14, MsgToIdx.Bbs 14", -1, 0},
      {"text blocks far past MsgTxt.Bbs",
       [](const std::string& b) {
         EditHeaders(b, [](unsigned char* h) {
           h[8] = 0x60, h[9] = 0xEA;    // startBlock 60000
           h[10] = 0xFF, h[11] = 0xFF;  // numBlocks 65535
         });
       },
       1, "Message not posted: message 1's text (blocks 60000 to 125534) lies past the end of", -1,
       0, scanned12.c_str()},
      {"text file cut inside a block",
       [](const std::string& b) { WriteFileBytes(b + "MsgTxt.Bbs", RandomBytes(1000, 7)); }, 0,
       scanned12.c_str(), 14, 15},
      {"length bytes above capacity",
       [](const std::string& b) {
         EditHeaders(b, [](unsigned char* h) {
           h[HdrPostTimeOfs] = h[HdrPostDateOfs] = h[HdrWhoToOfs] = 255;
           h[HdrWhoFromOfs] = h[HdrSubjectOfs] = 255;
         });
       },
       0, scanned12.c_str(), 14, 15},
      {"control bytes in names",
       [](const std::string& b) {
         EditHeaders(b, [](unsigned char* h) {
           MsgHdrRec r;
           DecodeMsgHdr(h, r);
           r.whoFrom =
               std::string("Evil\x00\x1A\x01MSGID: 1:2/3 0\r\n", 22) + r.whoFrom.substr(0, 5);
           EncodeMsgHdr(r, h);
         });
       },
       0, scanned12.c_str(), 14, 15},
      {"all five files empty",
       [](const std::string& b) {
         for (const char* n :
              {"MsgInfo.Bbs", "MsgIdx.Bbs", "MsgHdr.Bbs", "MsgToIdx.Bbs", "MsgTxt.Bbs"})
           WriteFileBytes(b + n, {});
       },
       0, "Scanned 0 message's in 3 boards", 0, 1},
      {"a directory in the place of MsgIdx.Bbs",
       [](const std::string& b) {
         std::remove((b + "MsgIdx.Bbs").c_str());
         mkdir((b + "MsgIdx.Bbs").c_str(), 0755);
       },
       5, "Run-time error 5: file access denied on ", -1, 0},
  };

  for (const BadBase& c : cases) {
    SCOPED_TRACE(c.name);
    FaultScene scene(true, false);
    scene.Prepare();
    c.damage(scene.base);
    const bool idxIsFile = std::filesystem::is_regular_file(scene.base + "MsgIdx.Bbs");
    const std::vector<unsigned char> idxBefore =
        idxIsFile ? ReadFileBytes(scene.base + "MsgIdx.Bbs") : std::vector<unsigned char>{};
    const std::vector<unsigned char> hdrBefore = ReadFileBytes(scene.base + "MsgHdr.Bbs");
    RunResult run = RunScene(scene);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.screen.find(c.screen), std::string::npos) << "screen:\n" << run.screen;
    if (c.scanned != nullptr) {
      EXPECT_NE(run.screen.find(c.scanned), std::string::npos) << "screen:\n" << run.screen;
    }
    EXPECT_TRUE(OtherProcessCanLock(scene.base + "MsgInfo.Bbs"));

    if (c.newSlot < 0) {
      if (c.exitCode == 1) {
        EXPECT_EQ(ReadFileBytes(scene.base + "MsgIdx.Bbs"), idxBefore) << "nothing may be posted";
        EXPECT_TRUE(ReadFileBytes(scene.base + "MsgHdr.Bbs") == hdrBefore)
            << "nothing may be posted";
      }
      continue;
    }
    // The posted message, whole, in the slot after the index's whole
    // records, with a number no other slot carries.
    const std::vector<MsgIdxRec> idx = ReadIndexFile(scene.base);
    const std::vector<MsgHdrRec> hdr = ReadHeaderFile(scene.base);
    const std::size_t s = static_cast<std::size_t>(c.newSlot);
    ASSERT_EQ(idx.size(), s + 1);
    ASSERT_GT(hdr.size(), s);
    EXPECT_EQ(idx[s].msgNum, c.newNumber);
    EXPECT_EQ(idx[s].board, 5);
    EXPECT_EQ(hdr[s].msgNum, c.newNumber);
    EXPECT_EQ(hdr[s].subject, "Best Writers Top 10");
    for (std::size_t i = 0; i < s; ++i)
      EXPECT_NE(std::abs(idx[i].msgNum), c.newNumber) << "slot " << i;
    EXPECT_EQ(ReadInfoFile(scene.base).highMsg, c.newNumber);
    EXPECT_EQ(ReadToIdxFile(scene.base).at(s).name, "All");
    const std::string body = ReadMessageBody(scene.base, hdr[s]);
    EXPECT_EQ(body.rfind("\x01PID: MBTALLY v2.7\r", 0), 0u);
    EXPECT_EQ(std::count(body.begin(), body.end(), '\x01'), 2) << "only the PID and MSGID lines";
    EXPECT_NE(body.find(" * Origin: Message posted with MBTALLY v2.7 (2:999/999)\r"),
              std::string::npos);
    EXPECT_EQ(std::vector<std::uint16_t>(ReadExportList(scene.base + "ECHOMAIL.BBS")).back(),
              c.newSlot);

    // The report never carries a control byte into its lines.
    const std::string report = Text(ReadFileBytes(scene.lines.reportPath));
    const bool clean = std::all_of(report.begin(), report.end(), [](char ch) {
      return static_cast<unsigned char>(ch) >= 32 || ch == '\r' || ch == '\n';
    });
    EXPECT_TRUE(clean) << report;
  }
}

}  // namespace
