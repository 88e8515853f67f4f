/*
 * Turns the records of the five base files into structs and back, one fixed byte layout per
 * record. Each Decode and Encode pair uses the same offsets, so a change to one side has to be
 * made to the other as well. Numbers pass through the word helpers, which work byte by byte
 * whatever the host's byte order, and strings through the counted-text pair. No buffer length is
 * checked: the caller hands over a whole record, such as MsgHdrSize bytes for a header.
 */
#include "base/hudson/records.h"

#include <algorithm>
#include <cstring>

#include "util/calendar.h"

namespace {

std::uint16_t GetWord(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Keeps the bit pattern: bytes FF FF are the word 65535 and come out as -1, which ReadLiveSlots
// skips as not live.
std::int16_t GetInteger(const unsigned char* p) {
  return static_cast<std::int16_t>(GetWord(p));
}

void PutWord(std::uint16_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void PutInteger(std::int16_t v, unsigned char* p) {
  PutWord(static_cast<std::uint16_t>(v), p);
}

}  // namespace

std::string DecodeCountedText(const unsigned char* p, int capacity) {
  // Another program may leave a length byte above the field's capacity;
  // reading it as written would run into the next field.
  int len = std::min<int>(p[0], capacity);
  // Built from pointer and length, so a zero byte inside the text does not end it.
  return std::string(reinterpret_cast<const char*>(p + 1), static_cast<std::size_t>(len));
}

void EncodeCountedText(const std::string& s, int capacity, unsigned char* p) {
  std::size_t len = std::min<std::size_t>(s.size(), static_cast<std::size_t>(capacity));
  // The length fits its byte because the largest capacity, TextBlockCapacity, is 255.
  p[0] = static_cast<unsigned char>(len);
  std::memcpy(p + 1, s.data(), len);
  // Callers such as WriteMsgHeader encode into an uninitialised buffer; without the zeros its
  // stray bytes would reach the disk. "AB" at capacity 5 becomes 2, 'A', 'B' and three zeros.
  std::memset(p + 1 + len, 0, static_cast<std::size_t>(capacity) - len);
}

std::int32_t DecodeHdrPostDate(const unsigned char* header) {
  const unsigned char* p = header + HdrPostDateOfs;
  // A length byte above the capacity reads as the capacity, as for every
  // counted text; a shorter date is no date.
  if (p[0] < 8) return 0;
  const unsigned char* t = p + 1;
  int digits[6];
  // i walks the eight characters and d only the digits, so "02-29-24" fills digits with 0, 2, 2,
  // 9, 2, 4.
  for (int i = 0, d = 0; i < 8; ++i) {
    if (i == 2 || i == 5) {
      if (t[i] != '-') return 0;
      continue;
    }
    if (t[i] < '0' || t[i] > '9') return 0;
    digits[d++] = t[i] - '0';
  }
  const int month = digits[0] * 10 + digits[1];
  const int day = digits[2] * 10 + digits[3];
  const int yy = digits[4] * 10 + digits[5];
  const int year = yy >= 80 ? 1900 + yy : 2000 + yy;
  // Digits in the right places can still name no day, as in "13-45-99".
  if (!IsCalendarDate(year, month, day)) return 0;
  return DateKey(Date{year, month, day});
}

void DecodeMsgInfo(const unsigned char* p, MsgInfoRec& r) {
  r.lowMsg = GetWord(p + 0);
  r.highMsg = GetWord(p + 2);
  r.totalMsgs = GetWord(p + 4);
  // Index b is board b + 1: board 200 is read from bytes 404 and 405, the last of the record.
  for (std::size_t b = 0; b < BoardCount; ++b) r.activeMsgs[b] = GetWord(p + 6 + 2 * b);
}

void EncodeMsgInfo(const MsgInfoRec& r, unsigned char* p) {
  PutWord(r.lowMsg, p + 0);
  PutWord(r.highMsg, p + 2);
  PutWord(r.totalMsgs, p + 4);
  for (std::size_t b = 0; b < BoardCount; ++b) PutWord(r.activeMsgs[b], p + 6 + 2 * b);
}

void DecodeMsgIdx(const unsigned char* p, MsgIdxRec& r) {
  r.msgNum = GetInteger(p + 0);
  r.board = p[2];
}

void EncodeMsgIdx(const MsgIdxRec& r, unsigned char* p) {
  PutInteger(r.msgNum, p + 0);
  p[2] = r.board;
}

void DecodeMsgHdr(const unsigned char* p, MsgHdrRec& r) {
  r.msgNum = GetInteger(p + 0);
  r.prevReply = GetWord(p + 2);
  r.nextReply = GetWord(p + 4);
  r.timesRead = GetWord(p + 6);
  r.startBlock = GetWord(p + HdrStartBlockOfs);
  r.numBlocks = GetWord(p + HdrNumBlocksOfs);
  r.destNet = GetWord(p + 12);
  r.destNode = GetWord(p + 14);
  r.origNet = GetWord(p + 16);
  r.origNode = GetWord(p + 18);
  r.destZone = p[20];
  r.origZone = p[21];
  r.cost = GetWord(p + 22);
  r.msgAttr = p[24];
  r.netAttr = p[25];
  r.board = p[26];
  r.postTime = DecodeCountedText(p + HdrPostTimeOfs, PostTimeCapacity);
  r.postDate = DecodeCountedText(p + HdrPostDateOfs, PostDateCapacity);
  r.whoTo = DecodeCountedText(p + HdrWhoToOfs, NameCapacity);
  r.whoFrom = DecodeCountedText(p + HdrWhoFromOfs, NameCapacity);
  r.subject = DecodeCountedText(p + HdrSubjectOfs, SubjectCapacity);
}

// Sets each of the 187 bytes, since a counted text fills capacity + 1: the subject runs from 114
// to 186.
void EncodeMsgHdr(const MsgHdrRec& r, unsigned char* p) {
  PutInteger(r.msgNum, p + 0);
  PutWord(r.prevReply, p + 2);
  PutWord(r.nextReply, p + 4);
  PutWord(r.timesRead, p + 6);
  PutWord(r.startBlock, p + HdrStartBlockOfs);
  PutWord(r.numBlocks, p + HdrNumBlocksOfs);
  PutWord(r.destNet, p + 12);
  PutWord(r.destNode, p + 14);
  PutWord(r.origNet, p + 16);
  PutWord(r.origNode, p + 18);
  p[20] = r.destZone;
  p[21] = r.origZone;
  PutWord(r.cost, p + 22);
  p[24] = r.msgAttr;
  p[25] = r.netAttr;
  p[26] = r.board;
  EncodeCountedText(r.postTime, PostTimeCapacity, p + HdrPostTimeOfs);
  EncodeCountedText(r.postDate, PostDateCapacity, p + HdrPostDateOfs);
  EncodeCountedText(r.whoTo, NameCapacity, p + HdrWhoToOfs);
  EncodeCountedText(r.whoFrom, NameCapacity, p + HdrWhoFromOfs);
  // MessageBase::Store passes the subject uncut, so a longer one is shortened to 72 bytes here.
  EncodeCountedText(r.subject, SubjectCapacity, p + HdrSubjectOfs);
}

void DecodeMsgToIdx(const unsigned char* p, MsgToIdxRec& r) {
  r.name = DecodeCountedText(p, NameCapacity);
}

void EncodeMsgToIdx(const MsgToIdxRec& r, unsigned char* p) {
  EncodeCountedText(r.name, NameCapacity, p);
}

void DecodeMsgTxt(const unsigned char* p, MsgTxtRec& r) {
  r.text = DecodeCountedText(p, TextBlockCapacity);
}

// Text beyond 255 bytes is dropped without notice, so a long message must arrive already split
// into chunks.
void EncodeMsgTxt(const MsgTxtRec& r, unsigned char* p) {
  EncodeCountedText(r.text, TextBlockCapacity, p);
}
