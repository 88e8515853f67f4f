// Posting the report: the stored message, its header and export entry,
// the lock failure path and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "base/hudson/base.h"
#include "base/hudson/hudson_areas.h"
#include "control/control.h"
#include "driver/run.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "post/post.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/lock_holder.h"
#include "support/run_harness.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/test_values.h"
#include "util/text.h"

namespace {

// The buffer holds eight digits and the closing NUL. The zero padding matters because a serial is
// compared as text, so 0x1A2B has to read 00001A2B.
std::string Hex8(std::uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// Binary mode keeps each CR LF as it stands, which the line-by-line comparison of the report
// depends on. A file that cannot be opened reads as an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test changes lines as it needs and then calls Run. The base starts with 14 records, so a
// stored message is the fifteenth, and a count still at 14 means nothing was stored.
class Posting : public ::testing::Test {
 protected:
  void SetUp() override {
    base = dir.File("msgbase");
    mkdir(base.c_str(), 0755);
    WriteThreeBoardBase(base);
    lines.reportPath = dir.File("WRITERS.TXT");
    lines.basePath = base;
    lines.postOption = "POSTYES";
    ctl = dir.File("post.ctl");
    StartInProcessRun();
    TestClock().Set(Date{1994, 3, 5}, TimeOfDay{9, 7, 0, 0});
  }
  // The control file is written at every call, not in SetUp, so that what a test has changed in
  // lines reaches the program.
  int Run() {
    WriteControlFile(ctl, lines);
    return RunProgramInProcess({ctl});
  }
  TempDir dir;
  std::string base, ctl;
  ControlLines lines;
};

TEST_F(Posting, StoresTheReportAsAnEchomailMessage) {
  ASSERT_EQ(Run(), 0);
  std::vector<MsgHdrRec> headers = ReadHeaderFile(base);
  std::vector<MsgIdxRec> index = ReadIndexFile(base);
  ASSERT_EQ(headers.size(), 15u);
  ASSERT_EQ(index.size(), 15u);
  // Slots count from zero and message numbers here from one: the new message is number 15 in slot
  // 14, and the export list names it by slot.
  const MsgHdrRec& h = headers[14];
  EXPECT_EQ(h.msgNum, 15);
  EXPECT_EQ(index[14].msgNum, 15);
  EXPECT_EQ(index[14].board, 5);
  EXPECT_EQ(h.msgAttr, 0x60);
  EXPECT_EQ(h.board, 5);
  EXPECT_EQ(h.whoTo, "All");
  EXPECT_EQ(h.whoFrom, "Sysop");
  EXPECT_EQ(h.subject, "Best Writers Top 10");
  EXPECT_EQ(h.origZone, 2);
  EXPECT_EQ(h.origNet, 999);
  EXPECT_EQ(h.origNode, 999);
  EXPECT_EQ(h.destZone + h.destNet + h.destNode, 0);
  EXPECT_EQ(h.postDate, "03-05-94");
  EXPECT_EQ(h.postTime, "09:07");
  EXPECT_EQ(ReadToIdxFile(base)[14].name, "All");

  // The report goes in line by line, each line ended by a lone CR.
  std::string report = ReadText(lines.reportPath);
  std::string body;
  // Swaps each CR LF for a lone CR, so "ab\r\n\r\n" becomes "ab\r\r". It counts on every line of
  // the report, the last one included, ending in CR LF.
  for (std::size_t at = 0; at < report.size();) {
    std::size_t end = report.find("\r\n", at);
    body += report.substr(at, end - at) + "\r";
    at = end + 2;
  }
  // The serial is the fake clock's time in UTC seconds, so the whole text can be compared exactly.
  // The body already ends in a CR, and the two further ones leave two empty lines above the tear
  // line.
  std::string expected = "\x01PID: MBTALLY v2.7\r\x01MSGID: 2:999/999 " +
                         Hex8(UtcSeconds(1994, 3, 5, 9, 7, 0)) + "\r" + body +
                         "\r\r--- MBTALLY v2.7\r"
                         " * Origin: Message posted with MBTALLY v2.7 (2:999/999)\r";
  EXPECT_EQ(ReadMessageBody(base, h), expected);
  // Rounds up to whole blocks of 255 bytes: 255 bytes give 509 / 255 = 1 block, 256 bytes give 510
  // / 255 = 2.
  EXPECT_EQ(h.numBlocks, (expected.size() + 254) / 255);

  EXPECT_EQ(ReadExportList(dir.File("msgbase/ECHOMAIL.BBS")), std::vector<std::uint16_t>{14})
      << "the export entry is the slot of the new message";
  MsgInfoRec info = ReadInfoFile(base);
  EXPECT_EQ(info.highMsg, 15);
  EXPECT_EQ(info.totalMsgs, 14);
  // The board counters start at board 1, so index 4 is board 5.
  EXPECT_EQ(info.activeMsgs[4], 1);
  EXPECT_EQ(console::ScreenRowTrimmed(14),
            "\xFE Writing message from 'Sysop' to 'All' in board 5....");
  EXPECT_TRUE(PathExists(lines.reportPath)) << "DELNO keeps the report";
}

TEST_F(Posting, DeleteAfterPostingRemovesTheReport) {
  lines.deleteOption = "DELYES";
  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(PathExists(lines.reportPath));
  EXPECT_EQ(ReadIndexFile(base).size(), 15u);
}

TEST_F(Posting, LockedBaseShowsTheBannerAgainAndKeepsTheReport) {
  // Deleting is switched on so that the report still being there proves the failed post kept it,
  // not the setting.
  lines.deleteOption = "DELYES";
  LockHolder bbs(base + "/MsgInfo.Bbs");
  ASSERT_TRUE(bbs.Holding());
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(console::ScreenRowTrimmed(1), "MBTALLY v2.7");
  for (int row = 2; row <= 5; ++row) EXPECT_EQ(console::ScreenRowTrimmed(row), "") << "row " << row;
  EXPECT_EQ(console::ScreenRowTrimmed(6), "\xFE Unable to lock message base in " + base);
  EXPECT_EQ(console::ScreenRowTrimmed(7), "");
  // ScreenRowTrimmed counts rows from 1 but cells from 0, so cells[5] is row 6. Column 0 is the
  // mark and column 2 the first letter of the text, each with its own colour.
  EXPECT_EQ(console::Screen().cells[5][0].colour, 12);
  EXPECT_EQ(console::Screen().cells[5][2].colour, 15);
  EXPECT_EQ(TestClock().SleptMs() >= 15000, true) << "the whole retry window was waited";
  EXPECT_TRUE(PathExists(lines.reportPath));
  EXPECT_FALSE(PathExists(base + "/MbUnLock.Now")) << "the semaphore this run made is gone";
  EXPECT_EQ(ReadIndexFile(base).size(), 14u);
  EXPECT_FALSE(PathExists(base + "/ECHOMAIL.BBS"));
  EXPECT_EQ(OpenDescriptorsUnder(base), std::vector<std::string>{}) << "the base was closed";
}

TEST_F(Posting, BoardOutsideTheBaseIsRefusedBeforeTheLock) {
  // The values lie just outside both ends of the range, and 257 would become the valid board 1 if
  // it were cut to a byte before the check.
  for (const char* board : {"0", "201", "257", "-1"}) {
    lines.postBoard = board;
    lines.deleteOption = "DELYES";
    StartInProcessRun();
    ASSERT_EQ(Run(), 1) << board;
    EXPECT_EQ(
        console::ScreenRowTrimmed(14),
        "\xFE Message not posted: board " + std::string(board) + " is not a board from 1 to 200");
    EXPECT_EQ(ReadIndexFile(base).size(), 14u);
    EXPECT_TRUE(PathExists(lines.reportPath)) << "a report that was not posted stays";
    EXPECT_FALSE(PathExists(base + "/MbUnLock.Now"));
  }
}

// PostReport on its own, with a report written by the test.
class PostReportAlone : public ::testing::Test {
 protected:
  // No base is written here, so the first post goes into a directory without base files. The
  // sender name and the zone are chosen too large for their header fields.
  void SetUp() override {
    StartInProcessRun();
    TestClock().Set(Date{2026, 12, 22}, TimeOfDay{20, 30, 0, 0});
    settings.postLine = ControlLine{"7", 2};
    settings.postFrom = std::string(40, 'F');
    settings.postTo = "Everybody";
    settings.systemAddress = "300:280/100.5";
    settings.kind = StatKind::Subject;
    settings.topN = 5;
    settings.reportPath = dir.File("r.txt");
    settings.basePath = dir.Path();
  }
  // Posts the report and returns only its lines as stored, leaving the whole header in last for
  // the test to look at. It can be called again in one test, since the newest message is the last
  // header.
  std::string Post(const std::string& report) {
    // The temporary stream is closed at the end of this statement, so the report is complete on
    // disk before PostReport reads it.
    std::ofstream(settings.reportPath, std::ios::binary) << report;
    // Clearing puts the post's own output on the top rows, where the test of long names looks for
    // it.
    console::ClearScreen();
    EXPECT_EQ(ExitCodeOf([&] {
                // The base lives only inside the lambda, so it is destroyed before the files are
                // read back below.
                MessageBase base(settings.basePath);
                EXPECT_EQ(PostReport(settings, base, HudsonPostArea(settings), HudsonWords).outcome,
                          PostOutcome::Posted);
              }),
              -1);
    std::vector<MsgHdrRec> headers = ReadHeaderFile(dir.Path());
    last = headers.back();
    std::string body = ReadMessageBody(dir.Path(), last);
    // Between the MSGID line and the tear-line block.
    std::size_t from = body.find('\r', body.find("MSGID")) + 1;
    // The search runs from the end and matches the last two CRs before the tear line, so the
    // report keeps its own: "short\r\r\r--- " gives "short\r".
    std::size_t to = body.rfind("\r\r--- ");
    return body.substr(from, to - from);
  }
  TempDir dir;
  ControlSettings settings;
  MsgHdrRec last;
};

TEST_F(PostReportAlone, ReportLinesAreCutTo80AndAnEmptyReportGivesOneEmptyLine) {
  // The 20 characters past column 80 are dropped, not carried over to a line of their own.
  EXPECT_EQ(Post(std::string(100, 'x') + "\r\nshort\r\n"), std::string(80, 'x') + "\rshort\r");
  EXPECT_EQ(Post(""), "\r");
}

TEST_F(PostReportAlone, LongNamesAndZonesKeepWhatTheHeaderCanHold) {
  Post("line\r\n");
  EXPECT_EQ(last.whoFrom, std::string(35, 'F'));
  // The header keeps the low byte of the zone, 300 - 256 = 44, while the MSGID and origin lines
  // carry the full address.
  EXPECT_EQ(last.origZone, 300 & 0xFF);
  std::string body = ReadMessageBody(dir.Path(), last);
  EXPECT_NE(body.find("\x01MSGID: 300:280/100.5 "), std::string::npos);
  EXPECT_NE(body.find("(300:280/100.5)\r"), std::string::npos);
  EXPECT_EQ(body.substr(body.size() - 1), "\r") << "the origin line ends the text";
  std::string screen;
  // The message is 95 characters long and runs over the end of an 80-column row, so the rows are
  // joined before the search.
  for (int row = 1; row <= 3; ++row) screen += ScreenRowText(row);
  EXPECT_NE(screen.find("from '" + std::string(40, 'F') + "' to 'Everybody' in board 7...."),
            std::string::npos)
      << "the console shows the whole sender name";
}

}  // namespace
