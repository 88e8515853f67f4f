// The CSV's cells as a spreadsheet opens them: a name a user chose that
// begins like a formula gets a leading apostrophe, so it is shown and never
// run; every other name is written as the report shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stats/rank.h"
#include "stats/ranking_files.h"
#include "stats/report.h"

namespace {

std::string CsvOfOne(const std::string& name) {
  RankTable rank;
  rank.names = {"", name};
  rank.counts = {0, 1};
  ReportFacts facts;
  facts.topN = 1;
  facts.messagesScanned = 1;
  return RankingCsvText(facts, rank);
}

TEST(CsvCells, ANameThatBeginsLikeAFormulaIsDefused) {
  struct Case {
    const char* name;
    std::string written;  // the name in the base
    std::string row;      // the CSV's second line
  };
  const std::vector<Case> cases = {
      {"equals", "=Cmd|' /C Calc'!a0", "1,'=Cmd|' /C Calc'!a0,1,100.0\r\n"},
      {"plus", "+1+1", "1,'+1+1,1,100.0\r\n"},
      {"minus", "-2+3", "1,'-2+3,1,100.0\r\n"},
      {"at", "@SUM(A1)", "1,'@Sum(a1),1,100.0\r\n"},
      {"a formula that needs quoting too", "=HYPERLINK(\"x\",\"y\")",
       "1,\"'=Hyperlink(\"\"x\"\",\"\"y\"\")\",1,100.0\r\n"},
      // The report writes control bytes as "?": a leading tab or CR never
      // reaches the cell, and a formula after it is no formula.
      {"tab", "\t=1+1", "1,?=1+1,1,100.0\r\n"},
      {"carriage return", "\r=1+1", "1,?=1+1,1,100.0\r\n"},
      {"a letter", "Ann", "1,Ann,1,100.0\r\n"},
      {"a digit", "1+1", "1,1+1,1,100.0\r\n"},
      {"a blank first", " =1", "1, =1,1,100.0\r\n"},
      {"an apostrophe already", "'=1", "1,'=1,1,100.0\r\n"},
      {"a formula sign later on", "Ann=1", "1,Ann=1,1,100.0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CsvOfOne(c.written), "rank,name,count,share\r\n" + c.row);
  }
}

}  // namespace
