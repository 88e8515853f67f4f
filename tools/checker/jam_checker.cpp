#include "checker/jam_checker.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <unordered_set>

#include "base/jam/jam_area_files.h"
#include "base/jam/jam_records.h"

namespace {

std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

const unsigned char* U(const std::string& s, std::size_t at) {
  return reinterpret_cast<const unsigned char*>(s.data()) + at;
}

std::string Record(std::size_t i) {
  return "record " + std::to_string(i);
}

// The subfields of one header: whole, inside their length and the file.
void CheckSubfields(const std::string& jhr, std::size_t body, std::uint32_t length,
                    const std::string& where, std::vector<std::string>& out) {
  if (length > jhr.size() - body) {
    out.push_back(where + ": SubfieldLen " + std::to_string(length) + " reaches past the end of " +
                  "the .jhr (" + std::to_string(jhr.size() - body) + " bytes left)");
    return;
  }
  std::size_t at = 0;
  while (at < length) {
    if (length - at < JamSubfieldHeadSize) {
      out.push_back(where + ": " + std::to_string(length - at) +
                    " bytes after the last subfield, too few for a subfield");
      return;
    }
    const std::uint32_t datLen = JamGet32(U(jhr, body + at + 4));
    const std::size_t room = length - at - JamSubfieldHeadSize;
    if (datLen > room) {
      out.push_back(where + ": subfield " + std::to_string(JamGet16(U(jhr, body + at))) +
                    " at byte " + std::to_string(at) + " holds " + std::to_string(datLen) +
                    " bytes, " + std::to_string(room) + " left in SubfieldLen");
      return;
    }
    at += JamSubfieldHeadSize + datLen;
  }
}

}  // namespace

JamCheckResult CheckJamArea(const std::string& area) {
  JamCheckResult r;
  std::vector<std::string>& out = r.problems;
  const JamAreaFiles files = FindJamAreaFiles(area);
  for (const JamAreaFile& f : files.files)
    if (f.lookup == NameLookup::Ambiguous)
      out.push_back("exists as both " + f.path + " and " + f.other);
  if (!files.Exists(JamFile::Header)) {
    out.push_back("no ." + std::string(JamExtension(JamFile::Header)) + " file");
    return r;
  }
  const std::optional<std::string> jhrRead = ReadWhole(files[JamFile::Header].path);
  if (!jhrRead) {
    out.push_back(files[JamFile::Header].path + ": cannot be read");
    return r;
  }
  const std::string& jhr = *jhrRead;
  if (jhr.size() < JamFixedHeaderSize) {
    out.push_back(".jhr: " + std::to_string(jhr.size()) +
                  " bytes, shorter than its fixed header (1024)");
    return r;
  }
  const JamFixedHeader fixed = DecodeJamFixedHeader(U(jhr, 0));
  if (!HasJamSignature(fixed.signature.data()))
    out.push_back(".jhr: the fixed header has no JAM signature");
  const bool messagesThere = jhr.size() > JamFixedHeaderSize;

  std::string jdx, jdt;
  bool haveText = false;
  for (JamFile which : {JamFile::Index, JamFile::Text}) {
    std::string& into = which == JamFile::Index ? jdx : jdt;
    const std::string ext = JamExtension(which);
    if (!files.Exists(which)) {
      if (messagesThere && files[which].lookup == NameLookup::Missing)
        out.push_back("no ." + ext + " file, though the .jhr holds headers");
      continue;
    }
    std::optional<std::string> bytes = ReadWhole(files[which].path);
    if (!bytes) {
      out.push_back(files[which].path + ": cannot be read");
      continue;
    }
    into = std::move(*bytes);
    if (which == JamFile::Text) haveText = true;
  }
  if (jdx.size() % JamIndexRecordSize != 0)
    out.push_back(".jdx: " + std::to_string(jdx.size()) +
                  " bytes, not a whole number of 8-byte records");

  std::unordered_set<std::uint32_t> seen;
  const std::size_t records = jdx.size() / JamIndexRecordSize;
  for (std::size_t i = 0; i < records; ++i) {
    const JamIndexRecord rec = DecodeJamIndexRecord(U(jdx, i * JamIndexRecordSize));
    if (rec.hdrOffset == JamNoHeader) continue;
    const std::string where = Record(i) + " (header at " + std::to_string(rec.hdrOffset) + ")";
    if (rec.hdrOffset < JamFixedHeaderSize) {
      out.push_back(where + ": inside the fixed header");
      continue;
    }
    if (rec.hdrOffset > jhr.size() || jhr.size() - rec.hdrOffset < JamMsgHeaderSize) {
      out.push_back(where + ": not whole inside the .jhr (" + std::to_string(jhr.size()) +
                    " bytes)");
      continue;
    }
    if (!seen.insert(rec.hdrOffset).second) {
      out.push_back(where + ": another record points at the same header");
      continue;
    }
    const JamMsgHeader h = DecodeJamMsgHeader(U(jhr, rec.hdrOffset));
    if (!HasJamSignature(h.signature.data())) {
      out.push_back(where + ": no JAM signature");
      continue;
    }
    CheckSubfields(jhr, rec.hdrOffset + JamMsgHeaderSize, h.subfieldLen, where, out);
    if (haveText && static_cast<std::uint64_t>(h.txtOffset) + h.txtLen > jdt.size())
      out.push_back(where + ": text at " + std::to_string(h.txtOffset) + ", " +
                    std::to_string(h.txtLen) + " bytes, reaches past the end of the .jdt (" +
                    std::to_string(jdt.size()) + " bytes)");
    const std::uint64_t number = static_cast<std::uint64_t>(fixed.baseMsgNum) + i;
    if (h.messageNumber != number)
      out.push_back(where + ": MessageNumber " + std::to_string(h.messageNumber) +
                    ", its index place makes it " + std::to_string(number));
    if ((h.attribute & JamAttrDeleted) == 0) ++r.live;
  }
  if (fixed.activeMsgs != r.live)
    r.notes.push_back("ActiveMsgs says " + std::to_string(fixed.activeMsgs) + ", " +
                      std::to_string(r.live) + " live messages found");
  return r;
}
