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

#include "base/hudson/base.h"
#include "base/hudson/hudson_areas.h"
#include "base/hudson/records.h"
#include "checker/base_checker.h"
#include "control/control.h"
#include "fuzz_setup.h"
#include "platform/run_end.h"
#include "post/post.h"
#include "stats/rank.h"
#include "stats/report.h"
#include "stats/scan.h"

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

const char* const ScanFiles[6] = {"MsgInfo.Bbs",  "MsgIdx.Bbs", "MsgHdr.Bbs",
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

ControlSettings Settings(std::uint8_t flags, std::int16_t topN, std::uint8_t postBoard,
                         const std::string& dir) {
  static const StatKind Kinds[3] = {StatKind::From, StatKind::To, StatKind::Subject};
  ControlSettings c;
  c.systemName = "Fuzz BBS";
  c.postLine = ControlLine{std::to_string(postBoard), 2};
  c.postFrom = "Sysop";
  c.postTo = "All";
  c.systemAddress = "2:999/999";
  c.kind = Kinds[flags % 3];
  c.topN = topN;
  c.reportPath = dir + "report.txt";
  c.postReport = (flags & 0x80) != 0;
  c.basePath = dir;
  return c;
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
  for (const char* name : ScanFiles) {
    const std::uint16_t len = in.Word();
    if (len == 0xFFFF) continue;
    const std::size_t n = std::min<std::size_t>(len, in.left);
    WriteScratchFile(dir + name, in.p, n);
    in.p += n;
    in.left -= n;
  }

  StartFuzzRun();
  const ControlSettings settings = Settings(flags, topN, postBoard, dir);
  // The list as the reader gives it: up to its first 0.
  std::vector<std::uint8_t> listed;
  for (std::uint8_t b : boards) {
    if (b == 0) break;
    listed.push_back(b);
  }
  const bool post = settings.postReport;
  std::vector<std::uint8_t> idxBefore, listBefore;
  MsgInfoRec infoBefore;
  bool returned = false;
  try {
    TallyTable tally;
    RankTable rank;
    if (!ReserveTallyTable(tally)) Broken("no memory for the table");
    ReserveRankTable(rank);
    MessageBase base(dir);
    ScanResult scan = ScanBase(base, settings.kind, HudsonBoardTable(listed), std::move(tally));
    RankInto(scan.tally, settings.topN, rank);
    WriteReport(settings.reportPath,
                ReportFacts{settings.kind, settings.systemName, "05-03-1994", settings.topN,
                            scan.messagesScanned},
                rank);
    if (post) {
      idxBefore = ReadAll(dir + "MsgIdx.Bbs");
      listBefore = ReadAll(dir + "ECHOMAIL.BBS");
      base.ReadInfo();
      infoBefore = BaseState(base).info;
      if (PostReport(settings, base, HudsonPostArea(settings), HudsonWords).outcome !=
          PostOutcome::Posted)
        Broken("a lock nobody holds");
    }
    base.Close();
    returned = true;
  } catch (const RunEnd& end) {
    // The refusals of posting end by the run's own decision; anything else
    // is a failure that regular files should never cause.
    if (end.ExitCode() != ExitRefused) Broken("the run ended with a run-time error");
  }
  // The base closed itself on every way out.
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::filesystem::path target = std::filesystem::read_symlink(e.path(), ec);
    if (!ec && target.string().rfind(dir, 0) == 0) Broken("a file of the base was left open");
  }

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
  return 0;
}
