#include "control/control.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "look/look.h"
#include "platform/console.h"
#include "platform/run_end.h"
#include "platform/text_file.h"
#include "util/probes.h"
#include "util/text.h"

namespace {

constexpr int EndOfFile = -1;
constexpr std::size_t NumberCapacity = 32;
constexpr std::size_t LineCapacity = 255;  // what a line of the file can hold

// The open control file and the path it was named by, for the messages.
struct ControlReader {
  TextFile text;
  std::string path;
  // The physical line of the setting read last. Settings read after the
  // file ended still have their place, one line after another.
  int lastLine = 0;
};

// The reading stops at a refused line; the refusal waits in the settings.
struct StopReading {
  ControlFault fault;
};

[[noreturn]] void FailIo(ControlReader& r, int code) {
  ThrowRunTimeError(code, r.path);
}

void Check(ControlReader& r, int code) {
  if (code != 0) FailIo(r, code);
}

// Notes the line of the setting about to be read and gives it.
int NextLine(ControlReader& r) {
  bool eof = false;
  Check(r, TextAtEof(r.text, eof));
  r.lastLine = eof ? r.lastLine + 1 : r.text.line;
  return r.lastLine;
}

std::string ReadText(ControlReader& r, std::size_t maxLen) {
  NextLine(r);
  std::string line;
  Check(r, TextReadLine(r.text, line, maxLen));
  return line;
}

}  // namespace

std::optional<std::int32_t> ParseNumber(const std::string& s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::uint32_t magnitude = 0;
  if (i < s.size() && s[i] == '$') {
    ++i;
    std::size_t digits = s.size() - i;
    if (digits == 0 || digits > 8) return std::nullopt;
    for (; i < s.size(); ++i) {
      char c = s[i];
      int v;
      if (c >= '0' && c <= '9')
        v = c - '0';
      else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
      else
        return std::nullopt;
      magnitude = magnitude * 16 + static_cast<std::uint32_t>(v);
    }
    if (negative) magnitude = 0u - magnitude;
    return static_cast<std::int32_t>(magnitude);
  }
  if (i == s.size()) return std::nullopt;
  // The largest magnitude is 2^31, which only a minus sign lets through.
  const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  std::uint64_t value = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > limit) return std::nullopt;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

std::string NumberToken(const std::string& text) {
  std::size_t n = 0;
  while (n < text.size() && n<NumberCapacity&& static_cast<unsigned char>(text[n])> ' ') ++n;
  return text.substr(0, n);
}

// Run-time error 106 as DOS gave it, with what it alone never said: the
// text that is no number and where it stands ("# comment" or "2,3" on a
// board line is the usual mistake).
void RefuseMalformedNumber(const std::string& controlPath, const std::string& text, int line) {
  throw RunEnd(RtBadNumber, RunTimeErrorLine(RtBadNumber, "") + " [" + text + "] on Line [" +
                                NumberToText(line) + "] of [" + controlPath + "]");
}

namespace {

// A number line as read: its value, the number as written and the
// physical line it stands on.
struct NumberLine {
  std::int32_t value = 0;
  std::string written;
  int line = 0;
};

// A number line (see ReadTokenLine) that ends within what was read ahead,
// taken without the byte-by-byte reading; false when none does.
bool TakeTokenLine(ControlReader& r, ControlLine& read) {
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  for (;;) {
    const int line = r.text.line;
    std::string_view whole;
    if (!TextTakeLine(r.text, whole)) return false;
    std::size_t first = 0;
    while (first < whole.size() && isBlank(whole[first])) ++first;
    if (first == whole.size()) continue;  // a blank line, passed over
    std::size_t token = first;
    while (token < whole.size() && token - first < NumberCapacity && !isBlank(whole[token]))
      ++token;
    r.lastLine = line;
    read.line = line;
    read.text.assign(whole.data() + first, token - first);
    read.text.append(whole.data() + token, std::min(whole.size() - token, LineCapacity));
    return true;
  }
}

// A line read as a number line is: blank lines and leading control
// characters are passed over, so it is taken from the next line that has
// something; then up to 32 characters to the first blank, and the rest of
// the line.
ControlLine ReadTokenLine(ControlReader& r) {
  ControlLine read;
  if (TakeTokenLine(r, read)) return read;
  int ch;
  Check(r, TextPeek(r.text, ch));
  while (ch != EndOfFile && ch <= ' ') {
    Check(r, TextSkip(r.text));
    Check(r, TextPeek(r.text, ch));
  }
  read.line = NextLine(r);
  if (ch == EndOfFile) {
    read.endOfFile = true;
    return read;
  }
  // The token, then the rest of the line after it.
  std::string& text = read.text;
  while (ch != EndOfFile && ch > ' ' && text.size() < NumberCapacity) {
    text += static_cast<char>(ch);
    Check(r, TextSkip(r.text));
    Check(r, TextPeek(r.text, ch));
  }
  if (ch != EndOfFile) Check(r, TextAppendLine(r.text, text, LineCapacity));
  return read;
}

// A number line; the end of the file gives 0.
NumberLine ReadNumber(ControlReader& r) {
  const ControlLine read = ReadTokenLine(r);
  NumberLine number;
  number.line = read.line;
  if (read.endOfFile) return number;
  const std::string token = NumberToken(read.text);
  std::optional<std::int32_t> value = ParseNumber(token);
  if (!value) throw StopReading{ControlFault{true, "", read.text, number.line}};
  number.value = *value;
  number.written = token;
  return number;
}

[[noreturn]] void FailNoFile(const std::string& path, const std::string& reason) {
  console::SetColour(ColourLightRed);
  ErrorBeep();
  console::Write("Unable to open Control-File ");
  console::SetColour(ColourWhite);
  console::Write("[" + path + "] (" + reason + ")");
  console::EndLine();
  throw RunEnd(ExitRefused);
}

// "Invalid option [VALUE] found on Line [N] of" and the control file's
// path on the next line; the same layout for numbers and paths. The line
// is the one the value really stands on.
}  // namespace

void RefuseControlLine(const std::string& controlPath, const char* what, const std::string& shown,
                       int line) {
  console::SetColour(ColourLightRed);
  ErrorBeep();
  console::Write(what);
  console::SetColour(ColourWhite);
  console::Write("[" + shown + "] ");
  console::SetColour(ColourLightRed);
  console::Write("found on Line ");
  console::SetColour(ColourWhite);
  console::Write("[" + NumberToText(line) + "] ");
  console::SetColour(ColourLightRed);
  console::Write("of ");
  console::GoOnNextRow();
  console::SetColour(ColourWhite);
  console::Write("[" + controlPath + "] ");
  throw RunEnd(ExitRefused);
}

namespace {

[[noreturn]] void FailLine(ControlReader&, const char* what, const std::string& shown, int line) {
  throw StopReading{ControlFault{false, what, shown, line}};
}

// A keyword line, read and shown in upper case when it is refused.
std::string ReadKeyword(ControlReader& r, const std::vector<const char*>& allowed) {
  const std::string text = UpperCase(ReadText(r, 10));
  const int line = r.lastLine;
  for (const char* word : allowed)
    if (text == word) return text;
  FailLine(r, "Invalid option ", text, line);
}

StatKind ReadKind(ControlReader& r) {
  const std::string text = UpperCase(ReadText(r, 10));
  if (const KindInfo* kind = KindOfKeyword(text)) return kind->kind;
  FailLine(r, "Invalid option ", text, r.lastLine);
}

// A number that must lie in [low, high]: the value is checked as written,
// before any bits could be dropped.
std::int32_t ReadNumberIn(ControlReader& r, std::int32_t low, std::int32_t high) {
  const NumberLine number = ReadNumber(r);
  if (number.value < low || number.value > high)
    FailLine(r, "Invalid number ", number.written, number.line);
  return number.value;
}

// A path is read whole: a cut one names another file or directory. A DOS
// path (a backslash, a drive) would name a file with backslashes in its
// name here.
std::string ReadPath(ControlReader& r) {
  constexpr std::size_t PathMax = 255;
  const std::string path = ReadText(r, PathMax + 1);
  const int line = r.lastLine;
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  // A NUL would end the path there for the system: "r\0evil" names "r".
  if (path.size() > PathMax || drive || path.find('\\') != std::string::npos ||
      path.find('\0') != std::string::npos)
    FailLine(r, "Invalid path ", path.substr(0, PathMax), line);
  return path;
}

}  // namespace

namespace {
void ReadLines(ControlReader& r, ControlSettings& c);
}  // namespace

ControlSettings ReadControlFile(const std::string& path) {
  ControlSettings c = ReadControlLines(path);
  RaiseControlFault(c);
  return c;
}

void RaiseControlFault(const ControlSettings& c) {
  if (!c.fault) return;
  if (c.fault->malformedNumber) RefuseMalformedNumber(c.controlPath, c.fault->shown, c.fault->line);
  RefuseControlLine(c.controlPath, c.fault->what.c_str(), c.fault->shown, c.fault->line);
}

ControlSettings ReadControlLines(const std::string& path) {
  ControlReader r;
  r.path = path;
  if (std::string reason; !OpenReadableText(r.text, path, &reason)) FailNoFile(path, reason);

  ControlSettings c;
  c.controlPath = path;
  try {
    ReadLines(r, c);
  } catch (const StopReading& stop) {
    c.fault = stop.fault;
    return c;
  }
  CheckIo(TextClose(r.text), path);
  return c;
}

namespace {

void ReadLines(ControlReader& r, ControlSettings& c) {
  // After a refused line the rest of the first eleven is read only to find
  // line 11's directory, which tells the format: nothing it meets stops
  // the run, and the first refusal is the one kept.
  bool stopped = false;
  const auto step = [&](auto&& read) {
    if (!c.fault) {
      try {
        read();
      } catch (const StopReading& stop) {
        c.fault = stop.fault;
      }
      return;
    }
    if (stopped) return;
    try {
      read();
    } catch (...) {
      stopped = true;
    }
  };
  step([&] { c.systemName = ReadText(r, 80); });
  // What it names is the format's to read, once lines 1 to 11 are checked.
  step([&] { c.postLine = ReadTokenLine(r); });
  step([&] { c.postFrom = ReadText(r, 255); });
  step([&] { c.postTo = ReadText(r, 255); });
  step([&] { c.systemAddress = ReadText(r, 255); });
  step([&] { c.kind = ReadKind(r); });
  step([&] { c.topN = ReadNumberIn(r, 0, 32767); });
  step([&] { c.reportPath = ReadPath(r); });
  bool deleteAsked = false;
  step([&] { deleteAsked = ReadKeyword(r, {"DELNO", "DELYES"}) == "DELYES"; });
  step([&] { c.postReport = ReadKeyword(r, {"POSTNO", "POSTYES"}) == "POSTYES"; });
  // A report that is not posted is never deleted.
  c.deleteReport = deleteAsked && c.postReport;
  const bool faultBefore = c.fault.has_value();
  step([&] {
    c.basePath = ReadPath(r);
    c.baseDirectoryRead = !stopped;
  });
  if (c.fault) {
    // Its own refusal leaves line 11 no directory to look at.
    if (!faultBefore) c.baseDirectoryRead = false;
    return;
  }

  // The area lines, to the end of the file: the format decides what they
  // name and how many it takes.
  for (bool eof = false; !eof;) {
    ControlLine area = ReadTokenLine(r);
    if (c.areaLines.empty() && c.areaListLine == 0) c.areaListLine = area.line;
    if (area.endOfFile) break;
    c.areaLines.push_back(std::move(area));
    Check(r, TextAtEof(r.text, eof));
  }
}

}  // namespace

const KindInfo* KindOfKeyword(std::string_view keyword) {
  for (const KindInfo& k : Kinds)
    if (k.keyword == keyword) return &k;
  return nullptr;
}

std::string ReportTitle(StatKind kind, std::int32_t topN) {
  return std::string(KindInfoOf(kind).title) + NumberToText(topN);
}
