/*
 * Stores messages into real files in a temporary directory and reads those files back to see what
 * each store left there. A successful store takes the number after highMsg, appends text, header
 * and receiver records, updates the info record, adds the index record and, if the attribute asks
 * for it, names the slot in an export list. One group of tests checks these values, another the
 * refusals that must come before the first write. The rest make a chosen file call fail: without
 * the lock the partial work stays and reveals the order of the steps, with the lock it is taken
 * back unless the export entry was already written.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/hudson/base.h"
#include "base/hudson/lock.h"
#include "base/hudson/msgbase_env.h"
#include "base/hudson/store.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/base_fixture.h"
#include "support/lock_holder.h"
#include "support/test_env.h"

namespace {

// The fixture opens no base itself. A test first lays out the files it needs and then calls Open,
// because StoreText works on whatever base is open at that moment.
class Store : public MsgBaseTest {
 protected:
  void SetUp() override {
    MsgBaseTest::SetUp();
    // The store takes post date and time from this clock, which makes the expected texts fixed:
    // 03-05-94 and 09:07, with the seconds dropped.
    TestClock().Set({1994, 3, 5}, {9, 7, 30, 0});
  }

  // Leaves message number, start block, block count, date and time cleared, since the store fills
  // those in. The default attribute 0x60 sends the message to the echo list.
  static MsgHdrRec Header(std::uint8_t board, std::uint8_t attr = 0x60,
                          const std::string& to = "All") {
    MsgHdrRec h;
    ClearMsgHeader(h);
    h.board = board;
    h.msgAttr = attr;
    h.whoTo = to;
    h.whoFrom = "MBTALLY";
    h.subject = "Top 10";
    h.origZone = 2;
    h.origNet = 280;
    h.origNode = 100;
    return h;
  }

  // Needs an open base. The body goes in as pieces of 200 characters, which do not line up with
  // the 255 a text block holds, so the store has to join and recut them. The number, blocks, date
  // and time it assigned come back to the caller through h.
  HudsonStore StoreText(MsgHdrRec& h, const std::string& body) {
    MessageText t = NewMessageText("");
    for (std::size_t at = 0; at < body.size(); at += 200)
      AppendMessageText(t, body.substr(at, 200));
    HudsonStore r = StoreMessage(*base, h, t);
    DisposeMessageText(t);
    return r;
  }

  std::string EchoList() const { return tmp.File("ECHOMAIL.BBS"); }
  std::string NetList() const { return tmp.File("NETMAIL.BBS"); }
};

TEST_F(Store, IntoAnEmptyBase) {
  Open(Dir());
  MsgHdrRec h = Header(42, 0x60, std::string(35, 'R'));
  // 300 characters make one full block of 255 and a second of 45, hence numBlocks 2 below.
  std::string body(300, 'x');
  ASSERT_EQ(StoreText(h, body), HudsonStore::Stored);

  EXPECT_EQ(h.msgNum, 1);
  EXPECT_EQ(h.startBlock, 0);
  EXPECT_EQ(h.numBlocks, 2);
  EXPECT_EQ(h.postDate, "03-05-94");
  EXPECT_EQ(h.postTime, "09:07");

  MsgInfoRec info = ReadInfoFile(tmp.Path());
  EXPECT_EQ(info.lowMsg, 1);
  EXPECT_EQ(info.highMsg, 1);
  EXPECT_EQ(info.totalMsgs, 1);
  // Boards count from 1 and the array from 0, so board 42 is element 41.
  EXPECT_EQ(info.activeMsgs[41], 1);
  EXPECT_EQ(BaseState(*base).info.highMsg, 1);  // the in-memory copy is what was written

  std::vector<MsgIdxRec> idx = ReadIndexFile(tmp.Path());
  ASSERT_EQ(idx.size(), 1u);
  EXPECT_EQ(idx[0].msgNum, 1);
  EXPECT_EQ(idx[0].board, 42);

  std::vector<MsgHdrRec> hdr = ReadHeaderFile(tmp.Path());
  ASSERT_EQ(hdr.size(), 1u);
  EXPECT_EQ(hdr[0].whoFrom, "MBTALLY");
  EXPECT_EQ(hdr[0].origNet, 280);
  EXPECT_EQ(hdr[0].msgAttr, 0x60);
  EXPECT_EQ(hdr[0].postTime, "09:07");

  std::vector<std::vector<unsigned char>> to = ReadRawRecords(tmp.Path(), "MsgToIdx.Bbs", 36);
  ASSERT_EQ(to.size(), 1u);
  // The record is a length byte and 35 characters. This name fills it, so its last letter is the
  // record's last byte.
  EXPECT_EQ(to[0][0], 35);
  EXPECT_EQ(to[0][35], 'R');

  std::vector<std::vector<unsigned char>> blocks = ReadRawRecords(tmp.Path(), "MsgTxt.Bbs", 256);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0][0], 255);
  EXPECT_EQ(blocks[1][0], 45);
  EXPECT_EQ(ReadMessageBody(tmp.Path(), hdr[0]), body);

  EXPECT_EQ(ReadExportList(EchoList()), std::vector<std::uint16_t>{0});
}

TEST_F(Store, AfterExistingMessagesTakesTheNextNumberSlotAndBlock) {
  BaseFixture b(tmp.Path());
  b.Add(1, 10, "A", "B", "C", std::string(300, 'a'));  // blocks 0 and 1
  b.AddDeleted(1, -11);
  b.Add(2, 12, "A", "B", "C", "hello");  // block 2
  b.Write();
  Open(Dir());
  // Another writer stored a message after the base was opened.
  MsgInfoRec later = ReadInfoFile(tmp.Path());
  // Raised behind the back of the open base, so the store must read the info record again before
  // it picks a number. 13 + 1 gives 14, where counting on from the highest number in the index,
  // 12, would give 13.
  later.highMsg = 13;
  later.totalMsgs = 3;
  std::vector<unsigned char> bytes(MsgInfoSize);
  EncodeMsgInfo(later, bytes.data());
  WriteFileBytes(b.PathOf("MsgInfo.Bbs"), bytes);

  MsgHdrRec h = Header(2, 0x60, "Bob");
  ASSERT_EQ(StoreText(h, "Report\r"), HudsonStore::Stored);
  EXPECT_EQ(h.msgNum, 14);
  // The start block follows from the blocks already in the text file, two for the first message
  // and one for the third, and not from the info record.
  EXPECT_EQ(h.startBlock, 3);
  EXPECT_EQ(h.numBlocks, 1);

  MsgInfoRec info = ReadInfoFile(tmp.Path());
  EXPECT_EQ(info.lowMsg, 10);
  EXPECT_EQ(info.highMsg, 14);
  EXPECT_EQ(info.totalMsgs, 4);
  // Board 2 held message 12 and now holds 14 too. The deleted entry belongs to board 1 and plays
  // no part here.
  EXPECT_EQ(info.activeMsgs[1], 2);
  std::vector<MsgIdxRec> idx = ReadIndexFile(tmp.Path());
  ASSERT_EQ(idx.size(), 4u);
  EXPECT_EQ(idx[3].msgNum, 14);
  std::vector<MsgToIdxRec> to = ReadToIdxFile(tmp.Path());
  ASSERT_EQ(to.size(), 4u);
  EXPECT_EQ(to[3].name, "Bob");
  std::vector<unsigned char> toRaw = ReadRawRecords(tmp.Path(), "MsgToIdx.Bbs", 36)[3];
  // Length byte and "Bob" take bytes 0 to 3, which leaves 36 - 4 = 32 bytes to be zero.
  EXPECT_EQ(std::vector<unsigned char>(toRaw.begin() + 4, toRaw.end()),
            std::vector<unsigned char>(32, 0));
  EXPECT_EQ(ReadTextBlocks(tmp.Path()).at(3), "Report\r");
  // The slot, not the message number, is what a mail processor looks up.
  EXPECT_EQ(ReadExportList(EchoList()), std::vector<std::uint16_t>{3});
}

TEST_F(Store, LowMsgIsSetWhenTheBaseHadNone) {
  BaseFixture b(tmp.Path());
  b.AddDeleted(1, -1);
  // Only highMsg is set, as in a base whose messages are all deleted. The new message gets 5 + 1 =
  // 6 and is then both the lowest and the highest.
  MsgInfoRec info;
  info.highMsg = 5;
  b.info = info;
  b.Write();
  Open(Dir());
  MsgHdrRec h = Header(1);
  ASSERT_EQ(StoreText(h, "x"), HudsonStore::Stored);
  MsgInfoRec after = ReadInfoFile(tmp.Path());
  EXPECT_EQ(after.lowMsg, 6);
  EXPECT_EQ(after.highMsg, 6);
}

TEST_F(Store, DateAndTimeTexts) {
  struct Case {
    Date date;
    TimeOfDay time;
    std::string postDate, postTime;
  };
  const Case cases[] = {
      {{1994, 3, 5}, {9, 7, 0, 0}, "03-05-94", "09:07"},
      {{2005, 12, 31}, {0, 0, 0, 0}, "12-31-05", "00:00"},
      {{2024, 10, 1}, {23, 59, 59, 99}, "10-01-24", "23:59"},
  };
  Open(Dir());
  for (const Case& c : cases) {
    TestClock().Set(c.date, c.time);
    MsgHdrRec h = Header(1, 0);
    ASSERT_EQ(StoreText(h, "x"), HudsonStore::Stored);
    EXPECT_EQ(h.postDate, c.postDate);
    EXPECT_EQ(h.postTime, c.postTime);
  }
  // One digit is padded to two and a four-digit year is cut to its last two. Numbers of three or
  // five digits come out as they are, which the last two lines pin down.
  EXPECT_EQ(PostPartText(7), "07");
  EXPECT_EQ(PostPartText(1994), "94");
  EXPECT_EQ(PostPartText(123), "123");
  EXPECT_EQ(PostPartText(12345), "12345");
}

TEST_F(Store, TheAttributeChoosesTheExportList) {
  struct Case {
    std::uint8_t attr;
    bool echo, net;
  };
  // Bit 0x04 sends a message to the netmail list and wins over 0x20, which alone means the echo
  // list; 0x24 therefore lands in netmail only. 0x40 by itself chooses no list, and then no list
  // file is made.
  const Case cases[] = {{0x60, true, false}, {0x20, true, false},  {0x04, false, true},
                        {0x24, false, true}, {0x40, false, false}, {0x00, false, false}};
  for (const Case& c : cases) {
    // Each case gets a directory of its own, so a list made by an earlier case cannot be mistaken
    // for this one's.
    TempDir d;
    Open(d.Path());
    MsgHdrRec h = Header(1, c.attr);
    ASSERT_EQ(StoreText(h, "x"), HudsonStore::Stored);
    // The base lives on in the fixture while d goes away at the end of the turn, so the files are
    // closed before their directory disappears.
    base->Close();
    EXPECT_EQ(ReadExportList(d.File("ECHOMAIL.BBS")).size(), c.echo ? 1u : 0u) << int(c.attr);
    EXPECT_EQ(ReadExportList(d.File("NETMAIL.BBS")).size(), c.net ? 1u : 0u) << int(c.attr);
    EXPECT_EQ(PathExists(d.File("ECHOMAIL.BBS")), c.echo) << int(c.attr);
    EXPECT_EQ(PathExists(d.File("NETMAIL.BBS")), c.net) << int(c.attr);
  }
}

TEST_F(Store, ExistingExportListKeepsItsEntriesAndGetsOneMore) {
  BaseFixture b(tmp.Path());
  for (int i = 0; i < 5; ++i) b.Add(1, i + 1, "A", "B", "C", "t");
  b.Write();
  // The five messages occupy slots 0 to 4, so the entry to be added is 5. 65535 is the largest
  // value an entry can hold.
  WriteExportList(EchoList(), {7, 300, 65535});
  // A list cut in the middle of an entry is continued after its whole ones.
  std::vector<unsigned char> bytes = ReadFileBytes(EchoList());
  bytes.push_back(0x99);
  WriteFileBytes(EchoList(), bytes);
  Open(Dir());
  MsgHdrRec h = Header(1);
  ASSERT_EQ(StoreText(h, "x"), HudsonStore::Stored);
  // Three entries take 6 bytes and the stray one makes 7. The new entry is written at byte 6, over
  // the stray byte, and the list ends at 8 bytes.
  EXPECT_EQ(ReadExportList(EchoList()), (std::vector<std::uint16_t>{7, 300, 65535, 5}));
  EXPECT_EQ(ReadFileBytes(EchoList()).size(), 8u);
}

// Where file names are case sensitive, looking only for the upper-case name would start a second
// list beside the one in use. The entry must join the existing file instead.
TEST_F(Store, ExportListInAnyCaseIsTheOneUsed) {
  WriteExportList(tmp.File("echomail.bbs"), {1});
  Open(Dir());
  MsgHdrRec h = Header(1);
  ASSERT_EQ(StoreText(h, "x"), HudsonStore::Stored);
  EXPECT_EQ(ReadExportList(tmp.File("echomail.bbs")), (std::vector<std::uint16_t>{1, 0}));
  EXPECT_FALSE(PathExists(EchoList()));
}

// What the format cannot hold is refused before a byte is written.
class StoreRefusal : public Store {
 protected:
  static constexpr const char* BaseFiles[] = {"MsgInfo.Bbs", "MsgIdx.Bbs", "MsgHdr.Bbs",
                                              "MsgToIdx.Bbs", "MsgTxt.Bbs"};

  // Needs an open base, because StoreText uses it and the sizes are taken from its five files. The
  // header comes by value, so whatever the store does to it stays in here. Export lists are not in
  // BaseFiles and are checked separately below.
  void ExpectNothingWritten(HudsonStore want, MsgHdrRec h, const std::string& body = "x") {
    // Sizes show any append; the info record's bytes show an update.
    std::vector<unsigned char> info = ReadFileBytes(tmp.File("MsgInfo.Bbs"));
    std::vector<std::uintmax_t> sizes;
    for (const char* name : BaseFiles) sizes.push_back(std::filesystem::file_size(tmp.File(name)));
    EXPECT_EQ(StoreText(h, body), want);
    EXPECT_EQ(ReadFileBytes(tmp.File("MsgInfo.Bbs")), info);
    for (std::size_t i = 0; i < sizes.size(); ++i)
      EXPECT_EQ(std::filesystem::file_size(tmp.File(BaseFiles[i])), sizes[i]) << BaseFiles[i];
    // One test puts a directory where the list should be, and that cannot be read as a list.
    if (!std::filesystem::is_directory(EchoList())) {
      EXPECT_TRUE(ReadExportList(EchoList()).empty());
    }
    // For the same reason a refusal over an unwritable list may find something under that name.
    // After the other refusals the name must not exist.
    if (want != HudsonStore::ListUnwritable) {
      EXPECT_FALSE(PathExists(EchoList()));
    }
  }
};

TEST_F(StoreRefusal, BoardOutsideTheBase) {
  Open(Dir());
  ExpectNothingWritten(HudsonStore::BadBoard, Header(0));
  ExpectNothingWritten(HudsonStore::BadBoard, Header(201));
  // Boards run from 1 to 200. The last one is still accepted and is counted in the last element,
  // 199.
  MsgHdrRec last = Header(200);
  EXPECT_EQ(StoreText(last, "x"), HudsonStore::Stored);
  EXPECT_EQ(ReadInfoFile(tmp.Path()).activeMsgs[199], 1);
}

TEST_F(StoreRefusal, HighestMessageNumberReached) {
  BaseFixture b(tmp.Path());
  // Message numbers are signed 16-bit values and negative ones mark deleted entries, so nothing
  // can follow 32767.
  b.Add(1, 32767, "A", "B", "C", "t");
  b.Write();
  Open(Dir());
  ExpectNothingWritten(HudsonStore::BaseFull, Header(1));
}

TEST_F(StoreRefusal, InfoRecordBehindALiveNumberButNotBehindADeletedOne) {
  BaseFixture b(tmp.Path());
  b.Add(1, 1, "A", "B", "C", "t");
  b.Add(1, 7, "A", "B", "C", "t");
  b.AddDeleted(1, -9);  // deleted numbers may be given out again
  // With highMsg 6 the next number would be 7, which a live message already has. Storing it would
  // leave two messages with one number, so the store refuses.
  MsgInfoRec info;
  info.lowMsg = 1;
  info.highMsg = 6;  // behind live message 7
  info.totalMsgs = 2;
  info.activeMsgs[0] = 2;
  b.info = info;
  b.Write();
  Open(Dir());
  ExpectNothingWritten(HudsonStore::InfoBehind, Header(1));
  // Closed first, so that the fixture rewrites the files while no base is open on them.
  base->Close();

  info.highMsg = 7;
  b.info = info;
  b.Write();
  Open(Dir());
  MsgHdrRec h = Header(1);
  ASSERT_EQ(StoreText(h, "x"), HudsonStore::Stored);
  // 7 + 1 = 8: the deleted 9 neither blocks the store nor pushes the number up.
  EXPECT_EQ(h.msgNum, 8);
}

TEST_F(StoreRefusal, TextBlocksPastTheLastBlockNumber) {
  Open(Dir());
  // 65535 blocks in use: one more fits as block 65535, two do not.
  ASSERT_EQ(truncate(tmp.File("MsgTxt.Bbs").c_str(), 65535LL * 256), 0);
  // 256 characters are one more than a block holds and need two blocks, of which only the first
  // would have a number that fits 16 bits. The short text below needs one and gets that last
  // number.
  ExpectNothingWritten(HudsonStore::TextFull, Header(1), std::string(256, 'x'));
  MsgHdrRec h = Header(1);
  ASSERT_EQ(StoreText(h, "last"), HudsonStore::Stored);
  EXPECT_EQ(h.startBlock, 65535);
}

TEST_F(StoreRefusal, SlotThatAnExportEntryCannotName) {
  Open(Dir());
  // All three files that hold one record per slot are lengthened alike, so that they agree on
  // 65536 slots. The sizes are the record lengths 3, 187 and 36.
  for (const char* name : {"MsgIdx.Bbs", "MsgHdr.Bbs", "MsgToIdx.Bbs"}) {
    int size = std::string(name) == "MsgIdx.Bbs" ? 3 : std::string(name) == "MsgHdr.Bbs" ? 187 : 36;
    ASSERT_EQ(truncate(tmp.File(name).c_str(), 65536LL * size), 0);
  }
  // Slots 0 to 65535 are taken. The next would be 65536, which a two-byte export entry cannot
  // express.
  ExpectNothingWritten(HudsonStore::SlotsFull, Header(1));
}

// Without the lock nothing is taken back (another writer may have appended
// since), so what a failing call leaves shows the order of the writes:
// text, header and receiver record past the index's end and flushed; then
// the info record, the index record and the export entry.
TEST_F(Store, WhatEachFailingStepLeavesShowsTheOrder) {
  // The numbers are what each file holds after the failure. The base starts with one message and
  // no list, so a 2, or a 1 under listed, means that step was reached and done.
  struct Case {
    FileOp op;
    const char* file;
    std::size_t blocks, headers, receivers, slots;
    int totalMsgs;
    std::size_t listed;
  };
  // Reading one row: when the index write fails, text, header and receiver are there twice and
  // totalMsgs is already 2, but the index still has one slot and nothing is listed. The info
  // record comes before the index record so that a break between them leaves highMsg too high at
  // worst; the other way round a live number could lie above it.
  const Case cases[] = {
      {FileOp::Write, "MsgTxt.Bbs", 1, 1, 1, 1, 1, 0},
      {FileOp::Write, "MsgHdr.Bbs", 2, 1, 1, 1, 1, 0},
      {FileOp::Write, "MsgToIdx.Bbs", 2, 2, 1, 1, 1, 0},
      {FileOp::Sync, "MsgTxt.Bbs", 2, 2, 2, 1, 1, 0},
      {FileOp::Sync, "MsgToIdx.Bbs", 2, 2, 2, 1, 1, 0},
      {FileOp::Write, "MsgInfo.Bbs", 2, 2, 2, 1, 1, 0},
      {FileOp::Write, "MsgIdx.Bbs", 2, 2, 2, 1, 2, 0},
      {FileOp::Write, "ECHOMAIL.BBS", 2, 2, 2, 2, 2, 0},
      {FileOp::Sync, "MsgInfo.Bbs", 2, 2, 2, 2, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.op == FileOp::Sync ? " flush" : " write"));
    // The base of the previous turn is closed before its files are replaced, and the old list is
    // removed because its entries would count towards this turn's.
    base.reset();
    std::filesystem::remove(EchoList());
    BaseFixture b(tmp.Path());
    b.Add(1, 1, "A", "B", "C", "t");
    b.Write();
    StartInProcessRun();
    Open(Dir());
    TestFiles().InjectFault(c.op, 1, EIO, c.file);
    MsgHdrRec h = Header(1);
    // The failing call throws its way out of StoreText, so no result comes back; write and flush
    // failures both end the run with 101.
    EXPECT_EQ(ExitCodeOf([&] { StoreText(h, "x"); }), 101);
    base.reset();
    EXPECT_EQ(ReadTextBlocks(tmp.Path()).size(), c.blocks);
    EXPECT_EQ(ReadHeaderFile(tmp.Path()).size(), c.headers);
    EXPECT_EQ(ReadToIdxFile(tmp.Path()).size(), c.receivers);
    EXPECT_EQ(ReadIndexFile(tmp.Path()).size(), c.slots);
    EXPECT_EQ(ReadInfoFile(tmp.Path()).totalMsgs, c.totalMsgs);
    EXPECT_EQ(ReadExportList(EchoList()).size(), c.listed);
    // Whatever the step, no live number lies above highMsg.
    EXPECT_GE(ReadInfoFile(tmp.Path()).highMsg, ReadIndexFile(tmp.Path()).back().msgNum);
  }
}

TEST_F(Store, LockedStoreThatEndsTheRunIsTakenBackOnTheWayOut) {
  BaseFixture b(tmp.Path());
  b.Add(1, 1, "A", "B", "C", "t");
  b.Write();
  const char* files[] = {"MsgInfo.Bbs", "MsgIdx.Bbs", "MsgHdr.Bbs", "MsgToIdx.Bbs", "MsgTxt.Bbs"};
  std::vector<std::vector<unsigned char>> before;
  // Whole files are kept, not just sizes, because the info record is changed in place. They are
  // read once and not rewritten between the cases, so each case also starts from what the one
  // before it took back.
  for (const char* name : files) before.push_back(ReadFileBytes(tmp.File(name)));

  struct Case {
    const char* name;
    FileOp op;
    const char* file;
    bool scopeOnly;  // the lock's scope ends, the base stays open
  };
  const Case cases[] = {
      {"header flush, the base unwound", FileOp::Sync, "MsgHdr.Bbs", false},
      {"info write, the base unwound", FileOp::Write, "MsgInfo.Bbs", false},
      {"index write, the base unwound", FileOp::Write, "MsgIdx.Bbs", false},
      {"export entry write, the base unwound", FileOp::Write, "ECHOMAIL.BBS", false},
      {"index write, only the lock unwound", FileOp::Write, "MsgIdx.Bbs", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartInProcessRun();
    TestClock().Set({1994, 3, 5}, {9, 7, 30, 0});
    // In this case the base belongs to the fixture and survives the step, so only the end of the
    // lock's scope can take the store back.
    if (c.scopeOnly) Open(Dir());
    TestFiles().InjectFault(c.op, 1, EIO, c.file);
    const int code = ExitCodeOf([&] {
      // Declared before the lock on purpose: locals are destroyed in reverse order, so the lock
      // goes first, while the base it refers to still exists.
      std::optional<MessageBase> inRun;
      if (!c.scopeOnly) inRun.emplace(Dir());
      MessageBase& mb = c.scopeOnly ? *base : *inRun;
      BaseLock lock(mb);
      ASSERT_EQ(lock.Outcome(), LockOutcome::Held);
      MessageText t = NewMessageText("x");
      MsgHdrRec h = Header(1);
      static_cast<void>(StoreMessage(mb, h, t));  // ends the run: no result
    });
    EXPECT_EQ(code, 101);
    // Taking the store back must not leave the base locked for other programs.
    EXPECT_TRUE(OtherProcessCanLock(tmp.File("MsgInfo.Bbs")));
    for (std::size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(ReadFileBytes(tmp.File(files[i])), before[i]) << files[i];
    // The list was opened (made) before the first write; it stays, empty.
    EXPECT_TRUE(ReadExportList(EchoList()).empty());
    if (c.scopeOnly) {
      // The base that outlived the lock counts what the files hold again.
      EXPECT_EQ(BaseState(*base).info.totalMsgs, 1);
      EXPECT_FALSE(BaseState(*base).pending.active);
      // The descriptor check below expects no open file, and in this case the base is still open.
      base.reset();
    }
    EXPECT_EQ(OpenDescriptorsUnder(tmp.Path()), NoFiles);
  }
}

// A message stored but never listed would never leave the system: the
// list is opened before the first write, and one that cannot be refuses
// the store.
TEST_F(StoreRefusal, ExportListThatCannotBeOpenedOrCreated) {
  Open(Dir());
  TestFiles().InjectFault(FileOp::Create, 0, EACCES, "ECHOMAIL");
  std::string why;
  MsgHdrRec h = Header(1);
  std::vector<unsigned char> info = ReadFileBytes(tmp.File("MsgInfo.Bbs"));
  MessageText t = NewMessageText("x");
  // Called directly and not through StoreText, which does not pass on the reason text.
  EXPECT_EQ(StoreMessage(*base, h, t, &why), HudsonStore::ListUnwritable);
  EXPECT_EQ(why, EchoList() + " cannot be opened for writing (file access denied)");
  EXPECT_EQ(ReadFileBytes(tmp.File("MsgInfo.Bbs")), info);
  EXPECT_EQ(ReadIndexFile(tmp.Path()).size(), 0u);
  EXPECT_EQ(ReadHeaderFile(tmp.Path()).size(), 0u);
  EXPECT_EQ(ReadTextBlocks(tmp.Path()).size(), 0u);
  EXPECT_FALSE(PathExists(EchoList()));

  // A directory in its place cannot be opened either.
  TestFiles().ClearFaults();
  // The injected fault is cleared by now, so this refusal comes from the directory itself.
  ASSERT_EQ(mkdir(EchoList().c_str(), 0755), 0);
  ExpectNothingWritten(HudsonStore::ListUnwritable, Header(1));
}

// Once the export entry is written the message is posted: a flush that
// fails after it ends the run with its error, and the message stays, listed.
TEST_F(Store, LockedStoreThatFailsAfterItsExportEntryStays) {
  // These flushes come after the export entry has been written. Taking the message back at that
  // point would leave the list naming a slot that no longer exists, so releasing the lock must
  // leave the records alone.
  for (const char* file : {"MsgInfo.Bbs", "MsgIdx.Bbs", "ECHOMAIL.BBS"}) {
    SCOPED_TRACE(std::string(file) + " flush");
    StartInProcessRun();
    base.reset();
    std::filesystem::remove(EchoList());
    BaseFixture b(tmp.Path());
    b.Add(1, 1, "A", "B", "C", "t");
    b.Write();
    TestFiles().InjectFault(FileOp::Sync, 1, EIO, file);
    const int code = ExitCodeOf([&] {
      MessageBase mb(Dir());
      BaseLock lock(mb);
      ASSERT_EQ(lock.Outcome(), LockOutcome::Held);
      MessageText t = NewMessageText("x");
      MsgHdrRec h = Header(1);
      static_cast<void>(StoreMessage(mb, h, t));  // ends the run: no result
    });
    EXPECT_EQ(code, 101);
    EXPECT_EQ(ReadIndexFile(tmp.Path()).size(), 2u);
    EXPECT_EQ(ReadInfoFile(tmp.Path()).totalMsgs, 2);
    // The fixture's message has slot 0, so the stored one is listed as slot 1.
    EXPECT_EQ(ReadExportList(EchoList()), std::vector<std::uint16_t>{1});
    EXPECT_TRUE(OtherProcessCanLock(tmp.File("MsgInfo.Bbs")));
  }
}

TEST_F(StoreRefusal, ExportListInTwoSpellings) {
  WriteExportList(tmp.File("echomail.bbs"), {1});
  WriteExportList(tmp.File("EchoMail.Bbs"), {2});
  Open(Dir());
  // Neither file is spelled the way EchoList() spells it, so the helper's check on that name also
  // shows that no third list was made.
  ExpectNothingWritten(HudsonStore::ListInTwoSpellings, Header(1, AttrEchoPending | AttrLocal));
  {
    // The refusal names both, for the sysop to remove the stale one.
    BaseLock lock(*base);
    // The same refusal again, this time under the lock and with the reason asked for.
    MsgHdrRec h = Header(1, AttrEchoPending | AttrLocal);
    MessageText t = NewMessageText("x");
    std::string why;
    EXPECT_EQ(StoreMessage(*base, h, t, &why), HudsonStore::ListInTwoSpellings);
    // rfind with position 0 can match only at the start, so this checks how the text begins.
    EXPECT_EQ(why.rfind("the export list exists in two spellings, [", 0), 0u) << why;
    EXPECT_NE(why.find("[" + Dir() + "echomail.bbs]"), std::string::npos) << why;
    EXPECT_NE(why.find("[" + Dir() + "EchoMail.Bbs]"), std::string::npos) << why;
  }
  EXPECT_EQ(ReadExportList(tmp.File("echomail.bbs")), std::vector<std::uint16_t>{1});
  EXPECT_EQ(ReadExportList(tmp.File("EchoMail.Bbs")), std::vector<std::uint16_t>{2});

  // Only the list the message goes to matters.
  MsgHdrRec net = Header(1, AttrNetmail | AttrLocal);
  ASSERT_EQ(StoreText(net, "x"), HudsonStore::Stored);
  // The entry is slot 0: the refused stores above left no record behind.
  EXPECT_EQ(ReadExportList(NetList()), std::vector<std::uint16_t>{0});
  // This attribute selects no list, so the two spellings do not stand in the way.
  MsgHdrRec local = Header(1, AttrLocal);
  EXPECT_EQ(StoreText(local, "x"), HudsonStore::Stored);
  EXPECT_EQ(ReadExportList(tmp.File("echomail.bbs")), std::vector<std::uint16_t>{1});
  EXPECT_EQ(ReadExportList(tmp.File("EchoMail.Bbs")), std::vector<std::uint16_t>{2});
}

}  // namespace
