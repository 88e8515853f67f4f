// Record decoding over any bytes: counted texts never run past their
// capacity, and encoding what was decoded gives bytes that decode the same.
// Also the FidoNet address: its canonical form parses to itself.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/hudson/records.h"
#include "base/msg_text.h"
#include "fuzz_setup.h"

namespace {

template <typename Rec>
void RoundTrip(const std::uint8_t* data, std::size_t size, int recSize,
               void (*decode)(const unsigned char*, Rec&),
               void (*encode)(const Rec&, unsigned char*), bool (*same)(const Rec&, const Rec&)) {
  if (size < static_cast<std::size_t>(recSize)) return;
  Rec first;
  decode(data, first);
  std::vector<unsigned char> once(static_cast<std::size_t>(recSize), 0xAA);
  encode(first, once.data());
  Rec second;
  decode(once.data(), second);
  if (!same(first, second)) Broken("a record decodes differently after encoding");
  std::vector<unsigned char> twice(static_cast<std::size_t>(recSize), 0x55);
  encode(second, twice.data());
  if (once != twice) Broken("encoding depends on bytes the record does not hold");
}

bool SameHdr(const MsgHdrRec& a, const MsgHdrRec& b) {
  return a.msgNum == b.msgNum && a.startBlock == b.startBlock && a.numBlocks == b.numBlocks &&
         a.msgAttr == b.msgAttr && a.board == b.board && a.origZone == b.origZone &&
         a.postTime == b.postTime && a.postDate == b.postDate && a.whoTo == b.whoTo &&
         a.whoFrom == b.whoFrom && a.subject == b.subject && a.postTime.size() <= 5 &&
         a.postDate.size() <= 8 && a.whoTo.size() <= 35 && a.whoFrom.size() <= 35 &&
         a.subject.size() <= 72;
}
bool SameInfo(const MsgInfoRec& a, const MsgInfoRec& b) {
  return a.lowMsg == b.lowMsg && a.highMsg == b.highMsg && a.totalMsgs == b.totalMsgs &&
         a.activeMsgs == b.activeMsgs;
}
bool SameIdx(const MsgIdxRec& a, const MsgIdxRec& b) {
  return a.msgNum == b.msgNum && a.board == b.board;
}
bool SameToIdx(const MsgToIdxRec& a, const MsgToIdxRec& b) {
  return a.name == b.name && a.name.size() <= 35;
}
bool SameTxt(const MsgTxtRec& a, const MsgTxtRec& b) {
  return a.text == b.text && a.text.size() <= 255;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RoundTrip<MsgInfoRec>(data, size, MsgInfoSize, DecodeMsgInfo, EncodeMsgInfo, SameInfo);
  RoundTrip<MsgIdxRec>(data, size, MsgIdxSize, DecodeMsgIdx, EncodeMsgIdx, SameIdx);
  RoundTrip<MsgHdrRec>(data, size, MsgHdrSize, DecodeMsgHdr, EncodeMsgHdr, SameHdr);
  RoundTrip<MsgToIdxRec>(data, size, MsgToIdxSize, DecodeMsgToIdx, EncodeMsgToIdx, SameToIdx);
  RoundTrip<MsgTxtRec>(data, size, MsgTxtSize, DecodeMsgTxt, EncodeMsgTxt, SameTxt);

  // A text of any length in a field of any capacity keeps its first bytes.
  if (size >= 1) {
    const int capacity = data[0];
    std::string s(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<unsigned char> field(static_cast<std::size_t>(capacity) + 1);
    EncodeCountedText(s, capacity, field.data());
    if (DecodeCountedText(field.data(), capacity) !=
        s.substr(0, static_cast<std::size_t>(capacity)))
      Broken("a counted text does not keep its first bytes");
  }

  // The address as posting reads it from the control file.
  std::string text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 255));
  const NetAddress a = ParseNetAddress(text);
  const std::string canonical = FormatNetAddress(a);
  const NetAddress b = ParseNetAddress(canonical);
  if (FormatNetAddress(b) != canonical || std::memcmp(&a, &b, sizeof a) != 0)
    Broken("the canonical address does not parse to itself");
  return 0;
}
