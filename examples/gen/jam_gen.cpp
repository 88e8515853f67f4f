/*
 * Builds made-up echomail areas out of one stream of pseudo-random numbers. WriteJamAreas seeds a
 * single Rng and lends it to WriteArea for each area in turn, so an area goes on from the draws of
 * the one before. Header, text and index record of a message are appended in step through Out,
 * whose running sizes give the offsets that tie the files together. The count of live messages is
 * known only after the loop, so the fixed header is overwritten once the files are closed.
 */
#include "gen/jam_gen.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/jam/jam_records.h"

namespace {

// A small generator of its own, so the areas do not change with the
// standard library's distributions.
struct Rng {
  std::uint64_t state;
  // Takes the upper 31 bits of the state, because the low bits of such a generator repeat after
  // short cycles.
  std::uint32_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
  std::uint32_t Below(std::uint32_t n) { return n == 0 ? 0 : Next() % n; }
};

const char* const First[] = {"John", "Mary", "Peter", "Ann",  "Bob",  "Kees", "Jan",  "Lars",
                             "Olga", "Dirk", "Sven",  "Ines", "Marc", "Lisa", "Paul", "Rita"};
const char* const Last[] = {"Smith", "de Vries", "Jansen", "Miller", "Berg",     "Novak",
                            "Rossi", "Schmidt",  "Dubois", "Larsen", "Kowalski", "Moreau"};
const char* const Words[] = {"modem",  "BBS",     "tosser", "nodelist", "echomail", "FidoNet",
                             "Linux",  "DOS",     "point",  "hub",      "zone",     "netmail",
                             "uplink", "areafix", "packer", "mailer",   "binkp",    "JAM"};

// The first name changes with each i, the last name every 16, and a number joins from 192 on, so
// distinct i give distinct names. 17 gives "MARY DE VRIES", in capitals since 17 % 7 is 3; 200
// gives "Olga Smith 1".
std::string WriterName(std::uint32_t i) {
  std::string name = std::string(First[i % 16]) + " " + Last[(i / 16) % 12];
  if (i >= 16 * 12) name += " " + std::to_string(i / (16 * 12));
  if (i % 7 == 3) {
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

// Spells i in base 18 with words as digits, lowest first, and the rest as a number, so no two i
// share a subject. 25 divides by 5 and has the digits 7, 1 and 0: "Re: DOS BBS modem 0".
std::string SubjectText(std::uint32_t i) {
  std::string s = i % 5 == 0 ? "Re: " : "";
  std::uint32_t v = i;
  for (int w = 0; w < 3; ++w) {
    s += Words[v % 18];
    s += ' ';
    v /= 18;
  }
  s += std::to_string(v);
  return s;
}

class Out {
 public:
  explicit Out(std::string path) : path_(std::move(path)) {
    f_ = std::fopen(path_.c_str(), "wb");
    if (f_ == nullptr) error_ = path_ + ": " + std::strerror(errno);
  }
  ~Out() {
    if (f_ != nullptr) std::fclose(f_);
  }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  std::uint64_t Size() const { return size_; }
  void Put(const void* p, std::size_t n) {
    buf_.append(static_cast<const char*>(p), n);
    // Counts the bytes handed over, buffered ones too, so Size() is the file offset where the next
    // byte will land.
    size_ += n;
    if (buf_.size() >= (8u << 20)) Flush();
  }
  void Put(const std::string& s) { Put(s.data(), s.size()); }
  bool Close() {
    Flush();
    if (f_ != nullptr && std::fclose(f_) != 0 && error_.empty())
      error_ = path_ + ": " + std::strerror(errno);
    f_ = nullptr;
    return Ok();
  }

 private:
  // Keeps the first error and empties the buffer even after a failed write, so the buffer does not
  // grow and Close reports the failure.
  void Flush() {
    if (f_ != nullptr && !buf_.empty() &&
        std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size() && error_.empty())
      error_ = path_ + ": " + std::strerror(errno);
    buf_.clear();
  }
  std::string path_;
  std::FILE* f_ = nullptr;
  std::string buf_;
  std::string error_;
  std::uint64_t size_ = 0;
};

bool WriteArea(const std::string& base, const JamGenOptions& o, Rng& rng, std::string& error) {
  Out jhr(base + ".jhr"), jdt(base + ".jdt"), jdx(base + ".jdx"), jlr(base + ".jlr");
  for (Out* f : {&jhr, &jdt, &jdx, &jlr})
    if (!f->Ok()) {
      error = f->Error();
      return false;
    }
  JamFixedHeader fixed;
  fixed.dateCreated = 1704067200u;
  fixed.passwordCrc = JamNoCrc;
  fixed.baseMsgNum = 1;
  std::vector<unsigned char> fixedBytes(JamFixedHeaderSize);
  EncodeJamFixedHeader(fixed, fixedBytes.data());  // rewritten with ActiveMsgs at the end
  jhr.Put(fixedBytes.data(), fixedBytes.size());
  const std::string text(o.textBytes, 'x');
  std::string subfields;
  unsigned char header[JamMsgHeaderSize];
  unsigned char record[JamIndexRecordSize];
  std::uint32_t active = 0;
  for (std::uint64_t i = 0; i < o.messages; ++i) {
    // The order of the draws in this loop is part of the output: moving, adding or dropping one
    // changes everything generated after it.
    const std::uint32_t node = rng.Below(999) + 1;
    const std::string from = WriterName(rng.Below(o.writers));
    const std::string to = rng.Below(4) == 0 ? WriterName(rng.Below(o.writers)) : "All";
    const std::string subject = SubjectText(rng.Below(o.subjects));
    const std::string address = "2:280/" + std::to_string(node);
    char msgid[40];
    std::snprintf(msgid, sizeof msgid, "%s %08x", address.c_str(), rng.Next());
    subfields.clear();
    AppendJamSubfield(subfields, JamOAddress, address);
    AppendJamSubfield(subfields, JamSenderName, from);
    AppendJamSubfield(subfields, JamReceiverName, to);
    AppendJamSubfield(subfields, JamSubject, subject);
    AppendJamSubfield(subfields, JamMsgId, msgid);
    AppendJamSubfield(subfields, JamPid, "GoldED+ 1.1.5");
    JamMsgHeader h;
    h.subfieldLen = static_cast<std::uint32_t>(subfields.size());
    h.msgIdCrc = JamCrc(msgid);
    h.replyCrc = JamNoCrc;
    h.passwordCrc = JamNoCrc;
    h.dateWritten = 1704067200u + rng.Below(2 * 365 * 86400);
    h.dateProcessed = h.dateWritten;
    h.messageNumber = fixed.baseMsgNum + static_cast<std::uint32_t>(i);
    h.attribute = JamAttrLocal | JamAttrTypeEcho;
    // Below(1000) < 5 holds for 0 to 4, five in a thousand. The second draw is taken only when the
    // message is not deleted, so a message is never both, and the rates also affect how many
    // numbers are drawn.
    const bool deleted = rng.Below(1000) < o.deletedPerMille;
    const bool removed = !deleted && rng.Below(1000) < o.removedPerMille;
    if (deleted) h.attribute |= JamAttrDeleted;
    // Read before the text is appended, as the header's offset is before the header, or they would
    // point past this message.
    h.txtOffset = static_cast<std::uint32_t>(jdt.Size());
    h.txtLen = static_cast<std::uint32_t>(text.size());
    const auto at = static_cast<std::uint32_t>(jhr.Size());
    EncodeJamMsgHeader(h, header);
    jhr.Put(header, sizeof header);
    jhr.Put(subfields);
    jdt.Put(text);
    // A removed message keeps its index slot, so slot i still belongs to message number i + 1; its
    // header and text are written, but no index record leads to them.
    EncodeJamIndexRecord(
        removed ? JamIndexRecord{JamNoCrc, JamNoHeader} : JamIndexRecord{JamCrc(to), at}, record);
    jdx.Put(record, sizeof record);
    if (!deleted && !removed) ++active;
  }
  // Nothing was put into jlr, so it ends as an empty file. jhr must be closed before it is
  // reopened below, or its buffered start could overwrite the new fixed header.
  for (Out* f : {&jhr, &jdt, &jdx, &jlr})
    if (!f->Close()) {
      error = f->Error();
      return false;
    }
  // ActiveMsgs as a tosser keeps it.
  fixed.activeMsgs = active;
  EncodeJamFixedHeader(fixed, fixedBytes.data());
  // Mode r+b overwrites in place; wb would empty the file first.
  std::FILE* f = std::fopen((base + ".jhr").c_str(), "r+b");
  if (f == nullptr ||
      std::fwrite(fixedBytes.data(), 1, fixedBytes.size(), f) != fixedBytes.size() ||
      std::fclose(f) != 0) {
    error = base + ".jhr: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

std::string JamGenAreaName(const std::string& name, std::uint32_t i, std::uint32_t areas) {
  if (areas <= 1) return name;
  char number[16];
  std::snprintf(number, sizeof number, "-%03u", i + 1);
  return name + number;
}

bool WriteJamAreas(const std::string& dir, const std::string& name, const JamGenOptions& options,
                   std::string& error) {
  // The multiplier is odd, so different seeds give different starting states. The number of areas
  // affects only the names, so asking for more leaves the contents of the earlier ones unchanged.
  Rng rng{options.seed * 0x9E3779B97F4A7C15ULL + 1};
  for (std::uint32_t i = 0; i < options.areas; ++i)
    if (!WriteArea(dir + JamGenAreaName(name, i, options.areas), options, rng, error)) return false;
  return true;
}
