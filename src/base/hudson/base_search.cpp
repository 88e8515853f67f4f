#include "base/hudson/base.h"
#include "platform/run_end.h"

void ReadOrEnd(File& f, std::int64_t offset, unsigned char* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (!f.IsOpen()) return;  // a base opened read-only without this file: empty
  CheckIo(FileReadAt(f, offset, buf, n, got), f.path);
}

namespace {

std::int32_t RecordCount(File& f, int recordSize) {
  std::int64_t size = 0;
  if (!f.IsOpen()) return 0;
  CheckIo(FileSize(f, size), f.path);
  std::int64_t n = size / recordSize;
  return n > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(n);
}

}  // namespace

void ReadIndexRecords(MessageBase& base, std::int32_t first, std::int32_t count,
                      std::vector<MsgIdxRec>& out) {
  out.clear();
  if (first < 0 || count <= 0) return;
  std::vector<unsigned char> raw;
  raw.resize(static_cast<std::size_t>(count) * MsgIdxSize);
  std::size_t got = 0;
  ReadOrEnd(BaseState(base).idxFile, static_cast<std::int64_t>(first) * MsgIdxSize, raw.data(),
            raw.size(), got);
  std::size_t k = got / MsgIdxSize;
  out.resize(k);
  for (std::size_t i = 0; i < k; ++i) DecodeMsgIdx(raw.data() + i * MsgIdxSize, out[i]);
}

namespace {

// Whole records of size bytes from record first on, into out: the bytes
// kept from an earlier call are overwritten by the read; only growth is
// cleared, so a buffer used again is not zeroed every time.
template <class Buffer>
void ReadRecordBytes(File& f, int size, std::int32_t first, std::int32_t count, Buffer& out) {
  if (first < 0 || count <= 0) {
    out.clear();
    return;
  }
  const std::size_t want = static_cast<std::size_t>(count) * static_cast<std::size_t>(size);
  out.resize(want);
  std::size_t got = 0;
  ReadOrEnd(f, static_cast<std::int64_t>(first) * size, out.data(), out.size(), got);
  out.resize(got / static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
}

}  // namespace

void ReadHeaderBytes(MessageBase& base, std::int32_t first, std::int32_t count,
                     std::vector<unsigned char>& out) {
  ReadRecordBytes(BaseState(base).hdrFile, MsgHdrSize, first, count, out);
}

void ReadIndexBytes(MessageBase& base, std::int32_t first, std::int32_t count,
                    std::vector<unsigned char>& out) {
  ReadRecordBytes(BaseState(base).idxFile, MsgIdxSize, first, count, out);
}

void ReadHeaderBytes(MessageBase& base, std::int32_t first, std::int32_t count, ReadBuffer& out) {
  ReadRecordBytes(BaseState(base).hdrFile, MsgHdrSize, first, count, out);
}

void ReadIndexBytes(MessageBase& base, std::int32_t first, std::int32_t count, ReadBuffer& out) {
  ReadRecordBytes(BaseState(base).idxFile, MsgIdxSize, first, count, out);
}

std::int32_t IndexRecordsToAsk(const MessageBase& base, std::int32_t limit) {
  const File& f = BaseState(base).idxFile;
  if (!f.identityKnown || f.sizeAtOpen < 0) return limit;
  const std::int64_t records = f.sizeAtOpen / MsgIdxSize + 1;
  return records < limit ? static_cast<std::int32_t>(records) : limit;
}

std::int32_t HeaderRecordCount(MessageBase& base) {
  return RecordCount(BaseState(base).hdrFile, MsgHdrSize);
}
