/*
 * Converts the records of a JAM area between raw bytes and structs, one field at a time through
 * the JamGet and JamPut helpers, so neither the host's byte order nor struct padding reaches the
 * bytes. Each Decode and its Encode read and write the same offsets, so a change to one needs the
 * same change in the other. Subfields are appended to a growing string on the way out and stepped
 * through by a cursor on the way in; both forms of FindJamSubfield rest on that walk.
 */
#include "base/jam/jam_records.h"

#include <cstring>

namespace {

// Field offsets of the fixed header.
constexpr std::size_t FixedDateCreatedOfs = 4;
constexpr std::size_t FixedModCounterOfs = 8;
constexpr std::size_t FixedActiveMsgsOfs = 12;
constexpr std::size_t FixedPasswordCrcOfs = 16;
constexpr std::size_t FixedBaseMsgNumOfs = 20;
// The reserved bytes fill the rest of the record: 24 + 1000 = 1024, JamFixedHeaderSize.
constexpr std::size_t FixedReservedOfs = 24;

// The table of the reflected polynomial, made once at compile time.
struct CrcTable {
  std::uint32_t entry[256];
  constexpr CrcTable() : entry{} {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // The low bit is shifted out, and the polynomial is folded in when that bit was 1. Entry 128
      // reaches 1 after seven shifts, so the eighth makes it 0xEDB88320.
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entry[i] = c;
    }
  }
};
constexpr CrcTable Crc{};

}  // namespace

void JamPut16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// Lowest byte first: 0x12345678 is stored as 78 56 34 12.
void JamPut32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  p[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
  p[3] = static_cast<unsigned char>(v >> 24);
}

JamFixedHeader DecodeJamFixedHeader(const unsigned char* bytes) {
  JamFixedHeader h;
  std::memcpy(h.signature.data(), bytes, h.signature.size());
  h.dateCreated = JamGet32(bytes + FixedDateCreatedOfs);
  h.modCounter = JamGet32(bytes + FixedModCounterOfs);
  h.activeMsgs = JamGet32(bytes + FixedActiveMsgsOfs);
  h.passwordCrc = JamGet32(bytes + FixedPasswordCrcOfs);
  h.baseMsgNum = JamGet32(bytes + FixedBaseMsgNumOfs);
  std::memcpy(h.reserved.data(), bytes + FixedReservedOfs, h.reserved.size());
  return h;
}

// The fields cover all 1024 bytes, so decoding and encoding again gives back the same record, a
// wrong signature included.
void EncodeJamFixedHeader(const JamFixedHeader& h, unsigned char* bytes) {
  std::memcpy(bytes, h.signature.data(), h.signature.size());
  JamPut32(bytes + FixedDateCreatedOfs, h.dateCreated);
  JamPut32(bytes + FixedModCounterOfs, h.modCounter);
  JamPut32(bytes + FixedActiveMsgsOfs, h.activeMsgs);
  JamPut32(bytes + FixedPasswordCrcOfs, h.passwordCrc);
  JamPut32(bytes + FixedBaseMsgNumOfs, h.baseMsgNum);
  std::memcpy(bytes + FixedReservedOfs, h.reserved.data(), h.reserved.size());
}

// Two 16-bit and seventeen 32-bit fields follow the signature without gaps: 4 + 4 + 68 = 76,
// JamMsgHeaderSize.
JamMsgHeader DecodeJamMsgHeader(const unsigned char* b) {
  JamMsgHeader h;
  std::memcpy(h.signature.data(), b, h.signature.size());
  h.revision = JamGet16(b + 4);
  h.reservedWord = JamGet16(b + 6);
  h.subfieldLen = JamGet32(b + JamSubfieldLenOfs);
  h.timesRead = JamGet32(b + 12);
  h.msgIdCrc = JamGet32(b + 16);
  h.replyCrc = JamGet32(b + 20);
  h.replyTo = JamGet32(b + 24);
  h.reply1st = JamGet32(b + 28);
  h.replyNext = JamGet32(b + 32);
  h.dateWritten = JamGet32(b + JamDateWrittenOfs);
  h.dateReceived = JamGet32(b + 40);
  h.dateProcessed = JamGet32(b + 44);
  h.messageNumber = JamGet32(b + JamMessageNumberOfs);
  h.attribute = JamGet32(b + JamAttributeOfs);
  h.attribute2 = JamGet32(b + 56);
  h.txtOffset = JamGet32(b + JamTxtOffsetOfs);
  h.txtLen = JamGet32(b + JamTxtLenOfs);
  h.passwordCrc = JamGet32(b + 68);
  h.cost = JamGet32(b + 72);
  return h;
}

void EncodeJamMsgHeader(const JamMsgHeader& h, unsigned char* b) {
  std::memcpy(b, h.signature.data(), h.signature.size());
  JamPut16(b + 4, h.revision);
  JamPut16(b + 6, h.reservedWord);
  JamPut32(b + JamSubfieldLenOfs, h.subfieldLen);
  JamPut32(b + 12, h.timesRead);
  JamPut32(b + 16, h.msgIdCrc);
  JamPut32(b + 20, h.replyCrc);
  JamPut32(b + 24, h.replyTo);
  JamPut32(b + 28, h.reply1st);
  JamPut32(b + 32, h.replyNext);
  JamPut32(b + JamDateWrittenOfs, h.dateWritten);
  JamPut32(b + 40, h.dateReceived);
  JamPut32(b + 44, h.dateProcessed);
  JamPut32(b + JamMessageNumberOfs, h.messageNumber);
  JamPut32(b + JamAttributeOfs, h.attribute);
  JamPut32(b + 56, h.attribute2);
  JamPut32(b + JamTxtOffsetOfs, h.txtOffset);
  JamPut32(b + JamTxtLenOfs, h.txtLen);
  JamPut32(b + 68, h.passwordCrc);
  JamPut32(b + 72, h.cost);
}

// A removed message's JamNoHeader comes through as an ordinary hdrOffset, so callers compare with
// it before seeking there.
JamIndexRecord DecodeJamIndexRecord(const unsigned char* bytes) {
  return JamIndexRecord{JamGet32(bytes), JamGet32(bytes + 4)};
}

void EncodeJamIndexRecord(const JamIndexRecord& record, unsigned char* bytes) {
  JamPut32(bytes, record.toCrc);
  JamPut32(bytes + 4, record.hdrOffset);
}

// A three-byte name under id 2 adds 11 bytes: 02 00, 00 00, 03 00 00 00, then the name. data must
// not view into out, since appending the head can move out's storage.
void AppendJamSubfield(std::string& out, std::uint16_t loId, std::string_view data,
                       std::uint16_t hiId) {
  unsigned char head[JamSubfieldHeadSize];
  JamPut16(head, loId);
  JamPut16(head + 2, hiId);
  JamPut32(head + 4, static_cast<std::uint32_t>(data.size()));
  out.append(reinterpret_cast<const char*>(head), sizeof head);
  out.append(data);
}

bool JamSubfieldWalk::Next(JamSubfield& field) {
  // at_ never passes the end, so this subtraction cannot wrap.
  if (bytes_.size() - at_ < JamSubfieldHeadSize) return false;
  const auto* head = reinterpret_cast<const unsigned char*>(bytes_.data() + at_);
  const std::uint32_t datLen = JamGet32(head + 4);
  const std::size_t room = bytes_.size() - at_ - JamSubfieldHeadSize;
  // Comparing with the room left avoids a sum that a huge datLen could overflow. With 20 bytes and
  // a datLen of 5, room is 12 and at_ moves to 13; the 7 bytes left hold no head, so the next call
  // ends the walk.
  if (datLen > room) {
    // Without a usable length the next head cannot be found, so later calls must return false too.
    at_ = bytes_.size();
    return false;
  }
  field.loId = JamGet16(head);
  field.hiId = JamGet16(head + 2);
  // A view into the walked bytes, valid only as long as they are.
  field.data = bytes_.substr(at_ + JamSubfieldHeadSize, datLen);
  at_ += JamSubfieldHeadSize + datLen;
  return true;
}

bool FindJamSubfield(std::string_view bytes, std::uint16_t loId, std::string_view& data) {
  JamSubfieldWalk walk(bytes);
  JamSubfield field;
  while (walk.Next(field)) {
    if (field.loId == loId) {
      data = field.data;
      return true;
    }
  }
  // Cleared so that a value the caller had there before is not taken for a match.
  data = {};
  return false;
}

std::string_view FindJamSubfield(std::string_view bytes, std::uint16_t loId) {
  std::string_view data;
  (void)FindJamSubfield(bytes, loId, data);
  return data;
}

std::uint32_t JamCrc(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // Only A to Z are folded, whatever the locale; bytes above 127 count as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
    crc = Crc.entry[(crc ^ c) & 0xFF] ^ (crc >> 8);
  }
  // Empty text leaves the start value, 0xFFFFFFFF, which equals JamNoCrc.
  return crc;
}
