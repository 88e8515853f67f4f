// The ranking for other programs beside the report: CSV for scripts and a
// web page with a bar chart for the BBS's web server. Both are UTF-8, the
// names converted from code page 437 as the report prints them.
#pragma once

#include <string>

#include "stats/rank.h"
#include "stats/report.h"

// RFC 4180 with CR LF: "rank,name,count,share", then one row per listed
// position. Ends the run with the numbered error when the file cannot be
// written, as the report does.
// checkOpened sees each file as opened, as for the report (OpenOutputFile).
void WriteRankingCsv(const std::string& path, const ReportFacts& facts, const RankTable& rank,
                     const OpenedCheck& checkOpened = {});
// One self-contained HTML5 page: heading, totals, an inline SVG bar chart
// and a table; no script and nothing loaded from elsewhere.
void WriteRankingPage(const std::string& path, const ReportFacts& facts, const RankTable& rank,
                      const OpenedCheck& checkOpened = {});

// The texts of both, for tests and for the writers above.
std::string RankingCsvText(const ReportFacts& facts, const RankTable& rank);
std::string RankingPageText(const ReportFacts& facts, const RankTable& rank);
