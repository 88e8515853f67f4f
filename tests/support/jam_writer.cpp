#include "support/jam_writer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "support/memory_files.h"

namespace {

unsigned char* U(std::string& s, std::size_t at) {
  return reinterpret_cast<unsigned char*>(s.data() + at);
}

}  // namespace

JamAreaWriter::JamAreaWriter(std::uint32_t baseMsgNum) {
  fixed.baseMsgNum = baseMsgNum;
  fixed.dateCreated = 1700000000u;
  fixed.passwordCrc = JamNoCrc;
  jhr.assign(JamFixedHeaderSize, '\0');
}

std::string JamAreaWriter::EncodeHeader(const JamTestMessage& m, std::uint32_t number,
                                        std::uint32_t txtOffset) {
  std::string subfields;
  for (const auto& [id, data] : m.before) AppendJamSubfield(subfields, id, data);
  if (m.from) AppendJamSubfield(subfields, JamSenderName, *m.from);
  if (m.to) AppendJamSubfield(subfields, JamReceiverName, *m.to);
  if (m.subject) AppendJamSubfield(subfields, JamSubject, *m.subject);
  for (const auto& [id, data] : m.after) AppendJamSubfield(subfields, id, data);
  JamMsgHeader h;
  h.subfieldLen = static_cast<std::uint32_t>(subfields.size());
  h.msgIdCrc = JamNoCrc;
  h.replyCrc = JamNoCrc;
  h.passwordCrc = JamNoCrc;
  h.dateWritten = m.dateWritten;
  h.dateProcessed = m.dateWritten;
  h.messageNumber = number;
  h.attribute = m.attribute;
  h.txtOffset = txtOffset;
  h.txtLen = static_cast<std::uint32_t>(m.text.size());
  std::string out(JamMsgHeaderSize, '\0');
  EncodeJamMsgHeader(h, U(out, 0));
  return out + subfields;
}

std::size_t JamAreaWriter::Add(const JamTestMessage& m) {
  const std::size_t i = Records();
  const auto txt = static_cast<std::uint32_t>(jdt.size());
  jdt += m.text;
  const auto at = static_cast<std::uint32_t>(jhr.size());
  jhr += EncodeHeader(m, fixed.baseMsgNum + static_cast<std::uint32_t>(i), txt);
  std::string record(JamIndexRecordSize, '\0');
  EncodeJamIndexRecord({JamCrc(m.to.value_or("")), at}, U(record, 0));
  jdx += record;
  if ((m.attribute & JamAttrDeleted) == 0) ++fixed.activeMsgs;
  return i;
}

std::uint32_t JamAreaWriter::HdrOffset(std::size_t i) const {
  return JamGet32(reinterpret_cast<const unsigned char*>(jdx.data()) + i * JamIndexRecordSize + 4);
}

void JamAreaWriter::SetHdrOffset(std::size_t i, std::uint32_t offset) {
  JamPut32(U(jdx, i * JamIndexRecordSize + 4), offset);
}

void JamAreaWriter::RemoveRecord(std::size_t i) {
  JamPut32(U(jdx, i * JamIndexRecordSize), JamNoCrc);
  SetHdrOffset(i, JamNoHeader);
}

void JamAreaWriter::RewriteInPlace(std::size_t i, const JamTestMessage& m) {
  const std::uint32_t at = HdrOffset(i);
  const JamMsgHeader old = DecodeJamMsgHeader(U(jhr, at));
  const std::string bytes = EncodeHeader(m, old.messageNumber, old.txtOffset);
  if (bytes.size() > JamMsgHeaderSize + old.subfieldLen)
    throw std::logic_error("a header rewritten in place must not grow");
  jhr.replace(at, bytes.size(), bytes);
}

void JamAreaWriter::MoveToEnd(std::size_t i, const JamTestMessage& m) {
  const std::uint32_t at = HdrOffset(i);
  const JamMsgHeader old = DecodeJamMsgHeader(U(jhr, at));
  const auto to = static_cast<std::uint32_t>(jhr.size());
  jhr += EncodeHeader(m, old.messageNumber, old.txtOffset);
  SetHdrOffset(i, to);
}

void JamAreaWriter::AppendStale(const std::string& bytes) {
  jhr += bytes;
}

void JamAreaWriter::SetSubfieldLen(std::size_t i, std::uint32_t length) {
  JamPut32(U(jhr, HdrOffset(i) + JamSubfieldLenOfs), length);
}

std::string JamAreaWriter::Jhr(bool keepFixedBytes) const {
  std::string out = jhr;
  if (!keepFixedBytes && out.size() >= JamFixedHeaderSize) EncodeJamFixedHeader(fixed, U(out, 0));
  return out;
}

std::vector<std::pair<std::string, std::string>> JamAreaWriter::Files(const std::string& area,
                                                                      const Layout& layout) const {
  std::vector<std::pair<std::string, std::string>> out;
  const std::pair<const char*, std::string> all[] = {
      {"jhr", Jhr(layout.keepFixedBytes)}, {"jdt", jdt}, {"jdx", jdx}, {"jlr", jlr}};
  for (const auto& [ext, bytes] : all) {
    if (std::find(layout.skip.begin(), layout.skip.end(), ext) != layout.skip.end()) continue;
    std::string name = ext;
    if (layout.upperCase)
      std::transform(name.begin(), name.end(), name.begin(),
                     [](char c) { return static_cast<char>(c - 'a' + 'A'); });
    out.emplace_back(area + "." + name, bytes);
  }
  return out;
}

void JamAreaWriter::WriteTo(const std::string& area, const Layout& layout) const {
  for (const auto& [path, bytes] : Files(area, layout)) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
  }
}

void JamAreaWriter::WriteTo(MemoryFiles& files, const std::string& area,
                            const Layout& layout) const {
  for (const auto& [path, bytes] : Files(area, layout)) files.PutFile(path, bytes);
}

void WriteStatsAndLocalAreas(const std::string& dir, std::uint32_t baseMsgNum,
                             const std::string& localFrom) {
  JamAreaWriter stats(baseMsgNum);
  for (const char* from : {"Ann", "Bob", "Ann"}) {
    JamTestMessage m;
    m.from = from;
    stats.Add(m);
  }
  JamTestMessage gone;
  gone.from = "Gone";
  gone.attribute |= JamAttrDeleted;
  stats.Add(gone);
  stats.WriteTo(dir + "/fidonet.stats");
  JamAreaWriter local;
  JamTestMessage m;
  m.from = localFrom;
  local.Add(m);
  local.WriteTo(dir + "/local");
}
