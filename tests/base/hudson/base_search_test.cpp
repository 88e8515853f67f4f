#include <string>
#include <vector>

#include "base/hudson/base.h"
#include "base/hudson/msgbase_env.h"
#include "support/base_fixture.h"
#include "support/base_walk.h"

namespace {

using BaseSearch = MsgBaseTest;

// Walks a board the way the scan does.
std::vector<std::int32_t> SlotsOfBoard(MessageBase& base, std::uint8_t board) {
  std::vector<std::int32_t> slots;
  for (std::int32_t s = FindFirstInBoard(base, board); s != -1; s = FindNextInBoard(base, s)) {
    slots.push_back(s);
    if (slots.size() > 100) break;
  }
  return slots;
}

TEST_F(BaseSearch, WalksOnlyTheLiveSlotsOfABoardAcrossReadBlocks) {
  // 12000 slots of board 1, with a few others laid on the edges of the
  // 5000-record reads.
  BaseFixture b(tmp.Path());
  for (int s = 0; s < 12000; ++s) b.Add(1, s + 1, "To", "From", "Subject");
  auto put = [&](int slot, int board, int msgNum) {
    b.slots[static_cast<std::size_t>(slot)].idx =
        MsgIdxRec{static_cast<std::int16_t>(msgNum), static_cast<std::uint8_t>(board)};
  };
  put(3, 7, 0);  // deleted entries of board 7 come first
  put(4, 7, -5);
  put(5500, 7, 5501);
  put(11000, 7, 11001);
  put(4999, 8, 5000);
  put(5000, 9, 5001);
  put(10000, 9, 10001);
  put(11999, 10, 12000);
  put(20, 11, 0);
  put(21, 11, -21);
  b.Write();
  MessageBase& mb = Open(Dir());

  struct Case {
    std::uint8_t board;
    std::vector<std::int32_t> slots;
  };
  const Case cases[] = {
      {7, {5500, 11000}}, {8, {4999}}, {9, {5000, 10000}}, {10, {11999}}, {11, {}}, {12, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SlotsOfBoard(mb, c.board), c.slots) << int(c.board);

  EXPECT_EQ(FindFirstInBoard(mb, 1), 0);
  EXPECT_EQ(FindNextInBoard(mb, 2), 5);       // 3 and 4 belong to board 7 now
  EXPECT_EQ(FindNextInBoard(mb, 11998), -1);  // only board 10 follows
  EXPECT_EQ(FindNextInBoard(mb, 11999), -1);  // the last slot
  EXPECT_EQ(FindNextInBoard(mb, 12000), -1);  // past the index
  EXPECT_EQ(FindNextInBoard(mb, -1), -1);
}

TEST_F(BaseSearch, NextFollowsTheBoardOfTheGivenSlotEvenWhenItIsDeleted) {
  BaseFixture b(tmp.Path());
  b.AddDeleted(4, -1);
  b.Add(3, 2, "A", "B", "C");
  b.Add(4, 3, "A", "B", "C");
  b.Write();
  EXPECT_EQ(FindNextInBoard(Open(Dir()), 0), 2);
}

TEST_F(BaseSearch, PartialRecordsAtTheEndAreNotRecords) {
  BaseFixture b(tmp.Path());
  for (int i = 0; i < 4; ++i) b.Add(2, i + 1, "To", "From", "Subject");
  b.Write();
  std::vector<unsigned char> idx = ReadFileBytes(b.PathOf("MsgIdx.Bbs"));
  idx.push_back(0x05);  // half of a record: msgNum 5, no board byte yet
  idx.push_back(0x00);
  WriteFileBytes(b.PathOf("MsgIdx.Bbs"), idx);
  std::vector<unsigned char> hdr = ReadFileBytes(b.PathOf("MsgHdr.Bbs"));
  hdr.resize(hdr.size() - 87);
  WriteFileBytes(b.PathOf("MsgHdr.Bbs"), hdr);

  MessageBase& mb = Open(Dir());
  EXPECT_EQ(IndexRecordCount(mb), 4);
  EXPECT_EQ(HeaderRecordCount(mb), 3);
  EXPECT_EQ(SlotsOfBoard(mb, 2), (std::vector<std::int32_t>{0, 1, 2, 3}));

  std::vector<MsgIdxRec> records;
  ReadIndexRecords(mb, 2, 10, records);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].msgNum, 3);
  EXPECT_EQ(records[1].msgNum, 4);

  std::vector<unsigned char> raw;
  ReadHeaderBytes(mb, 1, 10, raw);
  EXPECT_EQ(raw.size(), 2u * MsgHdrSize);
  MsgHdrRec h;
  DecodeMsgHdr(raw.data() + MsgHdrSize, h);
  EXPECT_EQ(h.msgNum, 3);
  ReadHeaderBytes(mb, 3, 1, raw);  // the cut record is not handed out
  EXPECT_TRUE(raw.empty());
}

TEST_F(BaseSearch, HeaderIsClearedBeforeItIsRead) {
  BaseFixture b(tmp.Path());
  b.Add(1, 1, "Al", "Bo", "Hi");
  b.Write();
  MessageBase& mb = Open(Dir());
  MsgHdrRec h;
  h.whoTo = std::string(35, 'x');
  h.subject = std::string(72, 'y');
  h.cost = 99;
  ReadMsgHeader(mb, 0, h);
  EXPECT_EQ(h.whoTo, "Al");
  EXPECT_EQ(h.whoFrom, "Bo");
  EXPECT_EQ(h.subject, "Hi");
  EXPECT_EQ(h.cost, 0);

  h.subject = "left over";
  ReadMsgHeader(mb, -1, h);  // a position that cannot be reached gives an empty header
  EXPECT_EQ(h.subject, "");
  EXPECT_EQ(h.msgNum, 0);
}

TEST_F(BaseSearch, HeaderPastTheEndOfItsFileEndsTheRunWithError100) {
  BaseFixture b(tmp.Path());
  b.Add(1, 1, "Al", "Bo", "Hi");
  b.Write();
  // The base lives in the step: the end unwinds through its destructor.
  EXPECT_EQ(ExitCodeOf([&] {
              MessageBase mb(Dir());
              MsgHdrRec h;
              ReadMsgHeader(mb, 1, h);
            }),
            100);
  EXPECT_NE(ScreenText().find("Run-time error 100"), std::string::npos) << ScreenText();
  EXPECT_EQ(OpenDescriptorsUnder(tmp.Path()), NoFiles);  // the base closed itself on the way out
}

}  // namespace
