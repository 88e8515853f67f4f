/*
 * Pins the byte layout of the JAM records: the CRC, the fixed header, the message header, the
 * index record and the subfields. Encoders are checked against bytes written out by hand, and
 * decoders by taking those bytes back, so that an encoder and a decoder wrong in the same way
 * cannot agree unnoticed. The subfield tests feed cut and overlong data to the finder and the
 * walk, which must stay within the bytes they are given.
 */
#include "base/jam/jam_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes ints so that values from 0x80 up can be listed without a cast, and keeps zero bytes, at
// which a C string would end.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

const unsigned char* U(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(JamCrc, TakesTheFormatsCrcOfKnownTexts) {
  struct Case {
    const char* text;
    std::uint32_t crc;
  };
  // The usual CRC-32 of "123456789" is 0xCBF43926. The value here is its bitwise complement,
  // because the final inversion is left out.
  const Case cases[] = {
      {"all", 0xC4E78E22u},
      {"ALL", 0xC4E78E22u},  // A to Z count as lower case
      {"All", 0xC4E78E22u},
      {"", 0xFFFFFFFFu},           // nothing taken: the start value, not inverted
      {"123456789", 0x340BC6D9u},  // the common CRC-32 check value, not inverted
  };
  for (const Case& c : cases) EXPECT_EQ(JamCrc(c.text), c.crc) << c.text;
}

TEST(JamCrc, FoldsOnlyAsciiLetters) {
  // 0x8E (a CP437 capital) and '@' / '[' around A to Z stay as they are.
  EXPECT_NE(JamCrc("\x8E"), JamCrc("\x84"));
  // '@' (0x40) and '[' (0x5B) are the neighbours of A to Z. Folding adds 0x20, which would turn
  // them into '`' (0x60) and '{' (0x7B), so a range one too wide on either side shows here.
  EXPECT_NE(JamCrc("@"), JamCrc("`"));
  EXPECT_NE(JamCrc("["), JamCrc("{"));
}

TEST(JamMsgHeader, EncodesEveryFieldAtItsPlace) {
  JamMsgHeader h;
  h.revision = 1;
  h.reservedWord = 0x0302;
  // In the order in which the fields lie in the file, since the expected bytes are built by
  // walking this list. A field put in another place here would make the test expect a wrong
  // layout.
  std::uint32_t* fields[] = {&h.subfieldLen,  &h.timesRead,     &h.msgIdCrc,      &h.replyCrc,
                             &h.replyTo,      &h.reply1st,      &h.replyNext,     &h.dateWritten,
                             &h.dateReceived, &h.dateProcessed, &h.messageNumber, &h.attribute,
                             &h.attribute2,   &h.txtOffset,     &h.txtLen,        &h.passwordCrc,
                             &h.cost};
  // Low byte first, this value is written 1, 2, 3, 4. The step raises each byte by one without a
  // carry, up to 0x14131211 for the seventeenth field, so no two fields are alike and swapped
  // fields or bytes are noticed.
  std::uint32_t value = 0x04030201u;
  for (std::uint32_t* f : fields) {
    *f = value;
    value += 0x01010101u;
  }
  unsigned char out[JamMsgHeaderSize];
  // A byte the encoder leaves out keeps 0xAA, which occurs nowhere in the expected bytes.
  std::memset(out, 0xAA, sizeof out);
  EncodeJamMsgHeader(h, out);
  std::string want = Bytes({'J', 'A', 'M', 0, 1, 0, 2, 3});
  value = 0x04030201u;
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    for (int b = 0; b < 4; ++b) want.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
    value += 0x01010101u;
  }
  ASSERT_EQ(want.size(), JamMsgHeaderSize);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), sizeof out), want);
  // The named offsets are where those fields are.
  EXPECT_EQ(JamGet32(out + JamSubfieldLenOfs), h.subfieldLen);
  EXPECT_EQ(JamGet32(out + JamDateWrittenOfs), h.dateWritten);
  EXPECT_EQ(JamGet32(out + JamMessageNumberOfs), h.messageNumber);
  EXPECT_EQ(JamGet32(out + JamAttributeOfs), h.attribute);
  EXPECT_EQ(JamGet32(out + JamTxtOffsetOfs), h.txtOffset);
  EXPECT_EQ(JamGet32(out + JamTxtLenOfs), h.txtLen);
  // And back.
  JamMsgHeader back = DecodeJamMsgHeader(out);
  EXPECT_EQ(back.signature, JamSignature);
  EXPECT_EQ(back.revision, 1);
  EXPECT_EQ(back.reservedWord, 0x0302);
  // Encoding the decoded header once more compares all its fields at once, including those not
  // checked by name.
  unsigned char again[JamMsgHeaderSize];
  EncodeJamMsgHeader(back, again);
  EXPECT_EQ(std::memcmp(again, out, sizeof out), 0);
}

TEST(JamFixedHeader, RoundTripsAndKeepsTheReservedBytes) {
  std::string raw(JamFixedHeaderSize, '\0');
  // As 7 is odd, 256 bytes in a row are all different, so a reserved byte that was lost or shifted
  // by a few places is noticed.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  // Four bytes: the literal's closing zero is part of the signature.
  std::memcpy(raw.data(), "JAM", 4);
  JamFixedHeader h = DecodeJamFixedHeader(U(raw));
  EXPECT_TRUE(HasJamSignature(h.signature.data()));
  EXPECT_EQ(h.dateCreated, JamGet32(U(raw) + 4));
  EXPECT_EQ(h.baseMsgNum, JamGet32(U(raw) + 20));
  EXPECT_EQ(h.reserved[0], static_cast<unsigned char>(raw[24]));
  // 24 bytes of named fields and 1000 reserved ones make the 1024 of the fixed header, so index
  // 999 is its last byte.
  EXPECT_EQ(h.reserved[999], static_cast<unsigned char>(raw[1023]));
  std::string out(JamFixedHeaderSize, '\0');
  EncodeJamFixedHeader(h, reinterpret_cast<unsigned char*>(out.data()));
  EXPECT_EQ(out, raw);
}

TEST(JamFixedHeader, EncodesKnownBytes) {
  JamFixedHeader h;
  h.dateCreated = 0x11223344u;
  h.modCounter = 5;
  h.activeMsgs = 0x100;
  h.passwordCrc = 0xFFFFFFFFu;
  h.baseMsgNum = 0x01020304u;
  // Filled with 0x55, so that the check of the reserved part proves the zeros were written by the
  // encoder.
  std::string out(JamFixedHeaderSize, '\x55');
  EncodeJamFixedHeader(h, reinterpret_cast<unsigned char*>(out.data()));
  EXPECT_EQ(out.substr(0, 24), Bytes({'J', 'A', 'M', 0, 0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0,
                                      0,   1,   0,   0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}));
  EXPECT_EQ(out.substr(24), std::string(JamFixedReservedSize, '\0'));
}

TEST(JamIndexRecord, EncodesKnownBytes) {
  unsigned char out[JamIndexRecordSize];
  EncodeJamIndexRecord({0xC4E78E22u, 0x00000400u}, out);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), 8),
            Bytes({0x22, 0x8E, 0xE7, 0xC4, 0, 4, 0, 0}));
  JamIndexRecord back = DecodeJamIndexRecord(out);
  EXPECT_EQ(back.toCrc, 0xC4E78E22u);
  EXPECT_EQ(back.hdrOffset, 0x400u);
}

TEST(JamSubfield, EncodesHeadAndDataWithoutTerminator) {
  std::string out;
  AppendJamSubfield(out, JamSenderName, "Joe");
  // The fourth argument fills the high id, 0x0102, which is stored as 2, 1 behind the low id. An
  // empty text still takes a head of 8 bytes, which with the 11 of "Joe" makes 19.
  AppendJamSubfield(out, JamSubject, "", 0x0102);
  EXPECT_EQ(out, Bytes({2, 0, 0, 0, 3, 0, 0, 0, 'J', 'o', 'e', 6, 0, 2, 1, 0, 0, 0, 0}));
  EXPECT_EQ(JamSubfieldSize("Joe") + JamSubfieldSize(""), out.size());
}

std::string Field(std::uint16_t id, const std::string& data) {
  std::string out;
  AppendJamSubfield(out, id, data);
  return out;
}

// A subfield head claiming more data than there is.
std::string LongHead(std::uint16_t id, std::uint32_t datLen) {
  std::string out(8, '\0');
  JamPut16(reinterpret_cast<unsigned char*>(out.data()), id);
  JamPut32(reinterpret_cast<unsigned char*>(out.data()) + 4, datLen);
  return out;
}

TEST(JamSubfieldFinder, KeepsToTheBytesItIsGiven) {
  const std::string joe = Field(JamSenderName, "Joe");
  const std::string subj = Field(JamSubject, "Hello");
  struct Case {
    const char* name;
    std::string bytes;
    std::uint16_t id;
    bool found;
    std::string data;
  };
  // A head takes 8 bytes and "Joe" fills 11, so cuts at 7 and 10 fall inside the head and inside
  // the data. With a DatLen of 0xFFFFFFFF, head and data summed in 32 bits would wrap to 7 and
  // seem to fit. In the HiID case the byte replaced is the low byte of the high id.
  const Case cases[] = {
      {"found first", joe + subj, JamSenderName, true, "Joe"},
      {"found behind another", joe + subj, JamSubject, true, "Hello"},
      {"absent", joe + subj, JamReceiverName, false, ""},
      {"none at all", "", JamSenderName, false, ""},
      {"the first of two counts", joe + Field(JamSenderName, "Ann"), JamSenderName, true, "Joe"},
      {"an empty one is found", Field(JamSenderName, "") + joe, JamSenderName, true, ""},
      {"a head cut short ends", joe + std::string(7, '\0'), JamSubject, false, ""},
      {"a head cut short ends, before it found", joe.substr(0, 7), JamSenderName, false, ""},
      {"data reaching past the end ends", joe.substr(0, 10), JamSenderName, false, ""},
      {"data reaching past the end hides what follows", LongHead(JamPid, 100) + subj, JamSubject,
       false, ""},
      {"a huge DatLen ends", LongHead(JamPid, 0xFFFFFFFFu) + subj, JamSubject, false, ""},
      {"data ending exactly at the end", subj, JamSubject, true, "Hello"},
      {"HiID does not change the id", LongHead(JamSubject, 0).replace(2, 1, "\x01"), JamSubject,
       true, ""},
  };
  for (const Case& c : cases) {
    // Starts with a text no case expects, so that a call which finds nothing has to empty it.
    std::string_view data = "unset";
    EXPECT_EQ(FindJamSubfield(c.bytes, c.id, data), c.found) << c.name;
    EXPECT_EQ(std::string(data), c.data) << c.name;
    // The short form returns an empty text both for an absent subfield and for an empty one. Only
    // the form with the result argument tells them apart.
    EXPECT_EQ(std::string(FindJamSubfield(c.bytes, c.id)), c.data) << c.name;
  }
}

TEST(JamSubfieldWalk, MeetsEveryWholeSubfieldInOrder) {
  // The last head claims nine bytes that are not there, so the walk must end in front of it
  // without reporting a fourth subfield.
  const std::string bytes = Field(JamOAddress, "2:280/1") + Field(JamSenderName, "Joe") +
                            Field(JamMsgId, "2:280/1 1234abcd") + LongHead(JamPid, 9);
  JamSubfieldWalk walk(bytes);
  std::vector<std::pair<int, std::string>> met;
  JamSubfield f;
  while (walk.Next(f)) met.emplace_back(f.loId, std::string(f.data));
  const std::vector<std::pair<int, std::string>> want = {
      {0, "2:280/1"}, {2, "Joe"}, {4, "2:280/1 1234abcd"}};
  EXPECT_EQ(met, want);
  EXPECT_FALSE(walk.Next(f));  // stays ended
}

}  // namespace
