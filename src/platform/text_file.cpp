#include "platform/text_file.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>

namespace {
constexpr std::size_t BufferSize = 16384;
constexpr int EndOfFileMark = 0x1A;

int Fill(TextFile& t) {
  if (t.pos < t.len || t.physicalEnd) return DosOk;
  t.buf.resize(BufferSize);
  std::size_t got = 0;
  if (int e = FileRead(t.file, t.buf.data(), BufferSize, got)) return e;
  t.pos = 0;
  t.len = got;
  if (got == 0) t.physicalEnd = true;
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

int TextPeek(TextFile& t, int& ch) {
  ch = -1;
  if (int e = Fill(t)) return e;
  if (t.pos >= t.len) return DosOk;
  int c = static_cast<unsigned char>(t.buf[t.pos]);
  if (c != EndOfFileMark) ch = c;
  return DosOk;
}

int TextSkip(TextFile& t) {
  if (int e = Fill(t)) return e;
  if (t.pos >= t.len || static_cast<unsigned char>(t.buf[t.pos]) == EndOfFileMark) return DosOk;
  const char c = t.buf[t.pos++];
  if (c == '\r' || (c == '\n' && !t.afterCr)) ++t.line;
  t.afterCr = c == '\r';
  return DosOk;
}

int TextReadLine(TextFile& t, std::string& line, std::size_t maxLen) {
  line.clear();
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
    if (line.size() < maxLen) line.push_back(static_cast<char>(ch));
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
  // fail: a size not known is cut back to the new text in any case.
  struct stat st {};
  t.sizeBefore = fstat(PosixDescriptorOf(t.file), &st) == 0 ? static_cast<std::int64_t>(st.st_size)
                                                            : INT64_MAX;
  return DosOk;
}

namespace {
// Cuts what is left of an old text past the end of the new one: the
// position of the file is where the new text's bytes end, also after a
// write that was cut short.
int CutOldRest(TextFile& t) {
  if (t.sizeBefore == 0 || PosixDescriptorOf(t.file) < 0) return DosOk;
  const off_t end = ::lseek(PosixDescriptorOf(t.file), 0, SEEK_CUR);
  if (end < 0) return RtDiskWrite;
  if (end >= t.sizeBefore) return DosOk;
  t.sizeBefore = 0;
  return FileTruncate(t.file, end);
}

int FlushWrites(TextFile& t) {
  if (t.len == 0) return DosOk;
  int e = FileWrite(t.file, t.buf.data(), t.len);
  t.len = 0;
  // What was written so far is all the file holds, as for a new file.
  if (e != DosOk) CutOldRest(t);
  return e;
}
}  // namespace

int TextWrite(TextFile& t, const std::string& s) {
  if (t.buf.size() < BufferSize) t.buf.resize(BufferSize);
  for (char c : s) {
    if (t.len == t.buf.size())
      if (int e = FlushWrites(t)) return e;
    t.buf[t.len++] = c;
  }
  return DosOk;
}

int TextWriteLine(TextFile& t, const std::string& s) {
  return TextWrite(t, s + "\r\n");
}

int TextClose(TextFile& t) {
  int e = t.writing ? FlushWrites(t) : DosOk;
  if (t.writing && e == DosOk) e = CutOldRest(t);
  int c = FileClose(t.file);
  return e != 0 ? e : (c == DosBadHandle ? DosOk : c);
}
