// Whole runs that post into a JAM area: what the screen and standard
// error say, the message as a reader finds it, the lists, what --check
// says a run would write, a damaged area refused with the report kept,
// and a run cut off at each of its file calls in turn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/jam/jam_records.h"
#include "checker/jam_checker.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/fault_run.h"
#include "support/in_process.h"
#include "support/jam_lock_peer.h"
#include "support/jam_post_area.h"
#include "support/jam_writer.h"
#include "support/real_terminal.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

std::string Text(const std::vector<unsigned char>& b) {
  return std::string(b.begin(), b.end());
}

// A JAM directory of two areas, fidonet.stats with four messages (one of
// them deleted) and local with one, and a control file that posts into
// fidonet.stats and deletes the report.
struct PostScene {
  TempDir dir;
  ControlLines lines;
  std::string ctl = dir.File("stats.ctl");
  std::string jam = dir.File("jam");
  std::string area = jam + "/fidonet.stats";

  PostScene() { Prepare(); }
  void Prepare() {
    for (const auto& e : fs::directory_iterator(dir.Path())) fs::remove_all(e.path());
    fs::create_directories(jam);
    WriteStatsAndLocalAreas(jam, 200, "Sender");
    lines.basePath = jam;
    lines.reportPath = dir.File("writers.txt");
    lines.postBoard = "fidonet.stats FIDO.STATS";
    lines.postOption = "POSTYES";
    lines.deleteOption = "DELYES";
    lines.boards = {"fidonet.stats", "local"};
    WriteControlFile(ctl, lines);
  }
  DetachedRun Run(std::vector<std::string> options = {}) {
    WriteControlFile(ctl, lines);
    options.push_back(ctl);
    return RunDetached(options, dir.Path());
  }
};

TEST(JamPostRun, StoresTheReportAsAMessageOfTheAreaAndListsIt) {
  PostScene s;
  const DetachedRun run = s.Run({"--echotoss", s.dir.File("echotoss.log")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("Writing message from 'Sysop' to 'All' in area FIDO.STATS...."),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Message stored as number 204 in area FIDO.STATS"), std::string::npos)
      << run.err;
  EXPECT_FALSE(PathExists(s.lines.reportPath)) << "DELYES deletes the report";

  const JamReadArea read = ReadJamArea(s.area, false);
  EXPECT_TRUE(read.problems.empty()) << read.problems.front();
  ASSERT_EQ(read.messages.size(), 5u);
  const JamReadMessage& m = read.messages.back();
  EXPECT_EQ(m.header.messageNumber, 204u);
  EXPECT_EQ(m.header.attribute, 0x01000001u);
  ASSERT_EQ(m.subfields.size(), 6u);
  EXPECT_EQ(m.subfields[0], (std::pair<std::uint16_t, std::string>{JamOAddress, "2:999/999"}));
  EXPECT_EQ(m.subfields[1].second, "Sysop");
  EXPECT_EQ(m.subfields[2].second, "All");
  EXPECT_EQ(m.subfields[3].second, "Best Writers Top 10");
  EXPECT_EQ(m.subfields[4].second.substr(0, 10), "2:999/999 ");
  EXPECT_EQ(m.subfields[4].second.size(), 18u);
  EXPECT_EQ(m.header.msgIdCrc, JamCrc(m.subfields[4].second));
  EXPECT_EQ(m.subfields[5].second, "MBTALLY v2.7");
  // The report's lines, the tear and origin lines; no kludge.
  EXPECT_EQ(m.text.find('\x01'), std::string::npos);
  EXPECT_EQ(m.text.find('\n'), std::string::npos);
  EXPECT_NE(m.text.find("Best Message Writers"), std::string::npos) << m.text;
  EXPECT_NE(m.text.find("\r--- MBTALLY v2.7\r * Origin: "), std::string::npos) << m.text;
  EXPECT_EQ(m.text.back(), '\r');

  EXPECT_EQ(Text(ReadFileBytes(s.jam + "/echomail.jam")), s.area + " 204\r\n");
  EXPECT_EQ(Text(ReadFileBytes(s.dir.File("echotoss.log"))), "FIDO.STATS\r\n");
  EXPECT_TRUE(PathExists(s.area + ".jlr"));
  EXPECT_TRUE(CheckJamArea(s.area).problems.empty());
  // The next run reads the posted message as any other.
  s.lines.postOption = "POSTNO";
  s.lines.deleteOption = "DELNO";
  ASSERT_EQ(s.Run().exitCode, 0);
  EXPECT_NE(Text(ReadFileBytes(s.lines.reportPath)).find("Sysop"), std::string::npos);
}

TEST(JamPostRun, TheCheckSaysTheAreaTheNumberAndTheListsAndWritesNothing) {
  PostScene s;
  const auto before = SnapshotDir(s.jam);
  const DetachedRun run = s.Run({"--check", "--echotoss", s.dir.File("echotoss.log")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Post: yes, area FIDO.STATS, from Sysop, to All"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Post number: 204\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Export list: " + s.jam + "/echomail.jam\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Export list: " + s.dir.File("echotoss.log") + "\n"), std::string::npos)
      << run.out;
  for (const std::string& d : SnapshotDiff(before, SnapshotDir(s.jam))) ADD_FAILURE() << d;
  EXPECT_FALSE(PathExists(s.dir.File("echotoss.log")));
}

TEST(JamPostRun, ADamagedAreaIsRefusedWithItsLineAndTheReportKept) {
  PostScene s;
  ASSERT_EQ(truncate((s.area + ".jdx").c_str(), 20), 0);
  const auto before = SnapshotDir(s.jam);
  const DetachedRun run = s.Run();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Message not posted: fidonet.stats.jdx is 20 bytes, not a whole number "
                         "of 8-byte index records"),
            std::string::npos)
      << run.err;
  for (const std::string& d : SnapshotDiff(before, SnapshotDir(s.jam))) ADD_FAILURE() << d;
  EXPECT_TRUE(PathExists(s.lines.reportPath)) << "a refused post keeps its report";
}

// A posting run cut off at each of its file calls in turn, in a child that
// the file layer kills on the spot at call k, as kill -9 does.
bool CutOffAt(const PostScene& s, long k) {
  const pid_t pid = fork();
  if (pid == 0) {
    StartInProcessRun();
    TestClock().Set({1994, 3, 5}, {9, 7, 0, 0});
    TestFiles().PlanCrashAt(k);
    _exit(RunProgramInProcess({s.ctl}));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(JamPostRun, AKillAtEveryCallOfARunLeavesAnAreaTheNextRunPostsInto) {
  PostScene s;
  const DirSnapshot before = SnapshotDir(s.jam);
  StartInProcessRun();
  TestClock().Set({1994, 3, 5}, {9, 7, 0, 0});
  TestFiles().Trace(true);
  ASSERT_EQ(RunProgramInProcess({s.ctl}), 0);
  TestFiles().Trace(false);
  const std::vector<FileCallRec> calls = TestFiles().Calls();
  const DirSnapshot clean = SnapshotDir(s.jam);
  ASSERT_GT(calls.size(), 40u);

  int seen[JamCutCount] = {};
  JamCut last = JamCut::Before;
  for (long k = 1; k <= static_cast<long>(calls.size()); ++k) {
    const FileCallRec& call = calls[static_cast<std::size_t>(k - 1)];
    SCOPED_TRACE("a kill at call " + std::to_string(k) + ", " + FileOpName(call.op) + " " +
                 call.path);
    s.Prepare();
    ASSERT_TRUE(CutOffAt(s, k)) << "the run did not reach call " << k;
    std::vector<std::string> problems;
    const DirSnapshot cut = SnapshotDir(s.jam);
    const JamCut state = JudgeJamCut(s.area, before, clean, cut, problems);
    if (!OtherProcessCanLockByte(s.area + ".jhr")) problems.push_back("the lock is held");
    const std::size_t records = cut.at("fidonet.stats.jdx").size() / 8;

    StartInProcessRun();
    TestClock().Set({1994, 3, 5}, {9, 30, 0, 0});
    if (const int code = RunProgramInProcess({s.ctl}); code != 0)
      problems.push_back("the next run ended with " + std::to_string(code));
    const JamReadArea next = ReadJamArea(s.area, false);
    for (const std::string& p : next.problems) problems.push_back("after the next run: " + p);
    if (next.messages.size() != records + 1 ||
        next.messages.back().header.messageNumber != 200 + records)
      problems.push_back("the next post is not number " + std::to_string(200 + records));
    for (const std::string& p : CheckJamArea(s.area).problems)
      problems.push_back("checker after the next run: " + p);
    for (const std::string& p : problems) ADD_FAILURE() << p;
    if (state < last)
      ADD_FAILURE() << "went back from " << JamCutName(last) << " to " << JamCutName(state);
    last = state;
    ++seen[static_cast<int>(state)];
  }
  for (int c = 0; c < JamCutCount; ++c)
    EXPECT_GT(seen[c], 0) << JamCutName(static_cast<JamCut>(c)) << " never reached";
  std::cout << "[ crashes  ] " << calls.size() << " kill points of a JAM posting run:";
  for (int c = 0; c < JamCutCount; ++c)
    std::cout << " " << JamCutName(static_cast<JamCut>(c)) << " " << seen[c] << ";";
  std::cout << "\n";
}

}  // namespace

namespace {

// Three posting runs one right after the other, as a batch runs the three
// statistics: three serials, each past the second of the area's change
// before it, so a tosser's duplicate check keeps all three.
TEST(JamPostRun, ThreeRunsInARowGetThreeSerials) {
  PostScene s;
  s.lines.deleteOption = "DELNO";
  for (int n = 0; n < 3; ++n) ASSERT_EQ(s.Run().exitCode, 0);
  const JamReadArea read = ReadJamArea(s.area, false);
  ASSERT_EQ(read.messages.size(), 7u);
  std::vector<std::uint32_t> serials;
  for (std::size_t i = 4; i < 7; ++i) {
    const std::string& msgId = read.messages[i].subfields.at(4).second;
    ASSERT_EQ(msgId.size(), 18u) << msgId;
    serials.push_back(static_cast<std::uint32_t>(std::stoul(msgId.substr(10), nullptr, 16)));
  }
  EXPECT_LT(serials[0], serials[1]);
  EXPECT_LT(serials[1], serials[2]);
  EXPECT_EQ(Text(ReadFileBytes(s.jam + "/echomail.jam")),
            s.area + " 204\r\n" + s.area + " 205\r\n" + s.area + " 206\r\n");
}

}  // namespace

namespace {

// The real program with the kernel's file size limit at limit bytes (a
// disk that is full past that size); its exit code.
int RunWithSizeLimit(const PostScene& s, rlim_t limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    const int fd = open("/dev/null", O_WRONLY);
    dup2(fd, 2);
    execl(MBTALLY_BINARY, MBTALLY_BINARY, s.ctl.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A disk full at every size from below the report to past the stored
// message: the run either stores the message whole and ends with 0, or
// ends with the write error and leaves the area and its list as they were.
TEST(JamPostRun, ADiskFullAtAnySizeLosesNothing) {
  PostScene s;
  // The report's size, from a run that only writes it.
  s.lines.postOption = "POSTNO";
  s.lines.deleteOption = "DELNO";
  ASSERT_EQ(s.Run().exitCode, 0);
  const rlim_t reportSize = ReadFileBytes(s.lines.reportPath).size();
  s.lines.postOption = "POSTYES";
  s.lines.deleteOption = "DELYES";
  WriteControlFile(s.ctl, s.lines);
  int failed = 0, stored = 0, failedInStore = 0;
  for (rlim_t limit = 200; limit <= 2000; limit += 60) {
    SCOPED_TRACE("files limited to " + std::to_string(limit) + " bytes");
    s.Prepare();
    WriteFileBytes(s.jam + "/echomail.jam", {});
    // Changed long ago: the run need not wait for a new second.
    for (const auto& e : fs::directory_iterator(s.jam)) {
      const timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
      utimensat(AT_FDCWD, e.path().c_str(), old, 0);
    }
    const DirSnapshot before = SnapshotDir(s.jam);
    const int code = RunWithSizeLimit(s, limit);
    if (code == 0) {
      ++stored;
      const JamReadArea read = ReadJamArea(s.area, false);
      EXPECT_EQ(read.messages.size(), 5u);
      EXPECT_EQ(Text(ReadFileBytes(s.jam + "/echomail.jam")), s.area + " 204\r\n");
    } else {
      ++failed;
      if (limit > reportSize) ++failedInStore;
      EXPECT_EQ(code, 101);
      for (const std::string& d : SnapshotDiff(before, SnapshotDir(s.jam))) ADD_FAILURE() << d;
    }
    EXPECT_TRUE(CheckJamArea(s.area).problems.empty());
  }
  std::cout << "[ full     ] " << failed << " runs ended by a full disk (" << failedInStore
            << " of them past the report of " << reportSize << " bytes), " << stored << " stored\n";
  // Both ends were reached: the limit fell inside the store for some runs.
  EXPECT_GT(failedInStore, 5);
  EXPECT_GT(stored, 0);
}

}  // namespace

namespace {

// The report must not be one of the lists a post writes: it would be
// posted as a list, or the list written over by the report.
TEST(JamPostRun, AReportNamingAListOfThePostIsRefusedBeforeItIsWritten) {
  struct Case {
    const char* name;
    std::string report;  // under the scene's directory
  };
  for (const Case& c :
       {Case{"echomail.jam", "jam/echomail.jam"}, Case{"ECHOMAIL.JAM", "jam/ECHOMAIL.JAM"},
        Case{"the echo toss log", "echotoss.log"},
        Case{"a file of the area", "jam/fidonet.stats.JDX"}}) {
    SCOPED_TRACE(c.name);
    PostScene s;
    s.lines.reportPath = s.dir.File(c.report);
    const DirSnapshot before = SnapshotDir(s.jam);
    const DetachedRun run = s.Run({"--echotoss", s.dir.File("echotoss.log")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Unable to create [" + s.lines.reportPath +
                           "]: it names a file of the message base"),
              std::string::npos)
        << run.err;
    for (const std::string& d : SnapshotDiff(before, SnapshotDir(s.jam))) ADD_FAILURE() << d;
  }
}

}  // namespace
