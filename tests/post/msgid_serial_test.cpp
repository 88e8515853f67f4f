// MSGID serials are unique per base whatever the timing: a tosser's
// duplicate check keeps only the first of two messages with one serial.
// The serial is taken under the lock from the UTC clock, and the lock is
// kept until that second is over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/peer_writer.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/test_values.h"

namespace {

// The serials of the messages from slot first on, in slot order.
std::vector<std::uint32_t> SerialsFrom(const std::string& base, std::size_t first) {
  std::vector<std::uint32_t> serials;
  const std::vector<MsgHdrRec> headers = ReadHeaderFile(base);
  for (std::size_t slot = first; slot < headers.size(); ++slot) {
    const std::string body = ReadMessageBody(base, headers[slot]);
    const std::size_t line = body.find("\x01MSGID: ");
    const std::size_t end = body.find('\r', line);
    if (line == std::string::npos || end == std::string::npos || end < 8) {
      ADD_FAILURE() << "slot " << slot << " has no MSGID line";
      continue;
    }
    serials.push_back(static_cast<std::uint32_t>(std::stoul(body.substr(end - 8, 8), nullptr, 16)));
  }
  return serials;
}

struct BatchBase {
  TempDir dir;
  std::string base = dir.File("msgbase") + "/";
  BatchBase() {
    mkdir(base.c_str(), 0755);
    WriteThreeBoardBase(base);
  }
  // A posting control file of its own for each statistic of the batch.
  std::string Control(const std::string& kind, int n) {
    ControlLines lines;
    lines.kind = kind;
    lines.postOption = "POSTYES";
    lines.reportPath = dir.File(kind + std::to_string(n) + ".TXT");
    lines.basePath = dir.File("msgbase");
    const std::string path = dir.File(kind + std::to_string(n) + ".ctl");
    WriteControlFile(path, lines);
    return path;
  }
};

TEST(MsgIdSerial, PostsOfABatchWithinOneSecondEachGetALaterSerial) {
  BatchBase b;
  StartInProcessRun();
  TestClock().Set(Date{1994, 3, 5}, TimeOfDay{9, 7, 0, 0});
  const char* kinds[] = {"FROM", "TO", "SUBJECT", "FROM", "TO", "SUBJECT", "FROM", "TO"};
  int n = 0;
  for (const char* kind : kinds) {
    StartInProcessRun();  // the fake clock runs on from one run to the next
    ASSERT_EQ(RunProgramInProcess({b.Control(kind, ++n)}), 0) << kind;
  }
  const std::vector<std::uint32_t> serials = SerialsFrom(b.base, 14);
  ASSERT_EQ(serials.size(), 8u);
  EXPECT_EQ(serials[0], UtcSeconds(1994, 3, 5, 9, 7, 0));
  for (std::size_t i = 1; i < serials.size(); ++i)
    EXPECT_GT(serials[i], serials[i - 1]) << "post " << i + 1 << " of the batch";
}

TEST(MsgIdSerial, TheLockIsKeptOnlyForTheRestOfTheSecond) {
  struct Case {
    int hundredths;  // of the second the run posts in
    std::int64_t keptMs;
  } cases[] = {{0, 1000}, {50, 500}, {99, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hundredths);
    BatchBase b;
    StartInProcessRun();
    TestClock().Set(Date{2026, 12, 25}, TimeOfDay{6, 30, 15, c.hundredths});
    ASSERT_EQ(RunProgramInProcess({b.Control("FROM", 1)}), 0);
    EXPECT_EQ(TestClock().SleptMs(), c.keptMs) << "no other delay in a run that goes well";
    EXPECT_EQ(SerialsFrom(b.base, 14),
              std::vector<std::uint32_t>{UtcSeconds(2026, 12, 25, 6, 30, 15)});
  }
}

TEST(MsgIdSerial, AClockOutsideTheSerialsYearsGivesZerosAndNoWait) {
  BatchBase b;
  StartInProcessRun();
  TestClock().Set(Date{2040, 1, 1}, TimeOfDay{12, 0, 0, 0});
  ASSERT_EQ(RunProgramInProcess({b.Control("FROM", 1)}), 0);
  EXPECT_EQ(SerialsFrom(b.base, 14), std::vector<std::uint32_t>{0});
  EXPECT_EQ(TestClock().SleptMs(), 0);
}

// The real program, several processes started at once on one base: each
// takes the lock in turn, and none gets the serial of another.
TEST(MsgIdSerial, PostingProcessesStartedAtOnceGetDistinctSerials) {
  BatchBase b;
  const char* kinds[] = {"FROM", "TO", "SUBJECT", "FROM"};
  std::vector<pid_t> runs;
  int n = 0;
  for (const char* kind : kinds) {
    const std::string control = b.Control(kind, ++n);
    runs.push_back(LaunchMbTally(control, b.dir.Path(), b.dir.File(std::to_string(n) + ".err")));
  }
  for (pid_t pid : runs) EXPECT_EQ(WaitExit(pid), 0);
  const std::vector<std::uint32_t> serials = SerialsFrom(b.base, 14);
  ASSERT_EQ(serials.size(), 4u);
  EXPECT_EQ(std::set<std::uint32_t>(serials.begin(), serials.end()).size(), 4u)
      << "two messages carry one serial";
  for (std::size_t i = 1; i < serials.size(); ++i)
    EXPECT_GT(serials[i], serials[i - 1]) << "in the order the base got them";
}

}  // namespace
