// The report file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "control/control.h"
#include "stats/rank.h"

// What the report says besides the ranking.
struct ReportFacts {
  StatKind kind = StatKind::From;
  std::string systemName;
  std::string dateText;  // DD-MM-YYYY of the run
  std::int32_t topN = 0;
  std::int32_t messagesScanned = 0;
  // The days counted, DD-MM-YYYY, when the run counts a window only.
  std::string windowFrom = {}, windowTo = {};
};

struct File;
struct TextFile;

// Sees a file the run writes as opened, before anything is cut or written,
// and ends the run (RunEnd) to refuse it.
using OpenedCheck = std::function<void(const File&)>;

// Opens path for writing as every file the run writes is opened: a path
// whose last part is a symbolic link is refused, and checkOpened (when
// given) looks at the file itself, so a link or rename slipped in after
// any look at the name cannot lead the text onto another file.
void OpenOutputFile(TextFile& file, const std::string& path, const OpenedCheck& checkOpened);

// Writes the report to path and gives the number of messages selected:
// the counts of the ranked positions added up. With readBack, the report
// is not closed but handed over there, open for reading from its start:
// the post reads what this wrote, never the name again.
std::int32_t WriteReport(const std::string& path, const ReportFacts& facts, const RankTable& rank,
                         const OpenedCheck& checkOpened = {}, TextFile* readBack = nullptr);
double PercentOf(std::int32_t count, std::int32_t total);
// PercentOf with one decimal, as RealToText(PercentOf(count, total), 1)
// writes it, for a line of the report, the CSV or the page.
std::string PercentText(std::int32_t count, std::int32_t total);
// " Messages written from ... to ...", or empty for a run without a window.
std::string ReportWindowText(const ReportFacts& facts);
// The text of a ranked name or subject as the report prints it, without
// the padding: control bytes as "?", each word from a capital.
std::string ReportNameText(const std::string& name);
std::string ReportHeadingText(StatKind kind, const std::string& systemName,
                              const std::string& dateText);
