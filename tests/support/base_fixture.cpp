#include "support/base_fixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The file of dir whose name matches in any case; dir + name when none does.
std::string FindCaseless(const std::string& dir, const std::string& name) {
  std::string d = WithSlash(dir);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(d.empty() ? "." : d, ec)) {
    std::string entry = e.path().filename().string();
    if (Lower(entry) == Lower(name)) return d + entry;
  }
  return d + name;
}

void Put16(std::vector<unsigned char>& out, std::uint16_t v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

}  // namespace

BaseFixture::BaseFixture(std::string directory) : dir(WithSlash(std::move(directory))) {}

int BaseFixture::Add(int board, int msgNum, const std::string& to, const std::string& from,
                     const std::string& subject, const std::string& text) {
  MsgHdrRec hdr;
  hdr.msgNum = static_cast<std::int16_t>(msgNum);
  hdr.board = static_cast<std::uint8_t>(board);
  hdr.whoTo = to;
  hdr.whoFrom = from;
  hdr.subject = subject;
  hdr.postDate = "03-05-94";
  hdr.postTime = "12:00";
  return AddSlot(MsgIdxRec{static_cast<std::int16_t>(msgNum), static_cast<std::uint8_t>(board)},
                 hdr, text);
}

int BaseFixture::AddDeleted(int board, int msgNum) {
  return Add(board, msgNum, "Deleted To", "Deleted From", "Deleted Subject");
}

int BaseFixture::AddSlot(const MsgIdxRec& idx, const MsgHdrRec& hdr, const std::string& text) {
  slots.push_back(FixtureSlot{idx, hdr, text});
  return static_cast<int>(slots.size()) - 1;
}

BaseFixture& BaseFixture::UpperCaseNames() {
  upperCase = true;
  return *this;
}

std::string BaseFixture::PathOf(const std::string& name) const {
  return dir + (upperCase ? Upper(name) : name);
}

void BaseFixture::Write() {
  std::vector<unsigned char> idxBytes, hdrBytes, toIdxBytes, txtBytes;
  MsgInfoRec made;
  int block = 0;
  for (FixtureSlot& s : slots) {
    unsigned char rec[MsgHdrSize];
    EncodeMsgIdx(s.idx, rec);
    idxBytes.insert(idxBytes.end(), rec, rec + MsgIdxSize);

    s.hdr.startBlock = static_cast<std::uint16_t>(block);
    s.hdr.numBlocks = 0;
    for (std::size_t at = 0; at < s.text.size(); at += 255) {
      unsigned char txt[MsgTxtSize];
      EncodeMsgTxt(MsgTxtRec{s.text.substr(at, 255)}, txt);
      txtBytes.insert(txtBytes.end(), txt, txt + MsgTxtSize);
      ++s.hdr.numBlocks;
      ++block;
    }
    EncodeMsgHdr(s.hdr, rec);
    hdrBytes.insert(hdrBytes.end(), rec, rec + MsgHdrSize);
    EncodeMsgToIdx(MsgToIdxRec{s.hdr.whoTo}, rec);
    toIdxBytes.insert(toIdxBytes.end(), rec, rec + MsgToIdxSize);

    if (s.idx.msgNum > 0) {
      std::uint16_t n = static_cast<std::uint16_t>(s.idx.msgNum);
      if (made.totalMsgs == 0 || n < made.lowMsg) made.lowMsg = n;
      made.highMsg = std::max(made.highMsg, n);
      ++made.totalMsgs;
      if (s.idx.board >= 1 && s.idx.board <= BoardCount) ++made.activeMsgs[s.idx.board - 1];
    }
  }
  std::vector<unsigned char> infoBytes(MsgInfoSize);
  EncodeMsgInfo(info.value_or(made), infoBytes.data());

  fs::create_directories(dir.empty() ? "." : dir);
  WriteFileBytes(PathOf("MsgInfo.Bbs"), infoBytes);
  WriteFileBytes(PathOf("MsgIdx.Bbs"), idxBytes);
  WriteFileBytes(PathOf("MsgHdr.Bbs"), hdrBytes);
  WriteFileBytes(PathOf("MsgToIdx.Bbs"), toIdxBytes);
  WriteFileBytes(PathOf("MsgTxt.Bbs"), txtBytes);
}

std::vector<unsigned char> ReadFileBytes(const std::string& path) {
  // In big reads: the fault and crash tests compare whole bases many times.
  std::vector<unsigned char> b;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    unsigned char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
  }
  return b;
}

void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir.empty() ? "." : dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::vector<unsigned char>> ReadRawRecords(const std::string& dir,
                                                       const std::string& name, int size) {
  std::vector<unsigned char> bytes = ReadFileBytes(FindCaseless(dir, name));
  std::vector<std::vector<unsigned char>> records;
  for (std::size_t at = 0; at + static_cast<std::size_t>(size) <= bytes.size();
       at += static_cast<std::size_t>(size))
    records.emplace_back(bytes.begin() + static_cast<long>(at),
                         bytes.begin() + static_cast<long>(at) + size);
  return records;
}

MsgInfoRec ReadInfoFile(const std::string& dir) {
  MsgInfoRec r;
  auto records = ReadRawRecords(dir, "MsgInfo.Bbs", MsgInfoSize);
  if (!records.empty()) DecodeMsgInfo(records[0].data(), r);
  return r;
}

std::vector<MsgIdxRec> ReadIndexFile(const std::string& dir) {
  std::vector<MsgIdxRec> out;
  for (const auto& rec : ReadRawRecords(dir, "MsgIdx.Bbs", MsgIdxSize)) {
    DecodeMsgIdx(rec.data(), out.emplace_back());
  }
  return out;
}

std::vector<MsgHdrRec> ReadHeaderFile(const std::string& dir) {
  std::vector<MsgHdrRec> out;
  for (const auto& rec : ReadRawRecords(dir, "MsgHdr.Bbs", MsgHdrSize)) {
    DecodeMsgHdr(rec.data(), out.emplace_back());
  }
  return out;
}

std::vector<MsgToIdxRec> ReadToIdxFile(const std::string& dir) {
  std::vector<MsgToIdxRec> out;
  for (const auto& rec : ReadRawRecords(dir, "MsgToIdx.Bbs", MsgToIdxSize)) {
    DecodeMsgToIdx(rec.data(), out.emplace_back());
  }
  return out;
}

std::vector<std::string> ReadTextBlocks(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& rec : ReadRawRecords(dir, "MsgTxt.Bbs", MsgTxtSize)) {
    out.push_back(DecodeCountedText(rec.data(), 255));
  }
  return out;
}

std::string ReadMessageBody(const std::string& dir, const MsgHdrRec& hdr) {
  std::vector<std::string> blocks = ReadTextBlocks(dir);
  std::string body;
  for (int b = hdr.startBlock; b < hdr.startBlock + hdr.numBlocks; ++b) {
    if (static_cast<std::size_t>(b) < blocks.size()) body += blocks[static_cast<std::size_t>(b)];
  }
  return body;
}

std::vector<std::uint16_t> ReadExportList(const std::string& path) {
  std::vector<unsigned char> bytes = ReadFileBytes(path);
  std::vector<std::uint16_t> entries;
  for (std::size_t at = 0; at + 2 <= bytes.size(); at += 2)
    entries.push_back(static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
  return entries;
}

void WriteExportList(const std::string& path, const std::vector<std::uint16_t>& entries) {
  std::vector<unsigned char> bytes;
  for (std::uint16_t e : entries) Put16(bytes, e);
  WriteFileBytes(path, bytes);
}

std::vector<std::string> OpenDescriptorsUnder(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> open;
  const std::string real = fs::weakly_canonical(dir).string();
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (!ec && target.string().rfind(real, 0) == 0) open.push_back(target.string());
  }
  return open;
}

std::vector<std::string> ReportLines(const std::string& path) {
  const std::vector<unsigned char> bytes = ReadFileBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}
