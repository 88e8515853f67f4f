// A whole scan, ranking and report over fuzzed base files, and posting into
// them: no run-time error, and a posted message lands whole in the next
// slot with the next number, keeping every export entry.
//
// Input: flags (kind = value % 3, bit 7 posts), TopN (16 bits), the post
// board, a count of boards (value % 17) and the boards, then six sections
// of a 16-bit length and that many bytes: MsgInfo.Bbs, MsgIdx.Bbs,
// MsgHdr.Bbs, MsgToIdx.Bbs, MsgTxt.Bbs, ECHOMAIL.BBS. Length 0xFFFF
// leaves the file out.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "control/control.h"
#include "driver/run.h"
#include "driver/run_memory.h"
#include "fuzz_setup.h"
#include "msgbase/base.h"
#include "msgbase/records.h"
#include "platform/process.h"
#include "post/post.h"
#include "stats/rank.h"
#include "stats/scan.h"
#include "support/base_checker.h"

namespace {

struct Input {
  const std::uint8_t* p;
  std::size_t left;
  std::uint8_t Byte() {
    if (left == 0) return 0;
    --left;
    return *p++;
  }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
};

const char* const FileNames[6] = {"MsgInfo.Bbs",  "MsgIdx.Bbs", "MsgHdr.Bbs",
                                  "MsgToIdx.Bbs", "MsgTxt.Bbs", "ECHOMAIL.BBS"};

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::vector<std::uint8_t> b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
  }
  return b;
}

void Settings(std::uint8_t flags, std::int16_t topN, std::uint8_t postBoard,
              const std::vector<std::uint8_t>& boards, const std::string& dir) {
  static const char* const Kinds[3][3] = {{"FROM", "WRITERS", "Best Writers Top "},
                                          {"TO", "RECEIVERS", "Best Receivers Top "},
                                          {"SUBJECT", "SUBJECT", "Best Subjects Top "}};
  const auto& k = Kinds[flags % 3];
  ControlSettingsRec& c = ControlSettings;
  c.SystemName = "Fuzz BBS";
  c.PostBoard = postBoard;
  c.PostFrom = "Sysop";
  c.PostTo = "All";
  c.SystemAddress = "2:999/999";
  c.KindText = k[0];
  c.KindWord = k[1];
  c.TopN = topN;
  c.TopNText = std::to_string(topN);
  c.ReportTitle = std::string(k[2]) + c.TopNText;
  c.ReportPath = dir + "report.txt";
  c.DeleteOption = "DELNO";
  c.PostOption = (flags & 0x80) ? "POSTYES" : "POSTNO";
  c.BasePath = dir;
  for (std::size_t i = 0; i < boards.size(); ++i) c.Boards[i + 1] = boards[i];
  VersionText = "2.7";
  DateText = "05-03-1994";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = ScratchDir();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    std::filesystem::remove_all(e.path(), ec);

  Input in{data, size};
  const std::uint8_t flags = in.Byte();
  const auto topN = static_cast<std::int16_t>(in.Word());
  const std::uint8_t postBoard = in.Byte();
  std::vector<std::uint8_t> boards(in.Byte() % 17);
  for (std::uint8_t& b : boards) b = in.Byte();
  for (const char* name : FileNames) {
    const std::uint16_t len = in.Word();
    if (len == 0xFFFF) continue;
    const std::size_t n = std::min<std::size_t>(len, in.left);
    WriteScratchFile(dir + name, in.p, n);
    in.p += n;
    in.left -= n;
  }

  StartFuzzRun();
  if (!ReserveRunMemory()) Broken("no memory for the tables");
  Settings(flags, topN, postBoard, boards, dir);
  const bool post = (flags & 0x80) != 0;
  std::vector<std::uint8_t> idxBefore, listBefore;
  MsgInfoRec infoBefore;
  bool returned = false;
  try {
    OpenMessageBase(dir);
    ScanBase();
    RankTallies();
    if (post) {
      idxBefore = ReadAll(dir + "MsgIdx.Bbs");
      listBefore = ReadAll(dir + "ECHOMAIL.BBS");
      ReadMsgInfo();
      infoBefore = MessageBase.info;
      PostReport();
    }
    CloseMessageBase();
    returned = true;
  } catch (const RunEnded& end) {
    // The refusals of posting end with 0; anything else is a failure that
    // regular files should never cause.
    if (end.code != 0) Broken("the run ended with a run-time error");
  }
  if (MessageBase.BaseOpen || MessageBase.BaseLocked) Broken("the base was left open or locked");

  if (post && returned) {
    const std::size_t slot = idxBefore.size() / MsgIdxSize;
    const std::vector<std::uint8_t> idx = ReadAll(dir + "MsgIdx.Bbs");
    const std::vector<std::uint8_t> hdr = ReadAll(dir + "MsgHdr.Bbs");
    const std::vector<std::uint8_t> txt = ReadAll(dir + "MsgTxt.Bbs");
    if (idx.size() != (slot + 1) * MsgIdxSize) Broken("the posted message is not in the next slot");
    if (!std::equal(idx.begin(), idx.begin() + static_cast<long>(slot * MsgIdxSize),
                    idxBefore.begin()))
      Broken("posting changed an earlier index record");
    if (hdr.size() < (slot + 1) * MsgHdrSize) Broken("the posted message has no header");
    MsgIdxRec r;
    DecodeMsgIdx(idx.data() + slot * MsgIdxSize, r);
    MsgHdrRec h;
    DecodeMsgHdr(hdr.data() + slot * MsgHdrSize, h);
    if (r.msgNum != infoBefore.highMsg + 1 || h.msgNum != r.msgNum)
      Broken("the posted message's number");
    if (r.board != postBoard || h.board != postBoard) Broken("the posted message's board");
    if (h.numBlocks == 0 ||
        static_cast<std::size_t>(h.startBlock + h.numBlocks) * MsgTxtSize > txt.size())
      Broken("the posted message's text lies outside MsgTxt.Bbs");
    const std::vector<std::uint8_t> list = ReadAll(dir + "ECHOMAIL.BBS");
    const std::size_t kept = listBefore.size() / 2 * 2;
    if (list.size() != kept + 2 ||
        !std::equal(listBefore.begin(), listBefore.begin() + static_cast<long>(kept), list.begin()))
      Broken("the export list lost an entry or did not get one");
    if ((list[kept] | (list[kept + 1] << 8)) != static_cast<int>(slot))
      Broken("the export entry is not the slot");
  }
  // The checker meets the same bytes.
  (void)CheckBase(dir);
  ResetRunState();
  return 0;
}
