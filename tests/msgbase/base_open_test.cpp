#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "msgbase/base.h"
#include "msgbase/msgbase_env.h"
#include "platform/process.h"
#include "support/base_fixture.h"

namespace {

const std::vector<std::string> MixedCaseNames = {"MsgHdr.Bbs", "MsgIdx.Bbs", "MsgInfo.Bbs",
                                                 "MsgToIdx.Bbs", "MsgTxt.Bbs"};

using BaseOpen = MsgBaseTest;

TEST_F(BaseOpen, EmptyDirectoryBecomesAnEmptyBase) {
  OpenMessageBase(tmp.Path());  // no trailing '/'
  EXPECT_TRUE(MessageBase.BaseOpen);
  EXPECT_EQ(MessageBase.BaseDirectory, Dir());
  EXPECT_EQ(DirectoryNames(tmp.Path()), MixedCaseNames);
  EXPECT_EQ(ReadFileBytes(tmp.File("MsgInfo.Bbs")), std::vector<unsigned char>(MsgInfoSize, 0));
  for (const char* name : {"MsgIdx.Bbs", "MsgHdr.Bbs", "MsgToIdx.Bbs", "MsgTxt.Bbs"})
    EXPECT_TRUE(ReadFileBytes(tmp.File(name)).empty()) << name;
  EXPECT_EQ(FindFirstInBoard(1), -1);
}

TEST_F(BaseOpen, ShortInfoFileIsReplacedByAZeroRecord) {
  BaseFixture b(tmp.Path());
  b.Add(3, 1, "A", "B", "C");
  b.Write();
  WriteFileBytes(b.PathOf("MsgInfo.Bbs"), std::vector<unsigned char>(100, 0x55));
  OpenMessageBase(Dir());
  EXPECT_EQ(MessageBase.info.totalMsgs, 0);
  EXPECT_EQ(ReadFileBytes(b.PathOf("MsgInfo.Bbs")), std::vector<unsigned char>(MsgInfoSize, 0));
}

TEST_F(BaseOpen, ExistingInfoIsLoadedAndNothingIsRewritten) {
  BaseFixture b(tmp.Path());
  b.Add(3, 7, "A", "B", "C");
  b.Add(4, 9, "A", "B", "C");
  b.Write();
  std::vector<unsigned char> before = ReadFileBytes(b.PathOf("MsgInfo.Bbs"));
  OpenMessageBase(Dir());
  EXPECT_EQ(MessageBase.info.lowMsg, 7);
  EXPECT_EQ(MessageBase.info.highMsg, 9);
  EXPECT_EQ(MessageBase.info.totalMsgs, 2);
  EXPECT_EQ(MessageBase.info.activeMsgs[3], 1);
  EXPECT_EQ(ReadFileBytes(b.PathOf("MsgInfo.Bbs")), before);
}

TEST_F(BaseOpen, UpperCaseFilesAreUsedUnderTheirOwnNames) {
  BaseFixture b(tmp.Path());
  b.UpperCaseNames().Add(5, 1, "Sysop", "Joe", "Hello");
  b.Write();
  OpenMessageBase(Dir());
  EXPECT_EQ(DirectoryNames(tmp.Path()),
            (std::vector<std::string>{"MSGHDR.BBS", "MSGIDX.BBS", "MSGINFO.BBS", "MSGTOIDX.BBS",
                                      "MSGTXT.BBS"}));
  EXPECT_EQ(MessageBase.infoFile.path, Dir() + "MSGINFO.BBS");
  EXPECT_EQ(MessageBase.info.highMsg, 1);
  ASSERT_EQ(FindFirstInBoard(5), 0);
  MsgHdrRec h;
  ReadMsgHeader(0, h);
  EXPECT_EQ(h.subject, "Hello");
}

TEST_F(BaseOpen, ExactSpellingWinsOverAnotherOne) {
  BaseFixture exact(tmp.Path());
  exact.Add(1, 7, "A", "B", "C");
  exact.Write();
  MsgInfoRec other;
  other.highMsg = 9;
  std::vector<unsigned char> bytes(MsgInfoSize);
  EncodeMsgInfo(other, bytes.data());
  WriteFileBytes(tmp.File("MSGINFO.BBS"), bytes);
  OpenMessageBase(Dir());
  EXPECT_EQ(MessageBase.info.highMsg, 7);
}

TEST_F(BaseOpen, TwoOtherSpellingsOfOneFileAreRefused) {
  WriteFileBytes(tmp.File("MSGINFO.BBS"), {});
  WriteFileBytes(tmp.File("msginfo.bbs"), {});
  EXPECT_EQ(ExitCodeOf([&] { OpenMessageBase(Dir()); }), 0);
  EXPECT_FALSE(MessageBase.BaseOpen);
  std::string screen = ScreenText();
  EXPECT_NE(screen.find(Dir() + "MSGINFO.BBS"), std::string::npos) << screen;
  EXPECT_NE(screen.find(Dir() + "msginfo.bbs"), std::string::npos) << screen;
  // No third set of files was begun.
  EXPECT_EQ(DirectoryNames(tmp.Path()), (std::vector<std::string>{"MSGINFO.BBS", "msginfo.bbs"}));
}

TEST_F(BaseOpen, EmptyDirectoryTextIsTheCurrentDirectory) {
  char* previous = getcwd(nullptr, 0);
  ASSERT_NE(previous, nullptr);
  ASSERT_EQ(chdir(tmp.Path().c_str()), 0);
  OpenMessageBase("");
  CloseMessageBase();
  ASSERT_EQ(chdir(previous), 0);
  free(previous);
  EXPECT_EQ(MessageBase.BaseDirectory, "");
  EXPECT_EQ(DirectoryNames(tmp.Path()), MixedCaseNames);
}

TEST_F(BaseOpen, ShortDirectoryNamesGetTheirSeparatorToo) {
  // "ab" would have been a drive name on DOS; here it is a directory.
  TempDir inside;
  std::string sub = inside.File("ab");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(inside.Path().c_str()), 0);
  OpenMessageBase("ab");
  std::string dir = MessageBase.BaseDirectory;
  CloseMessageBase();
  ASSERT_EQ(chdir(previous), 0);
  free(previous);
  EXPECT_EQ(dir, "ab/");
  EXPECT_EQ(DirectoryNames(sub).size(), 5u);
  EXPECT_EQ(DirectoryNames(inside.Path()), std::vector<std::string>{"ab"});
}

TEST_F(BaseOpen, SecondOpenChangesNothing) {
  OpenMessageBase(Dir());
  TempDir another;
  OpenMessageBase(another.Path());
  EXPECT_EQ(MessageBase.BaseDirectory, Dir());
  EXPECT_TRUE(DirectoryNames(another.Path()).empty());
}

TEST_F(BaseOpen, CloseIsHarmlessTwiceAndTheBaseOpensAgain) {
  CloseMessageBase();
  OpenMessageBase(Dir());
  CloseMessageBase();
  CloseMessageBase();
  EXPECT_FALSE(MessageBase.BaseOpen);
  EXPECT_FALSE(MessageBase.BaseLocked);
  EXPECT_EQ(MessageBase.infoFile.fd, -1);
  EXPECT_EQ(MessageBase.txtFile.fd, -1);
  OpenMessageBase(Dir());
  EXPECT_TRUE(MessageBase.BaseOpen);
}

TEST_F(BaseOpen, MissingDirectoryEndsTheRunWithError3) {
  EXPECT_EQ(ExitCodeOf([&] { OpenMessageBase(tmp.File("none/deeper")); }), 3);
  EXPECT_FALSE(MessageBase.BaseOpen);
  EXPECT_NE(ScreenText().find("Run-time error 3"), std::string::npos) << ScreenText();
}

bool EarlierHandlerSawBaseOpen = true;
int EarlierHandlerCalls = 0;
ExitProc BeforeEarlier = nullptr;

void EarlierHandler() {
  ++EarlierHandlerCalls;
  EarlierHandlerSawBaseOpen = MessageBase.BaseOpen;
  if (BeforeEarlier != nullptr) BeforeEarlier();
}

TEST_F(BaseOpen, ExitClosesTheBaseFirstAndThenHandsOn) {
  EarlierHandlerCalls = 0;
  BeforeEarlier = SwapExitProc(EarlierHandler);
  OpenMessageBase(Dir());
  CloseMessageBase();
  OpenMessageBase(Dir());
  EXPECT_EQ(ExitCodeOf([] { ProcessExit(7); }), 7);
  EXPECT_FALSE(MessageBase.BaseOpen);
  EXPECT_EQ(EarlierHandlerCalls, 1);
  EXPECT_FALSE(EarlierHandlerSawBaseOpen);
}

}  // namespace
