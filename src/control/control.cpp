#include "control/control.h"

#include <cstddef>
#include <optional>

#include "look/look.h"
#include "platform/console.h"
#include "platform/run_end.h"
#include "platform/text_file.h"
#include "util/probes.h"
#include "util/text.h"

namespace {

constexpr int EndOfFile = -1;
constexpr std::size_t NumberCapacity = 32;

// The open control file and the path it was named by, for the messages.
struct ControlReaderRec {
  TextFileRec text;
  std::string path;
};

[[noreturn]] void FailIo(ControlReaderRec& r, int code) {
  ThrowRunTimeError(code, r.path);
}

void Check(ControlReaderRec& r, int code) {
  if (code != 0) FailIo(r, code);
}

std::string ReadText(ControlReaderRec& r, std::size_t maxLen) {
  std::string line;
  Check(r, TextReadLine(r.text, line, maxLen));
  return line;
}

// An optional sign, then decimal digits within the 32-bit signed range or
// "$" and up to eight hex digits taken as a 32-bit two's complement value.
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

// Blank lines and leading control characters are passed over, so a number
// is taken from the next line that has one; the end of the file gives 0.
std::int32_t ReadNumber(ControlReaderRec& r) {
  int ch;
  Check(r, TextPeek(r.text, ch));
  while (ch != EndOfFile && ch <= ' ') {
    Check(r, TextSkip(r.text));
    Check(r, TextPeek(r.text, ch));
  }
  if (ch == EndOfFile) return 0;
  std::string token;
  while (ch != EndOfFile && ch > ' ' && token.size() < NumberCapacity) {
    token += static_cast<char>(ch);
    Check(r, TextSkip(r.text));
    Check(r, TextPeek(r.text, ch));
  }
  if (ch != EndOfFile) {
    std::string rest;
    Check(r, TextReadLine(r.text, rest, 0));
  }
  std::optional<std::int32_t> value = ParseNumber(token);
  if (!value) FailIo(r, RtBadNumber);
  return *value;
}

[[noreturn]] void FailNoFile(const std::string& path) {
  ConSetColour(ColourLightRed);
  ErrorBeep();
  ConWrite("Unable to open Control-File ");
  ConSetColour(ColourWhite);
  ConWrite("[" + UpperCase(path) + "]");
  ConEndLine();
  throw RunEnd(ExitRefused);
}

// The line numbers are the ones the message has always named, not the
// lines the options stand on.
[[noreturn]] void FailOption(ControlReaderRec& r, const std::string& value, const char* lineText) {
  ConSetColour(ColourLightRed);
  ErrorBeep();
  ConWrite("Invalid option ");
  ConSetColour(ColourWhite);
  ConWrite("[" + UpperCase(value) + "] ");
  ConSetColour(ColourLightRed);
  ConWrite("found on Line ");
  ConSetColour(ColourWhite);
  ConWrite(lineText);
  ConSetColour(ColourLightRed);
  ConWrite("of ");
  ConEndLine();
  ConSetColour(ColourWhite);
  ConWrite("[" + UpperCase(r.path) + "] ");
  throw RunEnd(ExitRefused);
}

std::optional<StatKind> KindOf(const std::string& text) {
  const std::string kind = UpperCase(text);
  if (kind == "TO") return StatKind::To;
  if (kind == "FROM") return StatKind::From;
  if (kind == "SUBJECT") return StatKind::Subject;
  return std::nullopt;
}

}  // namespace

ControlSettings ReadControlFile(const std::string& path) {
  if (!FileExists(path)) FailNoFile(path);

  ControlReaderRec r;
  r.path = path;
  CheckIo(TextOpenRead(r.text, path), path);

  ControlSettings c;
  c.systemName = ReadText(r, 80);
  c.postBoard = static_cast<std::uint8_t>(ReadNumber(r));
  c.postFrom = ReadText(r, 255);
  c.postTo = ReadText(r, 255);
  c.systemAddress = ReadText(r, 255);
  const std::string kindText = ReadText(r, 10);
  const std::optional<StatKind> kind = KindOf(kindText);
  if (!kind) FailOption(r, kindText, "[9] ");
  c.kind = *kind;

  c.topN = static_cast<std::int16_t>(static_cast<std::uint16_t>(ReadNumber(r)));
  c.reportPath = ReadText(r, 80);
  const std::string deleteText = ReadText(r, 10);
  const std::string deleteWord = UpperCase(deleteText);
  if (deleteWord != "DELNO" && deleteWord != "DELYES") FailOption(r, deleteText, "[12] ");

  const std::string postText = ReadText(r, 10);
  const std::string postWord = UpperCase(postText);
  if (postWord != "POSTNO" && postWord != "POSTYES") FailOption(r, postText, "[13] ");
  c.postReport = postWord == "POSTYES";
  // A report that is not posted is never deleted.
  c.deleteReport = deleteWord == "DELYES" && c.postReport;

  c.basePath = ReadText(r, 80);

  // Board lines past the list's capacity are not read at all: the list
  // has no room for them and the scan would never see them. The list ends
  // at its first 0; the lines after it are still read.
  bool listEnded = false;
  bool eof = false;
  for (int index = 0; !eof && index < BoardListCapacity; ++index) {
    const auto board = static_cast<std::uint8_t>(ReadNumber(r));
    if (board == 0) listEnded = true;
    if (!listEnded) c.boards.push_back(board);
    Check(r, TextAtEof(r.text, eof));
  }

  CheckIo(TextClose(r.text), path);
  return c;
}

std::string_view KindWord(StatKind kind) {
  switch (kind) {
    case StatKind::To:
      return "RECEIVERS";
    case StatKind::From:
      return "WRITERS";
    case StatKind::Subject:
      break;
  }
  return "SUBJECT";
}

std::string ReportTitle(StatKind kind, std::int32_t topN) {
  const char* what = kind == StatKind::To     ? "Best Receivers Top "
                     : kind == StatKind::From ? "Best Writers Top "
                                              : "Best Subjects Top ";
  return what + NumberToText(topN);
}
