// MSGID serials are unique per base whatever the timing: a tosser's
// duplicate check keeps only the first of two messages with one serial.
// The serial is taken under the lock from the UTC clock once it has passed
// the second of the base's last change; nothing is held after the store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/lock_holder.h"
#include "support/peer_writer.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/test_values.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

// A post waits only when the base was changed in the second it posts in,
// and only for the rest of it; a base changed earlier costs no wait, and
// no post waits after its store.
TEST(MsgIdSerial, APostWaitsOnlyForTheRestOfTheSecondOfTheBasesLastChange) {
  struct Case {
    const char* name;
    TimeOfDay second;  // of the second post; the first posts at 06:30:15.00
    std::int64_t waitedMs;
    std::uint32_t serial;
  };
  const std::uint32_t first = UtcSeconds(2026, 12, 25, 6, 30, 15);
  const Case cases[] = {
      {"at once", {6, 30, 15, 0}, 1000, first + 1},
      {"half a second later", {6, 30, 15, 50}, 500, first + 1},
      {"at the end of the second", {6, 30, 15, 99}, 10, first + 1},
      {"in the next second", {6, 30, 16, 0}, 0, first + 1},
      {"an hour later", {7, 30, 15, 0}, 0, first + 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchBase b;
    StartInProcessRun();
    TestClock().Set(Date{2026, 12, 25}, TimeOfDay{6, 30, 15, 0});
    ASSERT_EQ(RunProgramInProcess({b.Control("FROM", 1)}), 0);
    EXPECT_EQ(TestClock().SleptMs(), 0) << "a base the fixture wrote, and no hold after the store";
    StartInProcessRun();
    TestClock().Set(Date{2026, 12, 25}, c.second);
    ASSERT_EQ(RunProgramInProcess({b.Control("TO", 2)}), 0);
    EXPECT_EQ(TestClock().SleptMs(), c.waitedMs) << "no other delay in a run that goes well";
    EXPECT_EQ(SerialsFrom(b.base, 14), (std::vector<std::uint32_t>{first, c.serial}));
  }
}

TEST(MsgIdSerial, AClockAfter2038GivesItsSecondsUnsigned) {
  BatchBase b;
  StartInProcessRun();
  TestClock().Set(Date{2040, 1, 1}, TimeOfDay{12, 0, 0, 0});
  ASSERT_EQ(RunProgramInProcess({b.Control("FROM", 1)}), 0);
  StartInProcessRun();
  ASSERT_EQ(RunProgramInProcess({b.Control("TO", 2)}), 0);
  const std::uint32_t noon = UtcSeconds(2040, 1, 1, 12, 0, 0);
  EXPECT_EQ(noon, 2209032000u);
  EXPECT_EQ(SerialsFrom(b.base, 14), (std::vector<std::uint32_t>{noon, noon + 1}));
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

// The real program stopped in each wait of a post: while another program
// holds the lock, and while it waits for the second of the last post to
// pass. Nothing is stored by the stopped run, and the next post's serial
// is still a later one than every serial before it.
TEST(MsgIdSerial, AStopInEveryWaitOfAPostLeavesTheNextSerialDistinct) {
  struct Wait {
    const char* name;
    bool lockHeld;
  };
  for (const Wait& w : {Wait{"the lock wait", true}, Wait{"the wait for the next second", false}}) {
    SCOPED_TRACE(w.name);
    BatchBase b;
    // At the start of a second, so that the stopped post has most of it
    // left to wait.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::this_thread::sleep_for(std::chrono::seconds(1) - (now % std::chrono::seconds(1)) +
                                std::chrono::milliseconds(20));
    ASSERT_EQ(WaitExit(LaunchMbTally(b.Control("FROM", 1), b.dir.Path(), b.dir.File("1.err"))), 0);
    {
      std::unique_ptr<LockHolder> holder;
      if (w.lockHeld) holder = std::make_unique<LockHolder>(b.base + "MsgInfo.Bbs");
      const pid_t stopped = LaunchMbTally(b.Control("TO", 2), b.dir.Path(), b.dir.File("2.err"));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(stopped, SIGTERM);
      EXPECT_EQ(WaitExit(stopped), 255);
    }
    const std::string err = ReadText(b.dir.File("2.err"));
    EXPECT_EQ(err.find("Message stored"), std::string::npos) << err;
    if (!w.lockHeld) {
      EXPECT_NE(err.find("Writing message from"), std::string::npos) << err;
    }
    ASSERT_EQ(WaitExit(LaunchMbTally(b.Control("SUBJECT", 3), b.dir.Path(), b.dir.File("3.err"))),
              0);
    const std::vector<std::uint32_t> serials = SerialsFrom(b.base, 14);
    ASSERT_EQ(serials.size(), 2u) << "the stopped run stored nothing";
    EXPECT_GT(serials[1], serials[0]);
  }
}

}  // namespace
