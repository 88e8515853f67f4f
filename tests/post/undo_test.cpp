// A store that fails before its export entry is taken back: the slot files
// as they were before it, byte for byte, also when the slot past the index
// held the remnant of an earlier store cut off by a crash. Once the message
// is stored, every end of the run says so.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/hudson/records.h"
#include "checker/base_checker.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/fault_run.h"
#include "support/in_process.h"
#include "support/lock_holder.h"
#include "support/run_harness.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

const char* const Files[] = {"MsgInfo.Bbs",  "MsgIdx.Bbs", "MsgHdr.Bbs",
                             "MsgToIdx.Bbs", "MsgTxt.Bbs", "ECHOMAIL.BBS"};

std::vector<std::vector<unsigned char>> FilesOf(const std::string& base) {
  std::vector<std::vector<unsigned char>> bytes;
  for (const char* name : Files) bytes.push_back(ReadFileBytes(base + name));
  return bytes;
}

// 13 messages with texts of one or two blocks, and what a store cut off
// after its header and receiver record leaves: both one past the index,
// the header naming the two text blocks written past the last message's.
void WriteBaseWithRemnant(const std::string& base) {
  BaseFixture b(base);
  for (int n = 1; n <= 13; ++n)
    b.Add(1 + n % 3, n, "All", "Writer " + std::to_string(n % 4), "Hello",
          std::string(n % 2 ? 300 : 100, static_cast<char>('a' + n)));
  b.Write();
  WriteExportList(base + "ECHOMAIL.BBS", {0, 1, 2});

  std::vector<unsigned char> text = ReadFileBytes(base + "MsgTxt.Bbs");
  const std::size_t firstBlock = text.size() / MsgTxtSize;
  for (int i = 0; i < 2; ++i) {
    std::vector<unsigned char> block(MsgTxtSize, 0);
    EncodeMsgTxt(MsgTxtRec{std::string(200, 'r')}, block.data());
    text.insert(text.end(), block.begin(), block.end());
  }
  WriteFileBytes(base + "MsgTxt.Bbs", text);
  MsgHdrRec orphan;
  orphan.msgNum = 14;
  orphan.board = 5;
  orphan.msgAttr = AttrEchoPending | AttrLocal;
  orphan.whoFrom = "Sysop";
  orphan.whoTo = "All";
  orphan.subject = "Best Writers Top 10";
  orphan.startBlock = static_cast<std::uint16_t>(firstBlock);
  orphan.numBlocks = 2;
  std::vector<unsigned char> headers = ReadFileBytes(base + "MsgHdr.Bbs");
  std::vector<unsigned char> rec(MsgHdrSize);
  EncodeMsgHdr(orphan, rec.data());
  headers.insert(headers.end(), rec.begin(), rec.end());
  WriteFileBytes(base + "MsgHdr.Bbs", headers);
  std::vector<unsigned char> receivers = ReadFileBytes(base + "MsgToIdx.Bbs");
  std::vector<unsigned char> to(MsgToIdxSize);
  EncodeMsgToIdx(MsgToIdxRec{"All"}, to.data());
  receivers.insert(receivers.end(), to.begin(), to.end());
  WriteFileBytes(base + "MsgToIdx.Bbs", receivers);
}

struct UndoCase {
  PlannedFault fault;
  bool byteForByte;  // false: the remnant could not be written back and went
};

const std::vector<UndoCase> UndoCases = {
    {{FileOp::Sync, 1, EIO, "MsgHdr.Bbs"}, true},
    {{FileOp::Sync, 1, EIO, "MsgTxt.Bbs"}, true},
    {{FileOp::Write, 1, ENOSPC, "MsgInfo.Bbs"}, true},
    {{FileOp::Write, 1, ENOSPC, "MsgIdx.Bbs"}, true},
    {{FileOp::Write, 1, ENOSPC, "ECHOMAIL.BBS"}, true},
    // The disk stays full: writing the remnant back fails as well.
    {{FileOp::Write, 1, ENOSPC, "MsgIdx.Bbs", true}, true},
    {{FileOp::Write, 1, ENOSPC, "", true}, false},
};

TEST(Undo, AFailedStorePutsTheSlotFilesBackOverARemnant) {
  for (const UndoCase& c : UndoCases) {
    SCOPED_TRACE(FaultText(c.fault));
    TempDir dir;
    const std::string base = dir.File("msgbase") + "/";
    mkdir(base.c_str(), 0755);
    WriteBaseWithRemnant(base);
    ASSERT_EQ(CheckBase(base), std::vector<std::string>{}) << "the remnant is no damage";
    ControlLines lines;
    lines.postOption = "POSTYES";
    lines.reportPath = dir.File("WRITERS.TXT");
    lines.basePath = dir.File("msgbase");
    WriteControlFile(dir.File("post.ctl"), lines);
    const auto before = FilesOf(base);

    StartInProcessRun();
    TestClock().Set(Date{1994, 3, 5}, TimeOfDay{9, 7, 0, 0});
    // Only the post's own calls: the report is written before it, and its
    // first read is the post's read-back.
    TestFiles().PlanActionAt(FileOp::Read, "WRITERS.TXT", [&] {
      TestFiles().InjectFault(c.fault.op, c.fault.fromNthOn ? 0 : c.fault.nth, c.fault.err,
                              c.fault.pathPart);
    });
    const int code = RunProgramInProcess({dir.File("post.ctl")});
    const std::string screen = WholeScreenText();

    EXPECT_EQ(code, ExpectedRunTimeError(c.fault.op, c.fault.err)) << screen;
    EXPECT_EQ(screen.find("Message stored"), std::string::npos) << screen;
    EXPECT_EQ(CheckBase(base), std::vector<std::string>{});
    EXPECT_TRUE(OtherProcessCanLock(base + "MsgInfo.Bbs"));
    const auto after = FilesOf(base);
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (c.byteForByte || i == 2 || i == 3) continue;
      EXPECT_TRUE(after[i] == before[i]) << Files[i] << " changed";
    }
    if (c.byteForByte) {
      for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_TRUE(after[i] == before[i]) << Files[i] << " is not as it was";
    } else {
      EXPECT_EQ(after[2].size(), 13u * MsgHdrSize) << "the slot went with its remnant";
      EXPECT_EQ(after[3].size(), 13u * MsgToIdxSize);
    }
  }
}

// After the store, a failing call still ends the run with its number, and
// the screen names the stored message: a rerun would post a second copy.
TEST(Undo, ARunTimeErrorAfterTheStoreShowsTheStoredMessage) {
  const std::vector<PlannedFault> faults = {
      {FileOp::Sync, 1, EIO, "ECHOMAIL.BBS"},     {FileOp::Sync, 1, EIO, "MsgIdx.Bbs"},
      {FileOp::Close, 1, EIO, "ECHOMAIL.BBS"},    {FileOp::Close, 1, EIO, "MsgHdr.Bbs"},
      {FileOp::Delete, 1, EACCES, "WRITERS.TXT"},
  };
  for (const PlannedFault& f : faults) {
    SCOPED_TRACE(FaultText(f));
    FaultScene scene(true, true);
    scene.Prepare();
    const RunResult run = RunScene(scene, {f});
    EXPECT_EQ(run.exitCode, ExpectedRunTimeError(f.op, f.err)) << run.screen;
    EXPECT_NE(run.screen.find("Run-time error "), std::string::npos) << run.screen;
    const std::size_t error = run.screen.find("Run-time error ");
    EXPECT_NE(run.screen.find("\xFE Message stored as number 15 in board 5", error),
              std::string::npos)
        << "after the error line: " << run.screen;
    EXPECT_EQ(run.screen.find("before the stop"), std::string::npos);
    EXPECT_EQ(ReadIndexFile(scene.base).size(), 15u);
    EXPECT_EQ(ReadExportList(scene.base + "ECHOMAIL.BBS").size(), 4u);
  }
}

}  // namespace
