#include "support/base_walk.h"

#include <cstdint>
#include <memory>

#include "platform/files.h"
#include "platform/run_end.h"

namespace {

constexpr std::int32_t SearchBlockRecords = 5000;

// The search of the index from slot `from` on: one read per 5000 records.
std::int32_t SearchFrom(MessageBase& base, std::int32_t from, std::uint8_t board) {
  std::unique_ptr<unsigned char[]> buf;
  buf.reset(new unsigned char[SearchBlockRecords * MsgIdxSize]);
  std::int64_t p = from;
  for (;;) {
    std::size_t got = 0;
    ReadOrEnd(BaseState(base).idxFile, p * MsgIdxSize, buf.get(), SearchBlockRecords * MsgIdxSize,
              got);
    // A record cut off at the end of the file is not one yet: the next
    // read starts after the whole records only.
    std::int64_t k = static_cast<std::int64_t>(got / MsgIdxSize);
    if (k == 0) return -1;
    for (std::int64_t i = 0; i < k; ++i) {
      MsgIdxRec r;
      DecodeMsgIdx(buf.get() + i * MsgIdxSize, r);
      if (r.board == board && r.msgNum > 0) return static_cast<std::int32_t>(p + i);
    }
    p += k;
    if (p > INT32_MAX) return -1;
  }
}

}  // namespace

std::int32_t FindFirstInBoard(MessageBase& base, std::uint8_t board) {
  return SearchFrom(base, 0, board);
}

std::int32_t FindNextInBoard(MessageBase& base, std::int32_t slot) {
  if (slot < 0 || slot == INT32_MAX) return -1;
  unsigned char rec[MsgIdxSize];
  std::size_t got = 0;
  ReadOrEnd(BaseState(base).idxFile, static_cast<std::int64_t>(slot) * MsgIdxSize, rec, sizeof rec,
            got);
  // A slot that is not (or no longer) in the index has no board to follow.
  if (got != sizeof rec) return -1;
  MsgIdxRec r;
  DecodeMsgIdx(rec, r);
  return SearchFrom(base, slot + 1, r.board);
}

void ReadMsgHeader(MessageBase& base, std::int32_t slot, MsgHdrRec& header) {
  ClearMsgHeader(header);
  File& f = BaseState(base).hdrFile;
  if (slot < 0) return;  // a position DOS could not seek to: the header stays empty
  unsigned char rec[MsgHdrSize];
  std::size_t got = 0;
  ReadOrEnd(f, static_cast<std::int64_t>(slot) * MsgHdrSize, rec, sizeof rec, got);
  if (got != sizeof rec) CheckIo(RtDiskRead, f.path);
  DecodeMsgHdr(rec, header);
}

std::int32_t IndexRecordCount(MessageBase& base) {
  std::int64_t size = 0;
  if (!BaseState(base).idxFile.IsOpen()) return 0;
  CheckIo(FileSize(BaseState(base).idxFile, size), BaseState(base).idxFile.path);
  const std::int64_t n = size / MsgIdxSize;
  return n > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(n);
}
