// The final screen on standard error, as a cron job's log keeps it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/real_terminal.h"
#include "support/temp_dir.h"

namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// A report path that takes more than the 80 columns of a row on the
// screen ("Created [P]", "Creating [P] ..."): each line holds it whole,
// and the log is the one of a short path with the path put in, line for
// line, so that no line is split, dropped or doubled.
TEST(StandardError, ALineLongerThanARowIsOneLineOfTheLog) {
  TempDir dir;
  mkdir(dir.File("msgbase").c_str(), 0755);
  WriteThreeBoardBase(dir.File("msgbase"));
  auto runWithReport = [&dir](const std::string& report) {
    ControlLines lines;
    lines.reportPath = report;
    lines.basePath = dir.File("msgbase");
    WriteControlFile(dir.File("run.ctl"), lines);
    return RunDetached({"run.ctl"}, dir.Path());
  };
  const std::string shortPath = dir.File("r.txt");
  const DetachedRun reference = runWithReport(shortPath);
  ASSERT_EQ(reference.exitCode, 0);
  ASSERT_NE(reference.err.find("\u25A0 Created [" + shortPath + "]\n"), std::string::npos)
      << reference.err;
  // "\u25A0 Created [" and "]" take 12 columns, "\u25A0 Creating [" and "] ..." 17.
  for (std::size_t columns : {79u, 81u, 122u, 200u}) {
    SCOPED_TRACE("\"Created [P]\" in " + std::to_string(columns) + " columns");
    const std::size_t length = columns - 12;
    std::string sub = dir.File(std::string(length - dir.Path().size() - 7, 'd'));
    mkdir(sub.c_str(), 0755);
    const std::string report = sub + "/r.txt";
    ASSERT_EQ(report.size(), length);
    const DetachedRun run = runWithReport(report);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, Replaced(reference.err, shortPath, report));
    EXPECT_NE(run.err.find("\n\u25A0 Creating [" + report + "] ...\n"), std::string::npos);
  }
}

}  // namespace
