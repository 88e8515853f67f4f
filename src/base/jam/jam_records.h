// The records of a JAM area, encoded field by field: the fixed header at the
// start of .jhr, the message headers and their subfields, the .jdx index
// records, and the CRC the format keys names and MSGIDs by. Pure codecs:
// bytes in, fields out, no file touched. All numbers little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t JamFixedHeaderSize = 1024;
inline constexpr std::size_t JamMsgHeaderSize = 76;
inline constexpr std::size_t JamIndexRecordSize = 8;
inline constexpr std::size_t JamSubfieldHeadSize = 8;
inline constexpr std::size_t JamFixedReservedSize = 1000;

// "JAM\0", at the start of the fixed header and of every message header.
inline constexpr std::array<unsigned char, 4> JamSignature{'J', 'A', 'M', 0};

inline constexpr std::uint16_t JamRevision = 1;

// Subfield ids (LoID; HiID is 0 for every id the program writes or reads).
inline constexpr std::uint16_t JamOAddress = 0;
inline constexpr std::uint16_t JamDAddress = 1;
inline constexpr std::uint16_t JamSenderName = 2;
inline constexpr std::uint16_t JamReceiverName = 3;
inline constexpr std::uint16_t JamMsgId = 4;
inline constexpr std::uint16_t JamReplyId = 5;
inline constexpr std::uint16_t JamSubject = 6;
inline constexpr std::uint16_t JamPid = 7;

// Attribute bits.
inline constexpr std::uint32_t JamAttrLocal = 0x00000001;
inline constexpr std::uint32_t JamAttrTypeEcho = 0x01000000;
inline constexpr std::uint32_t JamAttrDeleted = 0x80000000;

// An index record whose header is gone: the message was removed.
inline constexpr std::uint32_t JamNoHeader = 0xFFFFFFFF;
// What a writer puts where a CRC has no text to be taken of.
inline constexpr std::uint32_t JamNoCrc = 0xFFFFFFFF;

// Offsets in a message header that readers take one field from.
inline constexpr std::size_t JamSubfieldLenOfs = 8;
inline constexpr std::size_t JamDateWrittenOfs = 36;
inline constexpr std::size_t JamMessageNumberOfs = 48;
inline constexpr std::size_t JamAttributeOfs = 52;
inline constexpr std::size_t JamTxtOffsetOfs = 60;
inline constexpr std::size_t JamTxtLenOfs = 64;

struct JamFixedHeader {
  std::array<unsigned char, 4> signature = JamSignature;
  std::uint32_t dateCreated = 0;
  std::uint32_t modCounter = 0;
  std::uint32_t activeMsgs = 0;
  std::uint32_t passwordCrc = 0;
  std::uint32_t baseMsgNum = 1;
  // Kept as found: other writers may use them.
  std::array<unsigned char, JamFixedReservedSize> reserved{};
};

struct JamMsgHeader {
  std::array<unsigned char, 4> signature = JamSignature;
  std::uint16_t revision = JamRevision;
  std::uint16_t reservedWord = 0;
  std::uint32_t subfieldLen = 0;
  std::uint32_t timesRead = 0;
  std::uint32_t msgIdCrc = 0;
  std::uint32_t replyCrc = 0;
  std::uint32_t replyTo = 0;
  std::uint32_t reply1st = 0;
  std::uint32_t replyNext = 0;
  std::uint32_t dateWritten = 0;
  std::uint32_t dateReceived = 0;
  std::uint32_t dateProcessed = 0;
  std::uint32_t messageNumber = 0;
  std::uint32_t attribute = 0;
  std::uint32_t attribute2 = 0;
  std::uint32_t txtOffset = 0;
  std::uint32_t txtLen = 0;
  std::uint32_t passwordCrc = 0;
  std::uint32_t cost = 0;
};

struct JamIndexRecord {
  std::uint32_t toCrc = 0;
  std::uint32_t hdrOffset = 0;
};

// The little-endian numbers every record is made of.
inline std::uint16_t JamGet16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t JamGet32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void JamPut16(unsigned char* p, std::uint16_t v);
void JamPut32(unsigned char* p, std::uint32_t v);

inline bool HasJamSignature(const unsigned char* p) {
  return p[0] == 'J' && p[1] == 'A' && p[2] == 'M' && p[3] == 0;
}

// bytes holds at least the record's size; Decode reads that many, Encode
// writes that many. Decode takes any bytes: checking the signature is the
// caller's (HasJamSignature), since damage is judged differently by the
// reader, the poster and the checker.
JamFixedHeader DecodeJamFixedHeader(const unsigned char* bytes);
void EncodeJamFixedHeader(const JamFixedHeader& header, unsigned char* bytes);
JamMsgHeader DecodeJamMsgHeader(const unsigned char* bytes);
void EncodeJamMsgHeader(const JamMsgHeader& header, unsigned char* bytes);
JamIndexRecord DecodeJamIndexRecord(const unsigned char* bytes);
void EncodeJamIndexRecord(const JamIndexRecord& record, unsigned char* bytes);

// One subfield {LoID, HiID, DatLen, data} appended to out (data as it is,
// no terminator). A header's SubfieldLen is the sum of the sizes appended.
void AppendJamSubfield(std::string& out, std::uint16_t loId, std::string_view data,
                       std::uint16_t hiId = 0);
inline std::size_t JamSubfieldSize(std::string_view data) {
  return JamSubfieldHeadSize + data.size();
}

// A walk over the subfields behind a header. bytes are what is there of
// them: the header's SubfieldLen bytes, or fewer where the file ends
// sooner (the caller passes min(SubfieldLen, bytes in the file)). A
// subfield is read while its 8-byte head fits; one whose DatLen reaches
// past the end ends the walk there, as does the end itself.
struct JamSubfield {
  std::uint16_t loId = 0;
  std::uint16_t hiId = 0;
  std::string_view data;
};
class JamSubfieldWalk {
 public:
  explicit JamSubfieldWalk(std::string_view bytes) : bytes_(bytes) {}
  // The next whole subfield, or false at the end of those that can be read.
  bool Next(JamSubfield& field);

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The data of the first subfield with LoID loId in bytes, as the walk reads
// them: empty when there is none. HiID is not looked at: it is reserved and
// 0 in every writer, and readers of the format take the id from LoID alone.
std::string_view FindJamSubfield(std::string_view bytes, std::uint16_t loId);
// The same, telling an absent subfield from an empty one.
bool FindJamSubfield(std::string_view bytes, std::uint16_t loId, std::string_view& data);

// The format's CRC-32 (polynomial 0xEDB88320, start 0xFFFFFFFF, A to Z
// taken as lower case, no final inversion): of the receiver name for the
// index, of the MSGID for the header.
std::uint32_t JamCrc(std::string_view text);
