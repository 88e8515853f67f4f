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

// Writes the report to path and gives the number of messages selected:
// the counts of the ranked positions added up. checkOpened sees the file as
// opened, before anything is cut or written, and ends the run (RunEnd) to
// refuse it. A path whose last part is a symbolic link is refused.
std::int32_t WriteReport(const std::string& path, const ReportFacts& facts, const RankTable& rank,
                         const std::function<void(const File&)>& checkOpened = {});
double PercentOf(std::int32_t count, std::int32_t total);
// " Messages written from ... to ...", or empty for a run without a window.
std::string ReportWindowText(const ReportFacts& facts);
// The text of a ranked name or subject as the report prints it, without
// the padding: control bytes as "?", each word from a capital.
std::string ReportNameText(const std::string& name);
std::string ReportHeadingText(StatKind kind, const std::string& systemName,
                              const std::string& dateText);
