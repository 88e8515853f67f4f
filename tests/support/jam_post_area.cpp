#include "support/jam_post_area.h"

#include <algorithm>
#include <filesystem>

#include "checker/jam_checker.h"
#include "support/base_fixture.h"

namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> Bytes(const std::string& s) {
  return std::vector<unsigned char>(s.begin(), s.end());
}

std::string Text(const std::vector<unsigned char>& b, std::size_t at, std::size_t n) {
  if (at >= b.size()) return "";
  n = std::min(n, b.size() - at);
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

std::vector<unsigned char> From(const std::vector<unsigned char>& b, std::size_t at) {
  return at >= b.size() ? std::vector<unsigned char>{}
                        : std::vector<unsigned char>(b.begin() + static_cast<long>(at), b.end());
}

std::vector<unsigned char> Head(const std::vector<unsigned char>& b, std::size_t n) {
  return std::vector<unsigned char>(b.begin(),
                                    b.begin() + static_cast<long>(std::min(n, b.size())));
}

}  // namespace

std::string JamPath(const std::string& area, const std::string& ext, bool upper) {
  std::string e = ext;
  for (char& c : e)
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return area + "." + e;
}

std::string MakeJamArea(const JamAreaShape& shape) {
  const std::string area = shape.dir + shape.name;
  JamFixedHeader fixed;
  fixed.dateCreated = 0x2F000000;
  fixed.modCounter = 40 + static_cast<std::uint32_t>(shape.messages);
  fixed.activeMsgs = static_cast<std::uint32_t>(shape.messages);
  fixed.passwordCrc = 0xFFFFFFFF;
  fixed.baseMsgNum = shape.baseMsgNum;
  for (std::size_t i = 0; i < fixed.reserved.size(); ++i)
    fixed.reserved[i] = static_cast<unsigned char>(i * 7 + 3);
  std::string jhr(JamFixedHeaderSize, '\0');
  EncodeJamFixedHeader(fixed, reinterpret_cast<unsigned char*>(jhr.data()));
  std::string jdt, jdx;
  for (int i = 0; i < shape.messages; ++i) {
    const std::string text = "Text of message " + std::to_string(i) + "\rSecond line\r";
    std::string subfields;
    AppendJamSubfield(subfields, JamSenderName, "Writer " + std::to_string(i % 3));
    AppendJamSubfield(subfields, JamReceiverName, "All");
    AppendJamSubfield(subfields, JamSubject, "Hello");
    JamMsgHeader h;
    h.subfieldLen = static_cast<std::uint32_t>(subfields.size());
    h.messageNumber = shape.baseMsgNum + static_cast<std::uint32_t>(i);
    h.dateWritten = 762858420 + static_cast<std::uint32_t>(i);
    h.attribute = JamAttrTypeEcho;
    h.txtOffset = static_cast<std::uint32_t>(jdt.size());
    h.txtLen = static_cast<std::uint32_t>(text.size());
    h.replyCrc = h.msgIdCrc = h.passwordCrc = JamNoCrc;
    unsigned char record[JamIndexRecordSize];
    EncodeJamIndexRecord(JamIndexRecord{JamCrc("All"), static_cast<std::uint32_t>(jhr.size())},
                         record);
    jdx.append(reinterpret_cast<const char*>(record), sizeof record);
    std::string head(JamMsgHeaderSize, '\0');
    EncodeJamMsgHeader(h, reinterpret_cast<unsigned char*>(head.data()));
    jhr += head + subfields;
    jdt += text;
  }
  WriteFileBytes(JamPath(area, "jhr", shape.upper), Bytes(jhr));
  if (shape.jdt) WriteFileBytes(JamPath(area, "jdt", shape.upper), Bytes(jdt));
  if (shape.jdx) WriteFileBytes(JamPath(area, "jdx", shape.upper), Bytes(jdx));
  if (shape.jlr) WriteFileBytes(JamPath(area, "jlr", shape.upper), {});
  return area;
}

JamReadArea ReadJamArea(const std::string& area, bool upper) {
  JamReadArea r;
  const std::vector<unsigned char> jhr = ReadFileBytes(JamPath(area, "jhr", upper));
  const std::vector<unsigned char> jdt = ReadFileBytes(JamPath(area, "jdt", upper));
  const std::vector<unsigned char> jdx = ReadFileBytes(JamPath(area, "jdx", upper));
  if (jhr.size() < JamFixedHeaderSize || !HasJamSignature(jhr.data())) {
    r.problems.push_back("no fixed header");
    return r;
  }
  r.fixed = DecodeJamFixedHeader(jhr.data());
  if (jdx.size() % JamIndexRecordSize != 0) r.problems.push_back("a partial index record");
  for (std::size_t i = 0; i + JamIndexRecordSize <= jdx.size(); i += JamIndexRecordSize) {
    JamReadMessage m;
    const std::string where = "index record " + std::to_string(i / JamIndexRecordSize);
    m.index = DecodeJamIndexRecord(jdx.data() + i);
    if (m.index.hdrOffset + JamMsgHeaderSize > jhr.size()) {
      r.problems.push_back(where + " points past the end of .jhr");
      continue;
    }
    const unsigned char* h = jhr.data() + m.index.hdrOffset;
    if (!HasJamSignature(h)) r.problems.push_back(where + ": no header signature");
    m.header = DecodeJamMsgHeader(h);
    const std::size_t subAt = m.index.hdrOffset + JamMsgHeaderSize;
    if (subAt + m.header.subfieldLen > jhr.size())
      r.problems.push_back(where + ": subfields past the end of .jhr");
    const std::string sub = Text(jhr, subAt, m.header.subfieldLen);
    JamSubfieldWalk walk(sub);
    JamSubfield f;
    std::size_t walked = 0;
    while (walk.Next(f)) {
      m.subfields.emplace_back(f.loId, std::string(f.data));
      walked += JamSubfieldSize(f.data);
    }
    if (walked != sub.size()) r.problems.push_back(where + ": subfields do not fill SubfieldLen");
    if (static_cast<std::size_t>(m.header.txtOffset) + m.header.txtLen > jdt.size())
      r.problems.push_back(where + ": text past the end of .jdt");
    m.text = Text(jdt, m.header.txtOffset, m.header.txtLen);
    if (m.header.messageNumber != r.fixed.baseMsgNum + i / JamIndexRecordSize)
      r.problems.push_back(where + ": number " + std::to_string(m.header.messageNumber));
    r.messages.push_back(std::move(m));
  }
  return r;
}

DirSnapshot SnapshotDir(const std::string& dir) {
  DirSnapshot s;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_directory()) {
      s[e.path().filename().string() + "/"] = {};
      continue;
    }
    s[e.path().filename().string()] = ReadFileBytes(e.path().string());
  }
  return s;
}

std::vector<std::string> SnapshotDiff(const DirSnapshot& before, const DirSnapshot& after) {
  std::vector<std::string> diff;
  for (const auto& [name, bytes] : before) {
    const auto it = after.find(name);
    if (it == after.end())
      diff.push_back(name + " is gone");
    else if (it->second != bytes)
      diff.push_back(name + " changed: " + std::to_string(bytes.size()) + " bytes before, " +
                     std::to_string(it->second.size()) + " after");
  }
  for (const auto& [name, bytes] : after)
    if (before.count(name) == 0) diff.push_back(name + " is new");
  return diff;
}

const char* JamCutName(JamCut cut) {
  static const char* const names[] = {"before", "unreachable parts", "indexed, not listed",
                                      "listed, not counted", "whole"};
  return names[static_cast<int>(cut)];
}

JamCut JudgeJamCut(const std::string& area, const DirSnapshot& before, const DirSnapshot& clean,
                   const DirSnapshot& after, std::vector<std::string>& problems) {
  const std::string name = area.substr(area.rfind('/') + 1);
  const std::string jhr = name + ".jhr", jdt = name + ".jdt", jdx = name + ".jdx";
  const auto bytesOf = [](const DirSnapshot& s, const std::string& file) {
    const auto it = s.find(file);
    return it == s.end() ? std::vector<unsigned char>{} : it->second;
  };
  // The fixed header aside: it changes last.
  const auto body = [&](const DirSnapshot& s, const std::string& file) {
    return From(bytesOf(s, file), file == jhr ? JamFixedHeaderSize : 0);
  };
  const auto grown = [&](const std::string& file) {
    const std::vector<unsigned char> b = body(before, file), c = body(clean, file),
                                     a = body(after, file);
    if (!StartsWith(a, b) || !StartsWith(c, a))
      problems.push_back(file + " is not between what it was and what the post makes");
    return a.size() > b.size();
  };
  const auto whole = [&](const std::string& file) {
    return body(after, file) == body(clean, file);
  };
  const bool text = grown(jdt);
  const bool header = grown(jhr);
  const bool indexed = grown(jdx);
  const bool listed = grown("echomail.jam");
  const bool tossed = grown("echotoss.log");
  const std::vector<unsigned char> fixed = Head(bytesOf(after, jhr), JamFixedHeaderSize);
  const bool counted = fixed == Head(bytesOf(clean, jhr), JamFixedHeaderSize);
  if (!counted && fixed != Head(bytesOf(before, jhr), JamFixedHeaderSize))
    problems.push_back("the fixed header is neither as before nor as the post leaves it");
  if (header && !whole(jdt)) problems.push_back("a header before its text");
  if (indexed && !whole(jhr)) problems.push_back("indexed before the header is whole");
  if (listed && !whole(jdx)) problems.push_back("listed before indexed");
  if (tossed && !whole("echomail.jam")) problems.push_back("in the log before echomail.jam");
  if (counted && !(whole("echomail.jam") && whole("echotoss.log")))
    problems.push_back("counted before listed");
  for (const std::string& p : CheckJamArea(area).problems) problems.push_back("checker: " + p);
  if (counted) return JamCut::Whole;
  if (listed) return JamCut::ListedNotCounted;
  if (indexed) return JamCut::IndexedNotListed;
  if (text || header) return JamCut::Unreachable;
  return JamCut::Before;
}
