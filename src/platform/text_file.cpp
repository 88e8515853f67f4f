#include "platform/text_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {
constexpr std::size_t BufferSize = 16384;
constexpr int EndOfFileMark = TextEndOfFileMark;

void HaveBuffer(TextFile& t) {
  if (!t.buf) t.buf = std::make_unique_for_overwrite<char[]>(BufferSize);
}

int Fill(TextFile& t) {
  if (t.pos < t.len || t.physicalEnd) return DosOk;
  HaveBuffer(t);
  std::size_t got = 0;
  if (int e = FileReadAt(t.file, t.readOffset, t.buf.get(), BufferSize, got)) return e;
  t.readOffset += static_cast<std::int64_t>(got);
  t.pos = 0;
  t.len = got;
  // The file layer reads on after a short read until the file ends: less
  // than asked is the end, and asking again would only hear it once more.
  if (got < BufferSize) t.physicalEnd = true;
  return DosOk;
}
}  // namespace

int TextOpenRead(TextFile& t, const std::string& path) {
  t = TextFile{};
  return FileOpenRead(t.file, path);
}

int TextOpenReadNoLink(TextFile& t, const std::string& path, bool& isLink) {
  t = TextFile{};
  return FileOpenReadNoLink(t.file, path, isLink);
}

int TextPeekFilling(TextFile& t, int& ch) {
  ch = -1;
  if (int e = Fill(t)) return e;
  if (t.pos >= t.len) return DosOk;
  int c = static_cast<unsigned char>(t.buf[t.pos]);
  if (c != EndOfFileMark) ch = c;
  return DosOk;
}

int TextSkipFilling(TextFile& t) {
  if (int e = Fill(t)) return e;
  if (t.pos >= t.len || static_cast<unsigned char>(t.buf[t.pos]) == EndOfFileMark) return DosOk;
  const char c = t.buf[t.pos++];
  if (c == '\r' || (c == '\n' && !t.afterCr)) ++t.line;
  t.afterCr = c == '\r';
  return DosOk;
}

bool TextTakeLine(TextFile& t, std::string_view& line) {
  if (t.pos >= t.len) return false;
  const char* const begin = t.buf.get() + t.pos;
  const char* const end = t.buf.get() + t.len;
  const char* c = begin;
  while (c != end && *c != '\r' && *c != '\n' && static_cast<unsigned char>(*c) != EndOfFileMark)
    ++c;
  // A CR as the buffer's last byte may be the first half of a CR LF.
  if (c == end || static_cast<unsigned char>(*c) == EndOfFileMark || (*c == '\r' && c + 1 == end))
    return false;
  const auto n = static_cast<std::size_t>(c - begin);
  line = std::string_view(begin, n);
  // The line end: LF, CR, or CR LF, each one line of the count.
  std::size_t taken = n + 1;
  if (*c == '\r' && c[1] == '\n') ++taken;
  if (!(n == 0 && *c == '\n' && t.afterCr)) ++t.line;
  t.afterCr = false;  // a CR alone is followed by something else
  t.pos += taken;
  return true;
}

int TextReadLine(TextFile& t, std::string& line, std::size_t maxLen) {
  line.clear();
  return TextAppendLine(t, line, maxLen);
}

int TextAppendLine(TextFile& t, std::string& line, std::size_t maxLen) {
  if (std::string_view whole; TextTakeLine(t, whole)) {
    line.append(whole.data(), std::min(whole.size(), maxLen));
    return DosOk;
  }
  const std::size_t limit = line.size() + maxLen;
  for (;;) {
    int ch = 0;
    if (int e = TextPeek(t, ch)) return e;
    if (ch < 0) return DosOk;
    if (int e = TextSkip(t)) return e;
    if (ch == '\n') return DosOk;
    if (ch == '\r') {
      if (int e = TextPeek(t, ch)) return e;
      if (ch == '\n') return TextSkip(t);
      return DosOk;
    }
    if (line.size() < limit) line.push_back(static_cast<char>(ch));
  }
}

int TextAtEof(TextFile& t, bool& eof) {
  int ch = 0;
  int e = TextPeek(t, ch);
  eof = ch < 0;
  return e;
}

int TextCreate(TextFile& t, const std::string& path, bool* isLink) {
  t = TextFile{};
  t.writing = true;
  // Not emptied on opening: cutting a file to nothing and filling it again
  // makes the file system write it out at once on close (it guards the
  // pattern of replacing a file that way), which costs more than the run's
  // whole report.
  // A link planted in the last part of the path (a shared directory, a run
  // as root) must not lead the text onto some other file.
  bool link = false;
  const int opened = FileOpenOrCreateNoLink(t.file, path, link);
  if (isLink != nullptr) *isLink = link;
  if (opened != DosOk) return opened;
  // Asked of the file itself, not as a step of its own a fault plan could
  // fail: the open's own look at it; a size not known is cut back to the
  // new text in any case.
  t.sizeBefore = t.file.sizeAtOpen >= 0 ? t.file.sizeAtOpen : INT64_MAX;
  return DosOk;
}

namespace {
// Cuts what is left of an old text past the end of the new one: the
// position of the file is where the new text's bytes end, also after a
// write that was cut short.
int CutOldRest(TextFile& t) {
  if (t.sizeBefore == 0 || !t.file.IsOpen()) return DosOk;
  std::int64_t end = 0;
  if (FilePosition(t.file, end) != DosOk) return RtDiskWrite;
  if (end >= t.sizeBefore) return DosOk;
  t.sizeBefore = 0;
  return FileTruncate(t.file, end);
}

int FlushWrites(TextFile& t) {
  if (t.len == 0) return DosOk;
  int e = FileWrite(t.file, t.buf.get(), t.len);
  t.len = 0;
  // What was written so far is all the file holds, as for a new file.
  if (e != DosOk) CutOldRest(t);
  return e;
}
}  // namespace

namespace {
int WriteBytes(TextFile& t, const char* bytes, std::size_t n) {
  HaveBuffer(t);
  while (n > 0) {
    if (t.len == BufferSize)
      if (int e = FlushWrites(t)) return e;
    const std::size_t room = BufferSize - t.len;
    const std::size_t part = n < room ? n : room;
    std::memcpy(t.buf.get() + t.len, bytes, part);
    t.len += part;
    bytes += part;
    n -= part;
  }
  return DosOk;
}
}  // namespace

int TextWrite(TextFile& t, const std::string& s) {
  return WriteBytes(t, s.data(), s.size());
}

int TextWriteLine(TextFile& t, const std::string& s) {
  if (int e = WriteBytes(t, s.data(), s.size())) return e;
  return WriteBytes(t, "\r\n", 2);
}

int TextClose(TextFile& t) {
  int e = t.writing ? FlushWrites(t) : DosOk;
  if (t.writing && e == DosOk) e = CutOldRest(t);
  int c = FileClose(t.file);
  return e != 0 ? e : (c == DosBadHandle ? DosOk : c);
}

int TextReadBack(TextFile& t) {
  if (!t.writing) return DosBadHandle;
  int e = FlushWrites(t);
  if (e == DosOk) e = CutOldRest(t);
  if (e != DosOk) return e;
  t.writing = false;
  t.readOffset = 0;
  t.pos = t.len = 0;
  t.physicalEnd = false;
  t.line = 1;
  t.afterCr = false;
  return DosOk;
}
