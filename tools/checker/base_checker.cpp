#include "checker/base_checker.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "base/file_names.h"
#include "base/hudson/names.h"
#include "base/hudson/records.h"
#include "platform/files.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct BaseFileRec {
  std::string name;
  std::string path;
  bool found = false;    // in the directory, in any letter case
  bool present = false;  // found and read
  std::vector<unsigned char> bytes;
};

// The file of dir named name in any letter case, found as the program
// finds it (base/file_names.h): of two spellings the exact one, which the
// program then uses; two spellings are still a problem of their own, since
// other readers may split the base.
BaseFileRec Load(const std::string& dir, const std::string& name, std::vector<std::string>& out) {
  BaseFileRec f;
  f.name = name;
  std::vector<std::string> listing;
  if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
    while (dirent* e = readdir(d)) listing.push_back(e->d_name);
    closedir(d);
  }
  std::sort(listing.begin(), listing.end());
  std::string d = dir;
  if (!d.empty() && d.back() != '/') d += '/';
  std::string path, other;
  if (FindInListing(listing, d, name, path, other, HudsonFiles()) == NameLookup::Missing) return f;
  std::vector<std::string> matches;
  for (const std::string& entry : listing)
    if (Lower(entry) == Lower(name)) matches.push_back(entry);
  if (matches.size() > 1)
    out.push_back(name + ": exists as both " + matches[0] + " and " + matches[1]);
  f.path = path;
  f.found = true;
  if (std::FILE* fp = std::fopen(f.path.c_str(), "rb")) {
    f.present = true;
    unsigned char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
      f.bytes.insert(f.bytes.end(), buf, buf + n);
    std::fclose(fp);
  } else {
    out.push_back(name + ": cannot be read");
  }
  return f;
}

std::string Num(long long v) {
  return std::to_string(v);
}

// The whole records of a slot file; a tail that is not a whole record is
// a write that was cut off.
std::size_t WholeRecords(const BaseFileRec& f, int size, std::vector<std::string>& out) {
  if (f.bytes.size() % static_cast<std::size_t>(size) != 0)
    out.push_back(f.name + ": " +
                  Num(static_cast<long long>(f.bytes.size() % static_cast<std::size_t>(size))) +
                  " bytes after its last whole record");
  return f.bytes.size() / static_cast<std::size_t>(size);
}

// The slots the list names (empty when it is missing).
std::map<unsigned, std::size_t> CheckExportList(const std::string& dir, const char* name,
                                                const std::vector<MsgIdxRec>& idx,
                                                std::size_t headers,
                                                std::vector<std::string>& out) {
  std::map<unsigned, std::size_t> seen;
  BaseFileRec list = Load(dir, name, out);
  if (!list.present) return seen;
  if (list.bytes.size() % 2 != 0) out.push_back(std::string(name) + ": a cut-off entry at its end");
  for (std::size_t at = 0; at + 2 <= list.bytes.size(); at += 2) {
    const auto slot = static_cast<unsigned>(list.bytes[at] | (list.bytes[at + 1] << 8));
    std::size_t entry = at / 2;
    bool stored = slot < idx.size() && slot < headers && idx[slot].msgNum > 0;
    if (!stored)
      out.push_back(std::string(name) + " entry " + Num(static_cast<long long>(entry)) + ": slot " +
                    Num(slot) + " holds no stored message");
    auto [it, fresh] = seen.emplace(slot, entry);
    if (!fresh)
      out.push_back(std::string(name) + ": slot " + Num(slot) + " listed twice (entries " +
                    Num(static_cast<long long>(it->second)) + " and " +
                    Num(static_cast<long long>(entry)) + ")");
  }
  return seen;
}

}  // namespace

std::vector<std::string> CheckBase(const std::string& dir, const BaseCheckOptions& options) {
  std::vector<std::string> out;
  // A mistyped directory, or one that holds no base at all, is one finding:
  // five "missing" lines would read like a broken base.
  if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
    closedir(d);
  } else {
    out.push_back("cannot be opened as a directory (" + SystemErrorText(errno) + ")");
    return out;
  }
  BaseFileRec info = Load(dir, MsgInfoName, out);
  BaseFileRec idxFile = Load(dir, MsgIdxName, out);
  BaseFileRec hdrFile = Load(dir, MsgHdrName, out);
  BaseFileRec toIdxFile = Load(dir, MsgToIdxName, out);
  BaseFileRec txtFile = Load(dir, MsgTxtName, out);
  const std::initializer_list<const BaseFileRec*> files = {&info, &idxFile, &hdrFile, &toIdxFile,
                                                           &txtFile};
  if (std::none_of(files.begin(), files.end(), [](const BaseFileRec* f) { return f->found; }))
    return {
        "holds no message base (none of MsgInfo.Bbs, MsgIdx.Bbs, MsgHdr.Bbs, MsgToIdx.Bbs, "
        "MsgTxt.Bbs in any letter case)"};
  for (const BaseFileRec* f : files)
    if (!f->present) out.push_back(f->name + ": missing");

  MsgInfoRec infoRec;
  if (!info.bytes.empty() && info.bytes.size() < static_cast<std::size_t>(MsgInfoSize))
    out.push_back("MsgInfo.Bbs: " + Num(static_cast<long long>(info.bytes.size())) +
                  " bytes, less than one record");
  else if (!info.bytes.empty())
    DecodeMsgInfo(info.bytes.data(), infoRec);

  const std::size_t nIdx = WholeRecords(idxFile, MsgIdxSize, out);
  const std::size_t nHdr = WholeRecords(hdrFile, MsgHdrSize, out);
  const std::size_t nToIdx = WholeRecords(toIdxFile, MsgToIdxSize, out);
  const std::size_t nTxt = txtFile.bytes.size() / MsgTxtSize;
  const auto fits = [nIdx](std::size_t n) { return n == nIdx || n == nIdx + 1; };
  if (!fits(nHdr) || !fits(nToIdx))
    out.push_back("slot files differ: MsgIdx.Bbs " + Num(static_cast<long long>(nIdx)) +
                  ", MsgHdr.Bbs " + Num(static_cast<long long>(nHdr)) + ", MsgToIdx.Bbs " +
                  Num(static_cast<long long>(nToIdx)) + " records");

  std::vector<MsgIdxRec> idx(nIdx);
  for (std::size_t s = 0; s < nIdx; ++s)
    DecodeMsgIdx(idxFile.bytes.data() + s * MsgIdxSize, idx[s]);
  std::vector<MsgHdrRec> hdr(nHdr);
  for (std::size_t s = 0; s < nHdr; ++s)
    DecodeMsgHdr(hdrFile.bytes.data() + s * MsgHdrSize, hdr[s]);

  // Text blocks of every header, whether or not its slot is live.
  for (std::size_t s = 0; s < nHdr; ++s) {
    long long end = static_cast<long long>(hdr[s].startBlock) + hdr[s].numBlocks;
    if (hdr[s].numBlocks > 0 && end > static_cast<long long>(nTxt))
      out.push_back("slot " + Num(static_cast<long long>(s)) + ": text blocks " +
                    Num(hdr[s].startBlock) + ".." + Num(end - 1) +
                    " lie past the end of MsgTxt.Bbs (" + Num(static_cast<long long>(nTxt)) +
                    " blocks)");
  }

  std::map<int, std::size_t> liveByNumber;
  std::vector<std::pair<long long, std::size_t>> ranges;  // start block, slot
  std::size_t live = 0;
  int lowest = 0, highestEver = 0;
  std::array<long long, BoardCount> perBoard{};
  for (std::size_t s = 0; s < nIdx; ++s) {
    const MsgIdxRec& r = idx[s];
    // A deleted message keeps its number negated; -32768 negates no
    // number of 1 to 32767 and is only a deletion mark.
    if (r.msgNum > -32768)
      highestEver = std::max(highestEver, std::abs(static_cast<int>(r.msgNum)));
    if (r.msgNum <= 0) continue;
    const std::string at = "slot " + Num(static_cast<long long>(s));
    ++live;
    if (lowest == 0 || r.msgNum < lowest) lowest = r.msgNum;
    if (r.board >= 1 && r.board <= BoardCount) ++perBoard[r.board - 1];
    auto [it, fresh] = liveByNumber.emplace(r.msgNum, s);
    if (!fresh)
      out.push_back("message " + Num(r.msgNum) + " is live in slots " +
                    Num(static_cast<long long>(it->second)) + " and " +
                    Num(static_cast<long long>(s)));
    if (s >= nHdr) {
      out.push_back(at + ": live index entry (message " + Num(r.msgNum) + ", board " +
                    Num(r.board) + ") has no header");
      continue;
    }
    const MsgHdrRec& h = hdr[s];
    if (h.msgNum != r.msgNum || h.board != r.board)
      out.push_back(at + ": index says message " + Num(r.msgNum) + " in board " + Num(r.board) +
                    ", header says message " + Num(h.msgNum) + " in board " + Num(h.board));
    if (h.numBlocks > 0) ranges.emplace_back(h.startBlock, s);
    if (options.countsAgree && s < nToIdx) {
      MsgToIdxRec to;
      DecodeMsgToIdx(toIdxFile.bytes.data() + s * MsgToIdxSize, to);
      if (to.name != h.whoTo)
        out.push_back(at + ": MsgToIdx.Bbs names '" + to.name + "', the header '" + h.whoTo + "'");
    }
    if (options.countsAgree && (r.board < 1 || r.board > BoardCount))
      out.push_back(at + ": live message in board " + Num(r.board) + ", outside 1 to 200");
  }

  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    const MsgHdrRec& before = hdr[ranges[i - 1].second];
    if (ranges[i].first < static_cast<long long>(before.startBlock) + before.numBlocks)
      out.push_back("slots " + Num(static_cast<long long>(ranges[i - 1].second)) + " and " +
                    Num(static_cast<long long>(ranges[i].second)) + " share text block " +
                    Num(ranges[i].first));
  }

  if (options.countsAgree) {
    if (infoRec.totalMsgs != live)
      out.push_back("MsgInfo.Bbs: totalMsgs " + Num(infoRec.totalMsgs) + ", live slots " +
                    Num(static_cast<long long>(live)));
    // Deleted messages keep their number (negated), so highMsg is the
    // highest number any slot carries.
    if (infoRec.highMsg != highestEver)
      out.push_back("MsgInfo.Bbs: highMsg " + Num(infoRec.highMsg) +
                    ", highest number in the index " + Num(highestEver));
    if (live > 0 && infoRec.lowMsg != lowest)
      out.push_back("MsgInfo.Bbs: lowMsg " + Num(infoRec.lowMsg) + ", lowest live number " +
                    Num(lowest));
    for (int b = 1; b <= BoardCount; ++b) {
      const auto i = static_cast<std::size_t>(b - 1);
      if (infoRec.activeMsgs[i] != perBoard[i])
        out.push_back("MsgInfo.Bbs: activeMsgs of board " + Num(b) + " " +
                      Num(infoRec.activeMsgs[i]) + ", live slots " + Num(perBoard[i]));
    }
  }

  const auto echo = CheckExportList(dir, "ECHOMAIL.BBS", idx, nHdr, out);
  CheckExportList(dir, "NETMAIL.BBS", idx, nHdr, out);
  if (options.listsComplete) {
    for (std::size_t s = 0; s < nIdx && s < nHdr; ++s) {
      const MsgHdrRec& h = hdr[s];
      const bool waiting = (h.msgAttr & AttrEchoPending) != 0 && (h.msgAttr & AttrNetmail) == 0;
      if (idx[s].msgNum > 0 && waiting && echo.count(static_cast<unsigned>(s)) == 0)
        out.push_back("slot " + Num(static_cast<long long>(s)) + ": message " + Num(idx[s].msgNum) +
                      " waits for export but ECHOMAIL.BBS does not list it");
    }
  }
  return out;
}
