// The records of the five base files, encoded field by field
// (little-endian, counted texts of a length byte and capacity bytes).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "control/kinds.h"

inline constexpr int MsgInfoSize = 406;
inline constexpr int MsgIdxSize = 3;
inline constexpr int MsgHdrSize = 187;
inline constexpr int MsgToIdxSize = 36;
inline constexpr int MsgTxtSize = 256;
inline constexpr int BoardCount = 200;  // boards 1 to 200, each with a counter in MsgInfo.Bbs
// A control file lists as many boards as the base has; lines past them
// are not read.
inline constexpr int BoardListCapacity = BoardCount;

// The capacities of the counted texts.
inline constexpr int PostTimeCapacity = 5;  // "HH:MM"
inline constexpr int PostDateCapacity = 8;  // "MM-DD-YY"
inline constexpr int NameCapacity = 35;     // whoTo, whoFrom and MsgToIdx.Bbs's name
inline constexpr int SubjectCapacity = 72;
inline constexpr int TextBlockCapacity = MsgTxtSize - 1;

struct MsgInfoRec {
  std::uint16_t lowMsg = 0;
  std::uint16_t highMsg = 0;
  std::uint16_t totalMsgs = 0;
  std::array<std::uint16_t, BoardCount> activeMsgs{};  // [b - 1] for board b
};

struct MsgIdxRec {
  std::int16_t msgNum = 0;
  std::uint8_t board = 0;
};

struct MsgHdrRec {
  std::int16_t msgNum = 0;
  std::uint16_t prevReply = 0;
  std::uint16_t nextReply = 0;
  std::uint16_t timesRead = 0;
  std::uint16_t startBlock = 0;
  std::uint16_t numBlocks = 0;
  std::uint16_t destNet = 0;
  std::uint16_t destNode = 0;
  std::uint16_t origNet = 0;
  std::uint16_t origNode = 0;
  std::uint8_t destZone = 0;
  std::uint8_t origZone = 0;
  std::uint16_t cost = 0;
  std::uint8_t msgAttr = 0;
  std::uint8_t netAttr = 0;
  std::uint8_t board = 0;
  std::string postTime;  // PostTimeCapacity
  std::string postDate;  // PostDateCapacity
  std::string whoTo;     // NameCapacity
  std::string whoFrom;   // NameCapacity
  std::string subject;   // SubjectCapacity
};

struct MsgToIdxRec {
  std::string name;  // NameCapacity
};

struct MsgTxtRec {
  std::string text;  // TextBlockCapacity
};

inline constexpr std::uint8_t AttrNetmail = 0x04;
inline constexpr std::uint8_t AttrEchoPending = 0x20;
inline constexpr std::uint8_t AttrLocal = 0x40;

// Offsets in a header, for readers and writers of one field: the words
// of the text's first block and block count, and the counted texts.
inline constexpr int HdrStartBlockOfs = 8;
inline constexpr int HdrNumBlocksOfs = 10;
inline constexpr int HdrPostTimeOfs = 27;
inline constexpr int HdrPostDateOfs = 33;
inline constexpr int HdrWhoToOfs = 42;
inline constexpr int HdrWhoFromOfs = 78;
inline constexpr int HdrSubjectOfs = 114;

// Where a header holds the field a kind counts.
struct HdrTextField {
  int offset;
  int capacity;
};
constexpr HdrTextField HdrFieldOf(MsgField field) {
  switch (field) {
    case MsgField::WhoTo:
      return {HdrWhoToOfs, NameCapacity};
    case MsgField::WhoFrom:
      return {HdrWhoFromOfs, NameCapacity};
    case MsgField::Subject:
      return {HdrSubjectOfs, SubjectCapacity};
  }
  return {HdrSubjectOfs, SubjectCapacity};  // not reached: every field is named above
}

// A word of a record at p (little-endian).
inline std::uint16_t RecordWord(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// An index record's message number (above 0: live) and board.
inline std::int16_t IdxMsgNum(const unsigned char* p) {
  return static_cast<std::int16_t>(RecordWord(p));
}
inline std::uint8_t IdxBoard(const unsigned char* p) {
  return p[2];
}

// A counted text at p of the given capacity; a length byte above the
// capacity reads as the capacity.
std::string DecodeCountedText(const unsigned char* p, int capacity);
// Writes the length byte, the text cut to capacity and zeros after it.
void EncodeCountedText(const std::string& s, int capacity, unsigned char* p);

// The day a header's postDate ("MM-DD-YY") names, as DateKey gives it
// (util/calendar.h), or 0 when it names none. Two-digit years 80 to 99 are
// 1980 to 1999 and 00 to 79 are 2000 to 2079, the years the format's
// writers give out.
std::int32_t DecodeHdrPostDate(const unsigned char* header);

void DecodeMsgInfo(const unsigned char* p, MsgInfoRec& r);
void EncodeMsgInfo(const MsgInfoRec& r, unsigned char* p);
void DecodeMsgIdx(const unsigned char* p, MsgIdxRec& r);
void EncodeMsgIdx(const MsgIdxRec& r, unsigned char* p);
void DecodeMsgHdr(const unsigned char* p, MsgHdrRec& r);
void EncodeMsgHdr(const MsgHdrRec& r, unsigned char* p);
void DecodeMsgToIdx(const unsigned char* p, MsgToIdxRec& r);
void EncodeMsgToIdx(const MsgToIdxRec& r, unsigned char* p);
void DecodeMsgTxt(const unsigned char* p, MsgTxtRec& r);
void EncodeMsgTxt(const MsgTxtRec& r, unsigned char* p);
