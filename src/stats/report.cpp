#include "stats/report.h"

#include <algorithm>

#include "control/control.h"
#include "driver/run.h"
#include "platform/console.h"
#include "platform/run_error.h"
#include "platform/text_file.h"
#include "stats/counters.h"
#include "stats/rank.h"
#include "util/text.h"

namespace {

constexpr std::size_t HeadingMax = 80;
constexpr std::size_t RuleMin = 55;
constexpr char RuleChar = '\xC4';

// A control byte in a name would break the report's lines, end the file
// early when it is read back (0x1A) or forge a control line (0x01) in the
// posted echomail.
std::string PrintableText(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32) c = '?';
  return s;
}

std::string EntryLine(int position, const std::string& text, std::int32_t count,
                      std::int32_t scanned) {
  return PadLeft(NumberToText(position), 2) + ": " + ProperCase(PadRight(PrintableText(text), 35)) +
         " " + PadLeft(NumberToText(count), 5) + "     " +
         PadLeft(RealToText(PercentOf(count, scanned), 1), 4) + "%";
}

struct ReportWriter {
  TextFileRec file;
  std::string path;

  void Line(const std::string& s) {
    if (int e = TextWriteLine(file, s)) {
      // What was written so far stays in the file.
      TextClose(file);
      RunTimeError(e, path);
    }
  }
};

}  // namespace

double PercentOf(std::int32_t count, std::int32_t total) {
  if (total == 0) return 0.0;
  return static_cast<double>(count) / static_cast<double>(total) * 100.0;
}

std::string ReportHeadingText() {
  const std::string kind = UpperCase(ControlSettings.KindText);
  std::string what;
  if (kind == "FROM")
    what = "Best Message Writers";
  else if (kind == "TO")
    what = "Best Message Receivers";
  else if (kind == "SUBJECT")
    what = "Best Subjects";
  else
    return std::string();
  std::string heading = " " + what + " found on " + ControlSettings.SystemName + " on " + DateText;
  return heading.substr(0, HeadingMax);
}

void WriteReport() {
  const ControlSettingsRec& cs = ControlSettings;
  ReportWriter out;
  out.path = cs.ReportPath;
  CheckIo(TextCreate(out.file, out.path), out.path);

  const std::string heading = ReportHeadingText();
  const std::string rule =
      RepeatChar(static_cast<int>(std::max(heading.size(), RuleMin)), RuleChar);
  out.Line(rule);
  out.Line(heading);
  out.Line(rule);
  out.Line("");

  // Positions are numbered in three digits at most.
  const int positions = std::clamp<int>(cs.TopN, 0, RankLimit);
  const auto countAt = [](int p) {
    return static_cast<std::size_t>(p) < RankTable.Counts.size()
               ? RankTable.Counts[static_cast<std::size_t>(p)]
               : 0;
  };
  std::int64_t selected = 0;
  for (int p = 1; p <= positions; ++p) selected += countAt(p);
  RunCounters.MessagesSelected = static_cast<std::int32_t>(selected);

  const std::int32_t scanned = RunCounters.MessagesScanned;
  for (int p = 1; p <= positions; ++p) {
    const std::int32_t count = countAt(p);
    if (count != 0)
      out.Line(EntryLine(p, RankTable.Names[static_cast<std::size_t>(p)], count, scanned));
  }

  out.Line(rule);
  out.Line(" Total Scanned: " + PadLeft(NumberToText(scanned), 6) +
           "         Selected: " + PadLeft(NumberToText(RunCounters.MessagesSelected), 4));
  out.Line("");
  // Ends the scan's "Creating [" row on the console.
  ConEndLine();
  out.Line(" Statistics created by MBTALLY v" + VersionText);
  CheckIo(TextClose(out.file), out.path);
}
