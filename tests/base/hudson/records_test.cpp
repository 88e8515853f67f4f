/*
 * Pins the byte layout of the message base records by encoding values into raw buffers and
 * decoding them again. One sample header feeds both the offset checks and the round trip, so a
 * shifted, swapped or lost field shows up as a wrong byte. The remaining tests mostly lay out
 * bytes by hand: counted texts whose length byte claims too much, and post dates that do or do not
 * name a day. Everything happens in memory, and no test depends on another.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/hudson/records.h"

namespace {

// Puts the word together byte by byte, low byte first, so the result does not depend on the host's
// byte order: C7 CF reads as 0xCFC7. The caller must keep at + 1 inside the buffer.
std::uint16_t WordAt(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// The two bytes of each word differ, so a swapped pair cannot pass unnoticed. whoTo and subject
// fill their capacities of 35 and 72, while whoFrom is short and leaves a tail to check.
MsgHdrRec SampleHeader() {
  MsgHdrRec h;
  h.msgNum = -12345;
  h.prevReply = 0x0102;
  h.nextReply = 0x0304;
  h.timesRead = 0x0506;
  h.startBlock = 0xFFFE;
  h.numBlocks = 0x0708;
  h.destNet = 0x090A;
  h.destNode = 0x0B0C;
  h.origNet = 0x0D0E;
  h.origNode = 0x0F10;
  h.destZone = 0x11;
  h.origZone = 0x12;
  h.cost = 0x1314;
  h.msgAttr = 0x60;
  h.netAttr = 0x15;
  h.board = 200;
  h.postTime = "09:07";
  h.postDate = "03-05-94";
  h.whoTo = std::string(35, 'T');
  h.whoFrom = "Joe";
  h.subject = std::string(72, 'S');
  return h;
}

TEST(Records, HeaderFieldsLieAtTheirOffsetsLittleEndian) {
  std::vector<unsigned char> b(MsgHdrSize);
  EncodeMsgHdr(SampleHeader(), b.data());
  EXPECT_EQ(WordAt(b, 0), 0xCFC7);  // -12345 in two's complement
  EXPECT_EQ(WordAt(b, 2), 0x0102);
  EXPECT_EQ(WordAt(b, 8), 0xFFFE);
  EXPECT_EQ(WordAt(b, 16), 0x0D0E);
  EXPECT_EQ(WordAt(b, 18), 0x0F10);
  EXPECT_EQ(b[20], 0x11);
  EXPECT_EQ(b[21], 0x12);
  EXPECT_EQ(WordAt(b, 22), 0x1314);
  EXPECT_EQ(b[24], 0x60);
  EXPECT_EQ(b[25], 0x15);
  EXPECT_EQ(b[26], 200);
  // The length byte stands in a literal of its own because a hex escape takes in every hex digit
  // that follows: joined to the text, \x05 would swallow the 09 as well.
  EXPECT_EQ(std::string(b.begin() + 27, b.begin() + 33),
            "\x05"
            "09:07");
  EXPECT_EQ(std::string(b.begin() + 33, b.begin() + 42),
            "\x08"
            "03-05-94");
  // A text field takes its length byte plus its capacity: 42 + 1 + 35 = 78, where whoFrom begins,
  // and 78 + 36 = 114, where the subject begins.
  EXPECT_EQ(b[42], 35);
  EXPECT_EQ(b[78], 3);
  EXPECT_EQ(std::string(b.begin() + 79, b.begin() + 82), "Joe");
  // "Joe" ends at byte 81, and the 35 - 3 = 32 bytes left of the field must be zero.
  EXPECT_EQ(std::string(b.begin() + 82, b.begin() + 114), std::string(32, '\0'));
  EXPECT_EQ(b[114], 72);
  EXPECT_EQ(b[186], 'S');
}

TEST(Records, EveryRecordComesBackAsItWasWritten) {
  MsgHdrRec h = SampleHeader();
  std::vector<unsigned char> hb(MsgHdrSize);
  EncodeMsgHdr(h, hb.data());
  MsgHdrRec h2;
  DecodeMsgHdr(hb.data(), h2);
  std::vector<unsigned char> hb2(MsgHdrSize);
  EncodeMsgHdr(h2, hb2.data());
  // Comparing the encoded bytes also catches a field that the decoder loses but that is not named
  // below.
  EXPECT_EQ(hb, hb2);
  EXPECT_EQ(h2.msgNum, -12345);
  EXPECT_EQ(h2.startBlock, 0xFFFE);
  EXPECT_EQ(h2.whoTo, h.whoTo);
  EXPECT_EQ(h2.whoFrom, "Joe");
  EXPECT_EQ(h2.subject, h.subject);

  MsgInfoRec info;
  info.lowMsg = 1;
  info.highMsg = 32767;
  info.totalMsgs = 65535;
  // The largest count, 199 * 300 = 59700, fits 16 bits but lies above 32767, so reading the counts
  // as signed would show.
  for (std::size_t b = 0; b < BoardCount; ++b)
    info.activeMsgs[b] = static_cast<std::uint16_t>(b * 300);
  std::vector<unsigned char> ib(MsgInfoSize);
  EncodeMsgInfo(info, ib.data());
  EXPECT_EQ(WordAt(ib, 6 + 2 * 199), 199 * 300);  // board 200
  MsgInfoRec info2;
  DecodeMsgInfo(ib.data(), info2);
  EXPECT_EQ(info2.highMsg, 32767);
  EXPECT_EQ(info2.totalMsgs, 65535);
  EXPECT_EQ(info2.activeMsgs, info.activeMsgs);

  unsigned char idx[MsgIdxSize];
  // The number must keep its sign, while a board above 127 must not turn negative.
  EncodeMsgIdx(MsgIdxRec{-2, 201}, idx);
  MsgIdxRec idx2;
  DecodeMsgIdx(idx, idx2);
  EXPECT_EQ(idx2.msgNum, -2);
  EXPECT_EQ(idx2.board, 201);

  unsigned char to[MsgToIdxSize];
  EncodeMsgToIdx(MsgToIdxRec{"Sysop"}, to);
  MsgToIdxRec to2;
  DecodeMsgToIdx(to, to2);
  EXPECT_EQ(to2.name, "Sysop");

  unsigned char txt[MsgTxtSize];
  // 255 is the most that one length byte can count. Control characters are part of the text and
  // have to survive.
  std::string block(255, '\r');
  block[0] = '\x01';
  EncodeMsgTxt(MsgTxtRec{block}, txt);
  MsgTxtRec txt2;
  DecodeMsgTxt(txt, txt2);
  EXPECT_EQ(txt2.text, block);
}

TEST(Records, CountedTextIsCutToCapacityAndZeroFilled) {
  // The field needs 1 + 35 bytes; the 37th is a guard whose 0xEE shows a write that goes too far.
  unsigned char field[37];
  std::memset(field, 0xEE, sizeof field);
  EncodeCountedText(std::string(40, 'x'), 35, field);
  EXPECT_EQ(field[0], 35);
  EXPECT_EQ(field[35], 'x');
  EXPECT_EQ(field[36], 0xEE);  // the byte after the field is not touched

  // The field still holds 35 x's here, so the zeros checked below prove that the tail is cleared
  // and not merely left alone.
  EncodeCountedText("ab", 35, field);
  EXPECT_EQ(field[0], 2);
  for (int i = 3; i <= 35; ++i) EXPECT_EQ(field[i], 0) << i;
}

TEST(Records, OnlyTheFirstLengthCharactersAreTheValue) {
  unsigned char field[] = {3, 'J', 'o', 'e', 'X', 'Y', 'Z'};
  EXPECT_EQ(DecodeCountedText(field, 6), "Joe");
}

TEST(Records, LengthByteAboveCapacityNeverReadsIntoTheNextField) {
  // Each counted text holds its own letter and claims 255 characters.
  std::vector<unsigned char> b(MsgHdrSize, 0);
  struct Field {
    int ofs;
    int cap;
    char fill;
  };
  const Field fields[] = {{HdrPostTimeOfs, 5, 't'},
                          {HdrPostDateOfs, 8, 'd'},
                          {HdrWhoToOfs, 35, 'o'},
                          {HdrWhoFromOfs, 35, 'f'},
                          {HdrSubjectOfs, 72, 's'}};
  // All five fields are filled before the single decode, so a read past postTime, for example,
  // would pick up the length byte and the d's of postDate.
  for (const Field& f : fields) {
    b[static_cast<std::size_t>(f.ofs)] = 255;
    std::memset(b.data() + f.ofs + 1, f.fill, static_cast<std::size_t>(f.cap));
  }
  MsgHdrRec h;
  DecodeMsgHdr(b.data(), h);
  EXPECT_EQ(h.postTime, std::string(5, 't'));
  EXPECT_EQ(h.postDate, std::string(8, 'd'));
  EXPECT_EQ(h.whoTo, std::string(35, 'o'));
  EXPECT_EQ(h.whoFrom, std::string(35, 'f'));
  EXPECT_EQ(h.subject, std::string(72, 's'));  // the record's last byte, and no further

  // Only the length byte is set. 200 is cut to 35, and the zero bytes count as characters instead
  // of ending the name.
  unsigned char to[MsgToIdxSize] = {200};
  MsgToIdxRec r;
  DecodeMsgToIdx(to, r);
  EXPECT_EQ(r.name.size(), 35u);
}

}  // namespace

namespace {

// The header's postDate as the window reads it: the day, or 0 for none.
TEST(PostDate, ReadsTheDayAHeaderNames) {
  struct Case {
    const char* name;
    std::string field;  // the counted text: its length byte, then the bytes
    std::int32_t day;
  };
  const auto text = [](const std::string& s) { return std::string(1, char(s.size())) + s; };
  // A day is year * 10000 + month * 100 + day, so 12-25-26 gives 20261225. Two-digit years from 80
  // belong to the 1900s, those below to the 2000s.
  const std::vector<Case> cases = {
      {"a day of this century", text("12-25-26"), 20261225},
      {"79 is the last year after 2000", text("12-31-79"), 20791231},
      {"80 is the first year of the 1900s", text("01-01-80"), 19800101},
      {"99 is 1999", text("12-31-99"), 19991231},
      {"00 is 2000, a leap year", text("02-29-00"), 20000229},
      {"a leap day of a leap year", text("02-29-84"), 19840229},
      {"no leap day in 1981", text("02-29-81"), 0},
      {"month 0", text("00-10-94"), 0},
      {"month 13", text("13-10-94"), 0},
      {"day 0", text("05-00-94"), 0},
      {"31 April", text("04-31-94"), 0},
      {"slashes", text("03/05/94"), 0},
      {"one-digit fields", text("3-5-94  "), 0},
      {"a blank in a digit", text("03-05-9 "), 0},
      {"letters", text("ab-cd-ef"), 0},
      {"too short", text("03-05-9"), 0},
      {"empty", text(""), 0},
      {"a length past the capacity reads eight bytes",
       "\xFF"
       "03-05-94",
       19940305},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char header[MsgHdrSize] = {};
    // At most the length byte and eight characters are copied, so no case spills over byte 33 + 9
    // = 42, where whoTo starts.
    std::memcpy(header + HdrPostDateOfs, c.field.data(), std::min<std::size_t>(c.field.size(), 9));
    EXPECT_EQ(DecodeHdrPostDate(header), c.day);
  }
}

// 76 is below 80, so the text the encoder stored unchanged reads back as 2076.
TEST(PostDate, IsTheDateTheEncoderWrote) {
  MsgHdrRec h;
  h.postDate = "07-04-76";
  h.whoTo = "x";
  unsigned char header[MsgHdrSize];
  EncodeMsgHdr(h, header);
  EXPECT_EQ(DecodeHdrPostDate(header), 20760704);
}

}  // namespace
