#include "stats/ranking_files.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/run_end.h"
#include "platform/text_file.h"
#include "util/code_page.h"
#include "util/text.h"
#include "util/version.h"

namespace {

struct Listed {
  int position;
  std::string name;  // UTF-8, as the report prints it
  std::int32_t count;
  std::string share;  // one decimal, as in the report
};

// The positions the report lists: those with a count, in position order.
std::vector<Listed> ListedPositions(const ReportFacts& facts, const RankTable& rank) {
  std::vector<Listed> listed;
  const int positions = std::clamp<int>(facts.topN, 0, RankLimit);
  for (int p = 1; p <= positions; ++p) {
    const auto slot = static_cast<std::size_t>(p);
    if (slot >= rank.counts.size() || rank.counts[slot] == 0) continue;
    const std::int32_t count = rank.counts[slot];
    listed.push_back({p, Utf8FromCp437(ReportNameText(rank.names[slot])), count,
                      PercentText(count, facts.messagesScanned)});
  }
  return listed;
}

std::int32_t SelectedOf(const std::vector<Listed>& listed) {
  std::int64_t total = 0;
  for (const Listed& l : listed) total += l.count;
  return static_cast<std::int32_t>(total);
}

// A cell a spreadsheet would take for a formula (=, +, -, @) or whose
// leading tab or carriage return hides one gets an apostrophe first: a
// name a user chose is shown, never run.
std::string Defused(const std::string& s) {
  if (s.empty() || std::string_view("=+-@\t\r").find(s.front()) == std::string_view::npos) return s;
  return "'" + s;
}

std::string CsvField(const std::string& text) {
  const std::string s = Defused(text);
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string quoted = "\"";
  for (char c : s) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Escaped(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? "" : s.substr(first);
}

void WriteWhole(const std::string& path, const std::string& text, const OpenedCheck& checkOpened) {
  TextFile file;
  OpenOutputFile(file, path, checkOpened);
  CheckIo(TextWrite(file, text), path);
  CheckIo(TextClose(file), path);
}

// The chart in its own units; the page scales it to the width it has, so
// a phone and a desktop both see every bar with its count at its end.
constexpr int ChartWidth = 400;
constexpr int ChartPad = 4;
constexpr int CountRoom = 56;  // right of the longest bar, for its count
constexpr int RowHeight = 38;
constexpr int LabelBaseline = 15;
constexpr int BarTop = 20;
constexpr int BarHeight = 14;

std::string Chart(const std::vector<Listed>& listed, const std::string& title) {
  std::int32_t most = 1;
  for (const Listed& l : listed) most = std::max(most, l.count);
  const int height = static_cast<int>(listed.size()) * RowHeight + ChartPad;
  const int longest = ChartWidth - 2 * ChartPad - CountRoom;
  std::string svg = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    NumberToText(ChartWidth) + " " + NumberToText(height) +
                    "\" role=\"img\" aria-label=\"" + title + "\">\n";
  int y = ChartPad;
  for (const Listed& l : listed) {
    const auto length =
        static_cast<int>(static_cast<std::int64_t>(longest) * std::max(l.count, 0) / most);
    const int width = std::max(length, 2);
    const std::string count = NumberToText(l.count);
    svg += "<text class=\"label\" x=\"" + NumberToText(ChartPad) + "\" y=\"" +
           NumberToText(y + LabelBaseline) + "\">" + NumberToText(l.position) + ". " +
           Escaped(l.name) + "</text>\n";
    svg += "<rect class=\"bar\" x=\"" + NumberToText(ChartPad) + "\" y=\"" +
           NumberToText(y + BarTop) + "\" width=\"" + NumberToText(width) + "\" height=\"" +
           NumberToText(BarHeight) + "\"><title>" + count + "</title></rect>\n";
    svg += "<text class=\"count\" x=\"" + NumberToText(ChartPad + width + 5) + "\" y=\"" +
           NumberToText(y + BarTop + BarHeight - 2) + "\">" + count + "</text>\n";
    y += RowHeight;
  }
  return svg + "</svg>\n";
}

constexpr const char* PageStyle =
    "body{margin:0;padding:1rem;font-family:system-ui,-apple-system,\"Segoe UI\",Roboto,"
    "sans-serif;color:#1f2328;background:#fff;line-height:1.4}\n"
    "main{max-width:46rem;margin:0 auto}\n"
    "h1{font-size:1.3rem;margin:0 0 .5rem}\n"
    "p{margin:.2rem 0}\n"
    "figure{margin:1rem 0;max-width:36rem}\n"
    "svg.chart{display:block;width:100%;height:auto}\n"
    ".label,.count{font-size:13px;fill:#1f2328}\n"
    ".bar{fill:#0969da}\n"
    "table{border-collapse:collapse;width:100%}\n"
    "th,td{padding:.3rem .5rem;border-bottom:1px solid #d0d7de;text-align:left;"
    "vertical-align:top}\n"
    "th.num,td.num{text-align:right;white-space:nowrap}\n"
    "td.name{overflow-wrap:anywhere}\n"
    "footer{margin-top:1rem;font-size:.85rem;color:#59636e}\n";

}  // namespace

std::string RankingCsvText(const ReportFacts& facts, const RankTable& rank) {
  std::string csv = "rank,name,count,share\r\n";
  for (const Listed& l : ListedPositions(facts, rank))
    csv += NumberToText(l.position) + "," + CsvField(l.name) + "," + NumberToText(l.count) + "," +
           l.share + "\r\n";
  return csv;
}

std::string RankingPageText(const ReportFacts& facts, const RankTable& rank) {
  const std::vector<Listed> listed = ListedPositions(facts, rank);
  const std::string heading = Escaped(
      Utf8FromCp437(Trimmed(ReportHeadingText(facts.kind, facts.systemName, facts.dateText))));
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>" +
      heading + "</title>\n<style>\n" + PageStyle + "</style>\n</head>\n<body>\n<main>\n<h1>" +
      heading + "</h1>\n";
  const std::string window = ReportWindowText(facts);
  if (!window.empty()) page += "<p class=\"window\">" + Escaped(Trimmed(window)) + "</p>\n";
  page += "<p class=\"totals\">Total Scanned: " + NumberToText(facts.messagesScanned) +
          ", Selected: " + NumberToText(SelectedOf(listed)) + "</p>\n";
  if (!listed.empty()) page += "<figure>\n" + Chart(listed, heading) + "</figure>\n";
  page +=
      "<table>\n<thead><tr><th class=\"num\">#</th><th>Name</th><th class=\"num\">Count</th>"
      "<th class=\"num\">Share</th></tr></thead>\n<tbody>\n";
  for (const Listed& l : listed)
    page += "<tr><td class=\"num\">" + NumberToText(l.position) + "</td><td class=\"name\">" +
            Escaped(l.name) + "</td><td class=\"num\">" + NumberToText(l.count) +
            "</td><td class=\"num\">" + l.share + "%</td></tr>\n";
  page += "</tbody>\n</table>\n<footer>Statistics created by MBTALLY v" + std::string(VersionText) +
          "</footer>\n</main>\n</body>\n</html>\n";
  return page;
}

void WriteRankingCsv(const std::string& path, const ReportFacts& facts, const RankTable& rank,
                     const OpenedCheck& checkOpened) {
  WriteWhole(path, RankingCsvText(facts, rank), checkOpened);
}

void WriteRankingPage(const std::string& path, const ReportFacts& facts, const RankTable& rank,
                      const OpenedCheck& checkOpened) {
  WriteWhole(path, RankingPageText(facts, rank), checkOpened);
}
