/*
 * Tests opening and closing a Hudson message base on disk, from an empty directory to files that
 * are cut short, missing or spelled in more than one way. BaseFixture writes the starting files;
 * the tests then compare directory names, file bytes, the loaded info record and open descriptors
 * with what opening should have left. Open keeps its result in the fixture's base member and
 * returns a reference to it, which is dead once base is reset or replaced. A refusal ends the run:
 * ExitCodeOf gives the exit code, base stays empty and ScreenText holds the message.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/hudson/base.h"
#include "base/hudson/lock.h"
#include "base/hudson/msgbase_env.h"
#include "platform/run_end.h"
#include "support/base_fixture.h"
#include "support/base_walk.h"
#include "support/lock_holder.h"

namespace {

// Kept in sorted order, because comparing two vectors also compares the order of their names.
const std::vector<std::string> MixedCaseNames = {"MsgHdr.Bbs", "MsgIdx.Bbs", "MsgInfo.Bbs",
                                                 "MsgToIdx.Bbs", "MsgTxt.Bbs"};

using BaseOpen = MsgBaseTest;

TEST_F(BaseOpen, EmptyDirectoryBecomesAnEmptyBase) {
  MessageBase& mb = Open(tmp.Path());  // no trailing '/'
  EXPECT_TRUE(mb.IsOpen());
  // The directory was given without its '/', and the base has added it.
  EXPECT_EQ(mb.Directory(), Dir());
  EXPECT_EQ(DirectoryNames(tmp.Path()), MixedCaseNames);
  // A new info file is one whole record of zeros, while the other four files start with no bytes
  // at all.
  EXPECT_EQ(ReadFileBytes(tmp.File("MsgInfo.Bbs")), std::vector<unsigned char>(MsgInfoSize, 0));
  for (const char* name : {"MsgIdx.Bbs", "MsgHdr.Bbs", "MsgToIdx.Bbs", "MsgTxt.Bbs"})
    EXPECT_TRUE(ReadFileBytes(tmp.File(name)).empty()) << name;
  EXPECT_EQ(FindFirstInBoard(mb, 1), -1);
}

// An info file cut inside its record is damage: a zero record written over
// it would give every message number out again. Only an empty one is new.
TEST_F(BaseOpen, AnInfoFileCutInsideItsRecordIsNeverOverwritten) {
  struct Case {
    std::size_t size;
    const char* refusal;  // for writing; nullptr: opened
  };
  // The sizes cover both edges of a cut record, 1 and 405 bytes, one size between them, and the
  // empty file, which is not refused.
  const std::vector<Case> cases = {
      {0, nullptr},
      {1, "is cut short (1 byte of its 406-byte record)"},
      {100, "is cut short (100 bytes of its 406-byte record)"},
      {405, "is cut short (405 bytes of its 406-byte record)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    StartInProcessRun();
    BaseFixture b(tmp.Path());
    b.Add(3, 1, "A", "B", "C");
    b.Write();
    std::vector<unsigned char> bytes(c.size, 0x55);
    if (c.size > 4) bytes[4] = 0x07;  // totalMsgs 0x0755: what the padded read keeps
    WriteFileBytes(b.PathOf("MsgInfo.Bbs"), bytes);
    const std::vector<std::string> names = DirectoryNames(tmp.Path());

    // Read only: padded with zeros, nothing written.
    MessageBase& reader = Open(Dir(), BaseAccess::ReadOnly);
    // lowMsg is bytes 0 and 1, low byte first. With one byte in the file the high half comes from
    // the padding, giving 0x0055.
    EXPECT_EQ(BaseState(reader).info.lowMsg, c.size >= 2 ? 0x5555 : c.size == 1 ? 0x55 : 0);
    // totalMsgs is bytes 4 and 5. With 0x07 and 0x55 in them it reads 0x5507; two different bytes
    // would show a swapped order.
    EXPECT_EQ(BaseState(reader).info.totalMsgs, c.size > 5 ? 0x5507 : c.size == 5 ? 0x07 : 0);
    // The last board count starts at byte 6 + 2 * 199 = 404. A file of 405 bytes holds its low
    // byte only, so the value is 0x0055.
    EXPECT_EQ(BaseState(reader).info.activeMsgs[199], c.size == 405 ? 0x55 : 0)
        << "the missing byte is 0";
    // Closes the reader before the base is opened for writing; the reference reader must not be
    // used after this.
    base.reset();
    EXPECT_EQ(ReadFileBytes(b.PathOf("MsgInfo.Bbs")), bytes);

    // Only the empty file may be written to. The remaining sizes go on to the refusal below.
    if (c.refusal == nullptr) {
      Open(Dir());
      EXPECT_EQ(ReadFileBytes(b.PathOf("MsgInfo.Bbs")), std::vector<unsigned char>(MsgInfoSize, 0))
          << "an empty info file becomes a zero record";
      base.reset();
      continue;
    }
    EXPECT_EQ(ExitCodeOf([&] { Open(Dir()); }), ExitRefused);
    EXPECT_FALSE(base.has_value());
    EXPECT_NE(ScreenText().find("Unable to open MessageBase: [" + b.PathOf("MsgInfo.Bbs") + "] " +
                                c.refusal),
              std::string::npos)
        << ScreenText();
    // The refusal must leave the cut file byte for byte as it was, add no file and keep none open.
    EXPECT_EQ(ReadFileBytes(b.PathOf("MsgInfo.Bbs")), bytes);
    EXPECT_EQ(DirectoryNames(tmp.Path()), names);
    EXPECT_EQ(OpenDescriptorsUnder(tmp.Path()), NoFiles);
  }
}

// Counting only reads: a base opened for reading creates, changes and
// locks nothing, and its missing files read as empty.
TEST_F(BaseOpen, ForReadingNothingIsCreatedAndMissingFilesReadAsEmpty) {
  BaseFixture b(tmp.Path());
  b.Add(3, 7, "A", "B", "C");
  b.Add(4, 9, "A", "B", "C");
  b.Write();
  // With these two gone, the info, index and header files are there to be read while the receiver
  // index and the text have to read as empty.
  std::remove(b.PathOf("MsgToIdx.Bbs").c_str());
  std::remove(b.PathOf("MsgTxt.Bbs").c_str());
  const std::vector<std::string> names = DirectoryNames(tmp.Path());
  MessageBase& mb = Open(Dir(), BaseAccess::ReadOnly);
  EXPECT_EQ(BaseState(mb).info.highMsg, 9);
  EXPECT_EQ(FindFirstInBoard(mb, 4), 1);
  std::vector<unsigned char> raw;
  // Ten entries are asked for and the index has two, so the read stops at the end of the file and
  // returns two records.
  ReadIndexBytes(mb, 0, 10, raw);
  EXPECT_EQ(raw.size(), 2u * MsgIdxSize);
  // Starts at -1 so that a call which leaves size untouched cannot pass for an empty file.
  std::int64_t size = -1;
  EXPECT_EQ(FileSize(BaseState(mb).txtFile, size), DosOk);
  EXPECT_EQ(size, 0) << "a missing file reads as empty";
  EXPECT_EQ(BaseState(mb).txtFile.path, Dir() + "MsgTxt.Bbs") << "and keeps its name for messages";
  mb.Close();
  EXPECT_EQ(DirectoryNames(tmp.Path()), names) << "nothing was created";

  // With every file missing as well.
  TempDir empty;
  // Replaces the base held by the fixture, so mb is no longer valid and the checks below go
  // through base.
  Open(empty.Path(), BaseAccess::ReadOnly);
  EXPECT_EQ(BaseState(*base).info.highMsg, 0);
  EXPECT_EQ(FindFirstInBoard(*base, 1), -1);
  base.reset();
  EXPECT_EQ(DirectoryNames(empty.Path()), std::vector<std::string>{});
}

TEST_F(BaseOpen, ExistingInfoIsLoadedAndNothingIsRewritten) {
  BaseFixture b(tmp.Path());
  b.Add(3, 7, "A", "B", "C");
  b.Add(4, 9, "A", "B", "C");
  b.Write();
  std::vector<unsigned char> before = ReadFileBytes(b.PathOf("MsgInfo.Bbs"));
  MessageBase& mb = Open(Dir());
  EXPECT_EQ(BaseState(mb).info.lowMsg, 7);
  EXPECT_EQ(BaseState(mb).info.highMsg, 9);
  EXPECT_EQ(BaseState(mb).info.totalMsgs, 2);
  // Board counts are indexed from 0, so board 4 is activeMsgs[3].
  EXPECT_EQ(BaseState(mb).info.activeMsgs[3], 1);
  EXPECT_EQ(ReadFileBytes(b.PathOf("MsgInfo.Bbs")), before);
}

TEST_F(BaseOpen, UpperCaseFilesAreUsedUnderTheirOwnNames) {
  BaseFixture b(tmp.Path());
  b.UpperCaseNames().Add(5, 1, "Sysop", "Joe", "Hello");
  b.Write();
  MessageBase& mb = Open(Dir());
  EXPECT_EQ(DirectoryNames(tmp.Path()),
            (std::vector<std::string>{"MSGHDR.BBS", "MSGIDX.BBS", "MSGINFO.BBS", "MSGTOIDX.BBS",
                                      "MSGTXT.BBS"}));
  // The path keeps the spelling found in the directory, so no second, mixed-case set is created
  // beside it.
  EXPECT_EQ(BaseState(mb).infoFile.path, Dir() + "MSGINFO.BBS");
  EXPECT_EQ(BaseState(mb).info.highMsg, 1);
  ASSERT_EQ(FindFirstInBoard(mb, 5), 0);
  MsgHdrRec h;
  ReadMsgHeader(mb, 0, h);
  EXPECT_EQ(h.subject, "Hello");
}

TEST_F(BaseOpen, ExactSpellingWinsOverAnotherOne) {
  BaseFixture exact(tmp.Path());
  exact.Add(1, 7, "A", "B", "C");
  exact.Write();
  MsgInfoRec other;
  // The two info files differ in highMsg, 7 in the exact spelling and 9 in the other, so the
  // loaded value tells which one was read.
  other.highMsg = 9;
  std::vector<unsigned char> bytes(MsgInfoSize);
  EncodeMsgInfo(other, bytes.data());
  WriteFileBytes(tmp.File("MSGINFO.BBS"), bytes);
  MessageBase& mb = Open(Dir());
  EXPECT_EQ(BaseState(mb).info.highMsg, 7);
  EXPECT_EQ(mb.FilePath("MsgInfo.Bbs").path, Dir() + "MsgInfo.Bbs");
  // An exact match settles the choice, so the second spelling does not make the name ambiguous.
  EXPECT_FALSE(mb.FilePath("MsgInfo.Bbs").Ambiguous());
}

TEST_F(BaseOpen, TwoOtherSpellingsOfOneFileAreRefused) {
  // Neither spelling is the exact MsgInfo.Bbs, so nothing decides between them and the base is not
  // opened.
  WriteFileBytes(tmp.File("MSGINFO.BBS"), {});
  WriteFileBytes(tmp.File("msginfo.bbs"), {});
  EXPECT_EQ(ExitCodeOf([&] { Open(Dir()); }), ExitRefused);
  EXPECT_FALSE(base.has_value());
  std::string screen = ScreenText();
  EXPECT_NE(screen.find(Dir() + "MSGINFO.BBS"), std::string::npos) << screen;
  EXPECT_NE(screen.find(Dir() + "msginfo.bbs"), std::string::npos) << screen;
  // No third set of files was begun.
  EXPECT_EQ(DirectoryNames(tmp.Path()), (std::vector<std::string>{"MSGINFO.BBS", "msginfo.bbs"}));
}

TEST_F(BaseOpen, RefusalAfterTheFirstFilesLeavesNoneOfThemOpen) {
  // MsgTxt.Bbs is opened last: the four before it are open when it is refused.
  WriteFileBytes(tmp.File("MSGTXT.BBS"), {});
  WriteFileBytes(tmp.File("msgtxt.bbs"), {});
  EXPECT_EQ(ExitCodeOf([&] { Open(Dir()); }), ExitRefused);
  EXPECT_FALSE(base.has_value());
  EXPECT_NE(ScreenText().find(Dir() + "msgtxt.bbs"), std::string::npos) << ScreenText();
  // base holds no object after the refusal, so no later destructor call could close the four
  // files; they have to be closed on the way out.
  EXPECT_EQ(OpenDescriptorsUnder(tmp.Path()), NoFiles);
}

TEST_F(BaseOpen, EmptyDirectoryTextIsTheCurrentDirectory) {
  // With a null buffer getcwd allocates the text itself, so it has to be released with free.
  char* previous = getcwd(nullptr, 0);
  ASSERT_NE(previous, nullptr);
  ASSERT_EQ(chdir(tmp.Path().c_str()), 0);
  MessageBase& mb = Open("");
  std::string dir = mb.Directory();
  mb.Close();
  // The working directory belongs to the whole process, so it is restored before the expectations
  // and the later tests do not run inside the temporary directory.
  ASSERT_EQ(chdir(previous), 0);
  free(previous);
  // The empty text gets no '/', which would have turned it into the root directory.
  EXPECT_EQ(dir, "");
  EXPECT_EQ(DirectoryNames(tmp.Path()), MixedCaseNames);
}

TEST_F(BaseOpen, ShortDirectoryNamesGetTheirSeparatorToo) {
  // "ab" would have been a drive name on DOS; here it is a directory.
  TempDir inside;
  std::string sub = inside.File("ab");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(inside.Path().c_str()), 0);
  MessageBase& mb = Open("ab");
  std::string dir = mb.Directory();
  mb.Close();
  ASSERT_EQ(chdir(previous), 0);
  free(previous);
  EXPECT_EQ(dir, "ab/");
  EXPECT_EQ(DirectoryNames(sub).size(), 5u);
  // Without the separator the files would have landed beside the directory, under names such as
  // "abMsgInfo.Bbs".
  EXPECT_EQ(DirectoryNames(inside.Path()), std::vector<std::string>{"ab"});
}

TEST_F(BaseOpen, SecondBaseSharesNothingWithTheFirst) {
  BaseFixture b(tmp.Path());
  b.Add(1, 4, "A", "B", "First");
  b.Write();
  MessageBase& first = Open(Dir());
  TempDir another;
  {
    // Built directly and not through Open, which would replace the first base; the end of the
    // block closes it.
    MessageBase second(another.Path());
    EXPECT_EQ(second.Directory(), another.Dir());
    EXPECT_EQ(DirectoryNames(another.Path()), MixedCaseNames);
    EXPECT_EQ(BaseState(second).info.highMsg, 0);
    EXPECT_EQ(FindFirstInBoard(second, 1), -1);
  }
  // Closing the second left the first open on its own files.
  EXPECT_TRUE(first.IsOpen());
  EXPECT_EQ(first.Directory(), Dir());
  EXPECT_EQ(BaseState(first).info.highMsg, 4);
  ASSERT_EQ(FindFirstInBoard(first, 1), 0);
  MsgHdrRec h;
  ReadMsgHeader(first, 0, h);
  EXPECT_EQ(h.subject, "First");
  EXPECT_EQ(OpenDescriptorsUnder(another.Path()), NoFiles);
}

TEST_F(BaseOpen, CloseIsHarmlessTwiceAndTheBaseOpensAgain) {
  MessageBase& mb = Open(Dir());
  // One descriptor for each of the five files, which makes the count a check for leaks.
  ASSERT_EQ(OpenDescriptorsUnder(tmp.Path()).size(), 5u);
  mb.Close();
  mb.Close();
  EXPECT_FALSE(mb.IsOpen());
  EXPECT_FALSE(BaseState(mb).locked);
  for (const File* f : {&BaseState(mb).infoFile, &BaseState(mb).idxFile, &BaseState(mb).hdrFile,
                        &BaseState(mb).toIdxFile, &BaseState(mb).txtFile})
    EXPECT_FALSE(f->IsOpen()) << f->path;
  EXPECT_EQ(OpenDescriptorsUnder(tmp.Path()), NoFiles);
  EXPECT_TRUE(Open(Dir()).IsOpen());
  EXPECT_EQ(OpenDescriptorsUnder(tmp.Path()).size(), 5u);
}

TEST_F(BaseOpen, MissingDirectoryEndsTheRunWithError3) {
  // Neither "none" nor "deeper" exists. Opening creates missing files but not missing directories.
  EXPECT_EQ(ExitCodeOf([&] { Open(tmp.File("none/deeper")); }), 3);
  EXPECT_FALSE(base.has_value());
  EXPECT_NE(ScreenText().find("Run-time error 3"), std::string::npos) << ScreenText();
}

TEST_F(BaseOpen, EndOfTheRunClosesTheBaseOnTheWayOutAndHandsTheEndOn) {
  // An end thrown while the base is open passes through its destructor on
  // the way to whoever catches it.
  bool sawBaseOpen = false;
  // An ASSERT inside the lambda returns from the lambda only, so a failed lock would not stop the
  // test. sawBaseOpen carries the result out and is asserted after the call.
  int code = ExitCodeOf([&] {
    MessageBase mb(Dir());
    ASSERT_EQ(LockMessageBase(mb), LockOutcome::Held);
    // Taken just before the throw, this shows the files open and the lock held, so the checks
    // after the call prove that the unwinding released both.
    sawBaseOpen =
        OpenDescriptorsUnder(tmp.Path()).size() == 5 && !OtherProcessCanLock(tmp.File(MsgInfoName));
    throw RunEnd(7, "Stopped here");
  });
  ASSERT_TRUE(sawBaseOpen);
  EXPECT_EQ(code, 7);
  EXPECT_NE(ScreenText().find("Stopped here"), std::string::npos) << ScreenText();
  EXPECT_EQ(OpenDescriptorsUnder(tmp.Path()), NoFiles);
  EXPECT_TRUE(OtherProcessCanLock(tmp.File(MsgInfoName)));
}

}  // namespace
