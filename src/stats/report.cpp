#include "stats/report.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include "platform/run_end.h"
#include "platform/text_file.h"
#include "stats/tally.h"
#include "util/text.h"
#include "util/version.h"

namespace {

constexpr std::size_t HeadingMax = 80;
constexpr std::size_t RuleMin = 55;
constexpr char RuleChar = '\xC4';

// A name as the report shows it (see ReportNameText), appended to line
// without copies of its own: the report writes up to 255 of them. A control
// byte in a name would break the report's lines, end the file early when it
// is read back (0x1A) or forge a control line (0x01) in the posted
// echomail.
void AppendReportName(std::string& line, std::string_view name) {
  const std::size_t at = line.size();
  line.append(name);
  char* const first = line.data() + at;
  char* const last = line.data() + line.size();
  for (char* p = first; p != last; ++p)
    if (static_cast<unsigned char>(*p) < 32) *p = '?';
  ProperCaseInPlace(first, last);
}

}  // namespace

std::string ReportNameText(const std::string& name) {
  std::string text;
  AppendReportName(text, name);
  return text;
}

namespace {

// A number right-aligned in width, as AppendPadded would put its text.
void AppendNumber(std::string& line, std::int64_t n, std::size_t width) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
  static_cast<void>(error);  // 24 places hold any 64-bit number
  const auto size = static_cast<std::size_t>(end - digits);
  if (size < width) line.append(width - size, ' ');
  line.append(digits, size);
}

void AppendPadded(std::string& line, const std::string& s, std::size_t width) {
  if (s.size() < width) line.append(width - s.size(), ' ');
  line += s;
}

// A report of 255 positions would otherwise spend more on the decimal
// rendering of its percentages than on the rest of the run. Up to a total
// of a million the tenths are those of the exact fraction rounded half away
// from zero: a fraction that is no half lies at least 1 / (20 * total) from
// one, far more than what the twelve digits RealToText works from lose, and
// an exact half keeps its digits there too. Past that, RealToText decides.
bool ExactPercentTenths(std::int32_t count, std::int32_t total, std::int64_t& tenths) {
  constexpr std::int32_t ExactUpTo = 1000000;
  if (total <= 0 || count < 0 || count > total || total > ExactUpTo) return false;
  const std::int64_t t = total;
  tenths = (2000 * static_cast<std::int64_t>(count) + t) / (2 * t);
  return true;
}

// PercentText's text right-aligned in width, built in place where it is
// exact.
void AppendPercent(std::string& line, std::int32_t count, std::int32_t total, std::size_t width) {
  std::int64_t tenths = 0;
  if (!ExactPercentTenths(count, total, tenths)) {
    AppendPadded(line, PercentText(count, total), width);
    return;
  }
  AppendNumber(line, tenths / 10, width > 2 ? width - 2 : 0);
  line += '.';
  line += static_cast<char>('0' + tenths % 10);
}

// One line built in place, into a buffer used again: up to 255 of them a
// report.
void EntryLine(std::string& line, int position, const std::string& text, std::int32_t count,
               std::int32_t scanned) {
  // The column holds the longest text a tally keeps.
  constexpr auto NameWidth = static_cast<std::size_t>(TallyTextMax);
  line.clear();
  AppendNumber(line, position, 2);
  line += ": ";
  // Capitals only start words, so the padding may come after them.
  const std::size_t nameAt = line.size();
  AppendReportName(line, text);
  if (line.size() - nameAt < NameWidth) line.append(NameWidth - (line.size() - nameAt), ' ');
  line += ' ';
  AppendNumber(line, count, 5);
  line += "     ";
  AppendPercent(line, count, scanned, 4);
  line += '%';
}

struct ReportWriter {
  TextFile file;
  std::string path;

  void Line(const std::string& s) {
    // What was written so far stays in the file.
    if (int e = TextWriteLine(file, s)) ThrowRunTimeError(e, path);
  }
};

}  // namespace

double PercentOf(std::int32_t count, std::int32_t total) {
  if (total == 0) return 0.0;
  return static_cast<double>(count) / static_cast<double>(total) * 100.0;
}

std::string PercentText(std::int32_t count, std::int32_t total) {
  if (total == 0) return "0.0";
  std::int64_t tenths = 0;
  if (!ExactPercentTenths(count, total, tenths)) return RealToText(PercentOf(count, total), 1);
  return NumberToText(static_cast<std::int32_t>(tenths / 10)) + "." +
         static_cast<char>('0' + tenths % 10);
}

std::string ReportWindowText(const ReportFacts& facts) {
  if (facts.windowFrom.empty()) return "";
  return " Messages written from " + facts.windowFrom + " to " + facts.windowTo;
}

std::string ReportHeadingText(StatKind kind, const std::string& systemName,
                              const std::string& dateText) {
  std::string heading =
      " " + std::string(KindInfoOf(kind).heading) + " found on " + systemName + " on " + dateText;
  return heading.substr(0, HeadingMax);
}

void OpenOutputFile(TextFile& file, const std::string& path, const OpenedCheck& checkOpened) {
  bool isLink = false;
  if (int e = TextCreate(file, path, &isLink)) {
    // A link planted where the file goes (a shared directory, a cron job
    // run as root) would have it written over whatever the link names.
    if (isLink)
      throw RunEnd(ExitRefused, "Unable to create [" + path + "]: it is a symbolic link",
                   EndLook::Beep);
    ThrowRunTimeError(e, path);
  }
  if (checkOpened) checkOpened(file.file);
}

std::int32_t WriteReport(const std::string& path, const ReportFacts& facts, const RankTable& rank,
                         const OpenedCheck& checkOpened, TextFile* readBack) {
  ReportWriter out;
  out.path = path;
  OpenOutputFile(out.file, path, checkOpened);

  const std::string heading = ReportHeadingText(facts.kind, facts.systemName, facts.dateText);
  const std::string rule =
      RepeatChar(static_cast<int>(std::max(heading.size(), RuleMin)), RuleChar);
  out.Line(rule);
  out.Line(heading);
  out.Line(rule);
  if (!facts.windowFrom.empty()) out.Line(ReportWindowText(facts));
  out.Line("");

  // Positions are numbered in three digits at most.
  const int positions = std::clamp<int>(facts.topN, 0, RankLimit);
  const auto countAt = [&rank](int p) {
    return static_cast<std::size_t>(p) < rank.counts.size()
               ? rank.counts[static_cast<std::size_t>(p)]
               : 0;
  };
  std::int64_t total = 0;
  for (int p = 1; p <= positions; ++p) total += countAt(p);
  const auto selected = static_cast<std::int32_t>(total);

  const std::int32_t scanned = facts.messagesScanned;
  std::string line;
  line.reserve(80);
  for (int p = 1; p <= positions; ++p) {
    const std::int32_t count = countAt(p);
    if (count == 0) continue;
    EntryLine(line, p, rank.names[static_cast<std::size_t>(p)], count, scanned);
    out.Line(line);
  }

  out.Line(rule);
  out.Line(" Total Scanned: " + PadLeft(NumberToText(scanned), 6) +
           "         Selected: " + PadLeft(NumberToText(selected), 4));
  out.Line("");
  out.Line(" Statistics created by MBTALLY v" + std::string(VersionText));
  if (readBack != nullptr) {
    CheckIo(TextReadBack(out.file), out.path);
    *readBack = std::move(out.file);
    return selected;
  }
  CheckIo(TextClose(out.file), out.path);
  return selected;
}
