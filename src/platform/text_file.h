// Text files as the run reads and writes them: lines end with CR LF, CR or
// LF on reading, 0x1A ends the file, and written lines end with CR LF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

struct TextFile {
  File file;
  // Allocated on first use and not cleared: only the bytes read or
  // written into it are ever looked at.
  std::unique_ptr<char[]> buf;
  std::size_t pos = 0;
  std::size_t len = 0;
  bool physicalEnd = false;
  bool writing = false;
  // Where the next read takes its bytes from: reading back what was
  // written starts again at 0 without a seek of its own.
  std::int64_t readOffset = 0;
  std::int64_t sizeBefore = 0;  // of a file written over: what must not outlast the new text
  // The physical line of the next byte, from 1: CR LF, CR and LF each end one.
  int line = 1;
  bool afterCr = false;
};

[[nodiscard]] int TextOpenRead(TextFile& t, const std::string& path);
// The same, not following a symbolic link as the path's last part: the open
// fails with 3 and isLink is set.
[[nodiscard]] int TextOpenReadNoLink(TextFile& t, const std::string& path, bool& isLink);
inline constexpr int TextEndOfFileMark = 0x1A;
// The same as TextPeek and TextSkip for when the buffer is used up.
[[nodiscard]] int TextPeekFilling(TextFile& t, int& ch);
[[nodiscard]] int TextSkipFilling(TextFile& t);
// Next byte without taking it; -1 at the end of the file (0x1A or physical).
// A byte already in the buffer is given without a call: the control file
// is read a byte at a time.
[[nodiscard]] inline int TextPeek(TextFile& t, int& ch) {
  if (t.pos >= t.len) return TextPeekFilling(t, ch);
  const int c = static_cast<unsigned char>(t.buf[t.pos]);
  ch = c != TextEndOfFileMark ? c : -1;
  return DosOk;
}
// Takes the byte TextPeek showed.
[[nodiscard]] inline int TextSkip(TextFile& t) {
  if (t.pos >= t.len) return TextSkipFilling(t);
  const char c = t.buf[t.pos];
  if (static_cast<unsigned char>(c) == TextEndOfFileMark) return DosOk;
  ++t.pos;
  if (c == '\r' || (c == '\n' && !t.afterCr)) ++t.line;
  t.afterCr = c == '\r';
  return DosOk;
}
// Reads up to the line end, keeps at most maxLen bytes, skips the rest and
// the line end.
[[nodiscard]] int TextReadLine(TextFile& t, std::string& line, std::size_t maxLen);
// The next line, when it ends within what was read ahead (and before an
// end-of-file mark), taken as TextReadLine would take it: line shows it
// without its end, until the next call on t. False: nothing was taken.
bool TextTakeLine(TextFile& t, std::string_view& line);
// The same as TextReadLine, appended to what line holds already.
[[nodiscard]] int TextAppendLine(TextFile& t, std::string& line, std::size_t maxLen);
// True at the end of the file; may read ahead.
[[nodiscard]] int TextAtEof(TextFile& t, bool& eof);

// Creates the file, or writes over an existing one from its start: what is
// left of the old text past the new one is cut off when the new one ends or
// fails, so the file then holds exactly what was written. A symbolic link
// as the path's last part is not followed: the create fails with 3, and
// isLink (when given) is set.
[[nodiscard]] int TextCreate(TextFile& t, const std::string& path, bool* isLink = nullptr);
[[nodiscard]] int TextWrite(TextFile& t, const std::string& s);
[[nodiscard]] int TextWriteLine(TextFile& t, const std::string& s);  // s, CR, LF
[[nodiscard]] int TextClose(TextFile& t);                            // flushes what was written
// Ends the writing as TextClose does but keeps the file open, to be read
// from its start on the same descriptor: what is read is what was written,
// whatever has been renamed over its name since.
[[nodiscard]] int TextReadBack(TextFile& t);
