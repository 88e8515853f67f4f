#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "control/control.h"
#include "driver/console_ops.h"
#include "msgbase/base.h"
#include "platform/console.h"
#include "stats/counters.h"
#include "stats/rank.h"
#include "stats/scan.h"
#include "stats/tally.h"
#include "support/base_fixture.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_values.h"
#include "util/text.h"

namespace {

// Every cell of a row with its colour and blink, for exact comparisons.
std::string Cells(int row) {
  std::string s;
  for (const ScreenCell& c : Screen.cells[row - 1]) {
    s += static_cast<char>(c.ch);
    s += static_cast<char>('a' + c.colour);
    s += c.blink ? 'B' : '-';
  }
  return s;
}

// Columns 18 to 27 of row 8: '#' a full block and '.' a light shade, both
// light green; anything else '?'.
std::string Bar() {
  std::string s;
  for (int col = 18; col <= 27; ++col) {
    const ScreenCell& c = Screen.cells[7][col - 1];
    s += c.colour != ColourLightGreen ? '?' : c.ch == 0xDB ? '#' : c.ch == 0xB0 ? '.' : '?';
  }
  return s;
}

struct Seen {
  std::string row7, row8, bar, cells;
};
std::vector<Seen> Watched;

void Record() {
  Watched.push_back({ScreenRowTrimmed(7), ScreenRowTrimmed(8), Bar(),
                     Cells(7) + Cells(8) + std::to_string(Screen.cursorCol) + "," +
                         std::to_string(Screen.cursorRow)});
}

std::string BoardRow(const std::string& board, const std::string& none) {
  std::string s = "\xFE Scanning Board [" + board + "]";
  if (!none.empty()) s += std::string(28 - s.size(), ' ') + "No messages in board [" + none + "]";
  return s;
}

// The scan as one search per message, as the base access offers it; a
// header that lies past the end of its file is not read and not counted.
void ScanOneSearchPerMessage() {
  auto advance = [](int& column) {
    ConSetColour(ColourLightGreen);
    if (column == 27) {
      for (int c = 27; c >= 18; --c) {
        ConGotoXY(c, 8);
        ConWrite("\xB0");
      }
      column = 17;
    }
    ++column;
    ConGotoXY(column, 8);
    ConWrite("\xDB");
  };
  ConEndLine();
  ConGotoXY(1, 8);
  WriteStatusMarker();
  ConWrite("Scanning Base ");
  ConSetColour(ColourLightGreen);
  ConWrite(" " + std::string(10, '\xB0'));
  int column = 17;
  RunCounters.MessagesScanned = 0;
  RunCounters.BoardCursor = 0;
  for (;;) {
    ++RunCounters.BoardCursor;
    const int board =
        RunCounters.BoardCursor <= 200 ? ControlSettings.Boards[RunCounters.BoardCursor] : 0;
    ConGotoXY(1, 7);
    WriteStatusMarker();
    ConWrite("Scanning Board [" + NumberToText(board) + "]");
    std::int32_t slot = FindFirstInBoard(static_cast<std::uint8_t>(board));
    if (slot == -1) {
      ConGotoXY(29, 7);
      ConWrite("No messages in board [" + NumberToText(board) + "]");
      ConEndLine();
      Record();
    }
    while (slot != -1) {
      const bool exists = slot < HeaderRecordCount();
      if (exists) {
        MsgHdrRec h;
        ReadMsgHeader(slot, h);
        TallyHeader(h);
      }
      const std::int32_t next = FindNextInBoard(slot);
      if (next != -1) advance(column);
      if (exists) ++RunCounters.MessagesScanned;
      Record();
      slot = next;
    }
    if (board == 0) break;
  }
  ConGotoXY(18, 7);
  ConSetColour(ColourLightRed);
  ConWrite("[FINISHED]");
  ConClearEol();
  ConGotoXY(1, 8);
  WriteStatusMarker();
  ConWrite("Creating [" + UpperCase(ControlSettings.ReportPath) + "] ");
  ConSetColour(ColourBlinkWhite);
  ConWrite("...");
  ConClearEol();
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { StartInProcessRun(); }

  void Start() {
    StartInProcessRun();
    for (TallyTable* t : {&ToTally, &FromTally, &SubjectTally}) ASSERT_TRUE(ReserveTallyTable(*t));
    ASSERT_TRUE(ReserveRankTable());
    ControlSettings.KindText = "FROM";
    ControlSettings.ReportPath = "writers.txt";
    Watched.clear();
    SetScanWatch(Record);
  }
  void List(const std::vector<int>& boards) {
    ControlSettings.Boards.fill(0);
    for (std::size_t p = 0; p < boards.size() && p < BoardListCapacity; ++p)
      ControlSettings.Boards[p + 1] = static_cast<std::uint8_t>(boards[p]);
  }
  void AddWriters(int board, const std::vector<std::string>& writers) {
    for (const std::string& w : writers) base.Add(board, ++msgNum, "All", w, "Subject");
  }
  void Scan() {
    base.Write();
    OpenMessageBase(dir.Dir());
    ScanBase();
  }

  TempDir dir;
  BaseFixture base{dir.Path()};
  int msgNum = 0;
};

TEST_F(ScanTest, BoardListedTwiceIsCountedTwice) {
  AddWriters(5, {"Ann"});
  AddWriters(6, {"Cy"});
  AddWriters(5, {"Bob"});
  List({5, 6, 5});
  Scan();
  EXPECT_EQ(RunCounters.MessagesScanned, 5);
  EXPECT_EQ(RunCounters.BoardCursor, 4);
  EXPECT_EQ(EntriesOf(FromTally), (TallyEntries{{"Ann", 2}, {"Bob", 2}, {"Cy", 1}}));
}

TEST_F(ScanTest, FirstEntryZeroScansNoBoard) {
  AddWriters(1, {"Ann"});
  List({0, 1});
  Scan();
  EXPECT_EQ(RunCounters.MessagesScanned, 0);
  EXPECT_EQ(RunCounters.BoardCursor, 1);
  ASSERT_EQ(Watched.size(), 1u);
  EXPECT_EQ(Watched[0].row7, BoardRow("0", "0"));
  EXPECT_EQ(ScreenRowTrimmed(7), "\xFE Scanning Board [FINISHED]");
}

TEST_F(ScanTest, BoardWithoutMessagesIsShownAndTheScanGoesOn) {
  AddWriters(5, {"Ann"});
  base.AddDeleted(7, 0);
  base.AddDeleted(7, -3);
  AddWriters(5, {"Bob"});
  List({7, 201, 5});
  Scan();
  ASSERT_EQ(Watched.size(), 5u);  // 7, 201, two messages of 5, 0
  EXPECT_EQ(Watched[0].row7, BoardRow("7", "7"));
  EXPECT_EQ(Watched[1].row7, BoardRow("201", "201"));
  EXPECT_EQ(RunCounters.MessagesScanned, 2);
  EXPECT_EQ(RunCounters.BoardCursor, 4);
  EXPECT_EQ(EntriesOf(FromTally), (TallyEntries{{"Ann", 1}, {"Bob", 1}}));
}

TEST_F(ScanTest, OnlyLiveSlotsAreReadAndTheIndexNamesTheBoard) {
  AddWriters(5, {"Ann"});
  base.AddDeleted(5, 0);
  base.AddDeleted(5, -2);
  MsgHdrRec odd;
  odd.whoFrom = "Bob";
  odd.board = 9;       // the header's own board byte is not looked at
  odd.msgAttr = 0x01;  // nor its attributes
  base.AddSlot(MsgIdxRec{50, 5}, odd);
  AddWriters(9, {"Cy"});
  List({5});
  Scan();
  EXPECT_EQ(RunCounters.MessagesScanned, 2);
  EXPECT_EQ(EntriesOf(FromTally), (TallyEntries{{"Ann", 1}, {"Bob", 1}}));
}

TEST_F(ScanTest, KindChoosesTheHeaderField) {
  struct {
    const char* kind;
    TallyTable* table;
    const char* key;
  } cases[] = {
      {"to", &ToTally, "Joe"}, {"FROM", &FromTally, "Sysop"}, {"Subject", &SubjectTally, "Hello"}};
  for (const auto& c : cases) {
    Start();
    base.slots.clear();
    base.Add(2, 1, "Joe", "Sysop", "Hello");
    ControlSettings.KindText = c.kind;
    List({2});
    Scan();
    EXPECT_EQ(EntriesOf(*c.table), (TallyEntries{{c.key, 1}})) << c.kind;
    for (TallyTable* other : {&ToTally, &FromTally, &SubjectTally}) {
      if (other != c.table) {
        EXPECT_EQ(other->NextIndex, 1) << c.kind;
      }
    }
  }
}

TEST_F(ScanTest, BarFillsOneCellPerMessageWithASuccessorAndEmptiesWhenFull) {
  AddWriters(3, std::vector<std::string>(12, "Ann"));
  List({3});
  Scan();
  const std::vector<std::string> expected = {
      "#.........", "##........", "###.......", "####......", "#####.....", "######....",
      "#######...", "########..", "#########.", "##########", "#.........",
      "#.........",  // the last message of a board has no successor
      "#.........",  // board 0
  };
  std::vector<std::string> bars;
  for (const Seen& s : Watched) bars.push_back(s.bar);
  EXPECT_EQ(bars, expected);
}

TEST_F(ScanTest, BarGoesOnAcrossBoards) {
  struct {
    const char* what;
    std::vector<int> perBoard;
    std::string bar;
    int scanned;
  } cases[] = {
      {"one message does not move it", {1}, "..........", 1},
      {"three boards of four advance nine cells", {4, 4, 4}, "#########.", 12},
      {"boards between without messages leave it", {2, 0, 3}, "###.......", 5},
  };
  for (const auto& c : cases) {
    Start();
    base.slots.clear();
    std::vector<int> list;
    for (std::size_t b = 0; b < c.perBoard.size(); ++b) {
      AddWriters(static_cast<int>(b) + 10,
                 std::vector<std::string>(static_cast<std::size_t>(c.perBoard[b]), "W"));
      list.push_back(static_cast<int>(b) + 10);
    }
    List(list);
    Scan();
    ASSERT_FALSE(Watched.empty());
    EXPECT_EQ(Watched.back().bar, c.bar) << c.what;
    EXPECT_EQ(RunCounters.MessagesScanned, c.scanned) << c.what;
  }
}

TEST_F(ScanTest, FullListScansAllThenBoardZero) {
  AddWriters(5, {"Ann"});
  List(std::vector<int>(200, 5));
  Scan();
  EXPECT_EQ(RunCounters.MessagesScanned, 200);
  EXPECT_EQ(RunCounters.BoardCursor, 201);
  EXPECT_EQ(Watched.back().row7, BoardRow("0", "0"));
  EXPECT_EQ(EntriesOf(FromTally), (TallyEntries{{"Ann", 200}}));
}

TEST_F(ScanTest, ClosingDisplay) {
  AddWriters(5, {"Ann", "Bob", "Cy"});
  List({5});
  ControlSettings.ReportPath = "stats/writers.txt";
  Scan();
  EXPECT_EQ(ScreenRowTrimmed(7), "\xFE Scanning Board [FINISHED]");
  EXPECT_EQ(ScreenRowTrimmed(8), "\xFE Creating [STATS/WRITERS.TXT] ...");
  const auto colour = [](int col, int row) { return Screen.cells[row - 1][col - 1].colour; };
  EXPECT_EQ(colour(1, 7), ColourLightRed);
  EXPECT_EQ(colour(3, 7), ColourWhite);
  EXPECT_EQ(colour(17, 7), ColourWhite);
  EXPECT_EQ(colour(18, 7), ColourLightRed);
  EXPECT_EQ(colour(27, 7), ColourLightRed);
  EXPECT_EQ(colour(1, 8), ColourLightRed);
  EXPECT_EQ(colour(3, 8), ColourWhite);
  const int dots = 3 + static_cast<int>(std::string("Creating [STATS/WRITERS.TXT] ").size());
  for (int col = dots; col < dots + 3; ++col) {
    EXPECT_EQ(Screen.cells[7][col - 1].ch, '.');
    EXPECT_EQ(colour(col, 8), ColourWhite);
    EXPECT_TRUE(Screen.cells[7][col - 1].blink);
  }
  EXPECT_FALSE(Screen.cells[7][dots + 2].blink);
  EXPECT_EQ(Screen.cursorRow, 8);
  EXPECT_EQ(Screen.cursorCol, dots + 3);
}

TEST_F(ScanTest, HeaderPastTheEndOfItsFileIsSkipped) {
  struct {
    const char* what;
    std::size_t keepBytes;
    TallyEntries expected;
  } cases[] = {
      {"last header half written", 2 * MsgHdrSize + 100, {{"Ann", 1}, {"Bob", 1}}},
      {"two headers missing", 1 * MsgHdrSize, {{"Ann", 1}}},
      {"no headers at all", 0, {}},
  };
  for (const auto& c : cases) {
    Start();
    base.slots.clear();
    AddWriters(5, {"Ann", "Bob", "Cy"});
    List({5});
    base.Write();
    std::filesystem::resize_file(base.PathOf("MsgHdr.Bbs"), c.keepBytes);
    OpenMessageBase(dir.Dir());
    ScanBase();
    EXPECT_EQ(RunCounters.MessagesScanned, static_cast<int>(c.expected.size())) << c.what;
    EXPECT_EQ(EntriesOf(FromTally), c.expected) << c.what;
    EXPECT_EQ(ScreenRowTrimmed(7), "\xFE Scanning Board [FINISHED]") << c.what;
  }
}

TEST_F(ScanTest, MoreDistinctWritersThanReservedRankTheTrueTop) {
  std::vector<std::string> writers;
  for (int i = 0; i < TallyCapacity + 300; ++i) writers.push_back("Writer " + std::to_string(i));
  for (int i = 0; i < 5; ++i) writers.push_back("Late A");
  for (int i = 0; i < 4; ++i) writers.push_back("late b");
  for (int i = 0; i < 3; ++i) writers.push_back("LATE C");
  AddWriters(3, writers);
  List({3});
  ControlSettings.TopN = 3;
  ControlSettings.ReportPath = dir.File("writers.txt");
  Scan();
  RankTallies();
  EXPECT_EQ(RunCounters.MessagesScanned, TallyCapacity + 312);
  EXPECT_EQ(RankTable.Names[1], "Late A");
  EXPECT_EQ(RankTable.Names[2], "late b");
  EXPECT_EQ(RankTable.Names[3], "LATE C");
  EXPECT_EQ(RunCounters.MessagesSelected, 12);
}

// Random bases scanned both ways must leave the same tallies, counters and
// screen, and show the same rows 7 and 8 after every message.
TEST_F(ScanTest, SameAsOneSearchPerMessage) {
  std::mt19937 random(4711);
  const std::vector<std::string> names = {"Ann",
                                          "ANN",
                                          " ann ",
                                          "Bob",
                                          "",
                                          "  ",
                                          "Cy Young",
                                          "A subject that runs on past the thirty-fifth character",
                                          "  A subject that runs on past the thirty-fifth"};
  const char* kinds[] = {"TO", "FROM", "SUBJECT"};
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Start();
    base.slots.clear();
    // One base larger than the blocks the index and the headers are read in.
    const int slots = round == 1 ? 17000 : static_cast<int>(random() % 40);
    for (int s = 0; s < slots; ++s) {
      const int board = 1 + static_cast<int>(random() % 4);
      const std::string& n = names[random() % names.size()];
      if (random() % 6 == 0)
        base.AddDeleted(board, -static_cast<int>(random() % 2));
      else
        base.Add(board, s + 1, n, n, n);
    }
    std::vector<int> list;
    const int listed = static_cast<int>(random() % 7);
    for (int p = 0; p < listed; ++p)
      list.push_back(random() % 9 == 0 ? 0 : 1 + static_cast<int>(random() % 5));
    if (round % 10 == 0) list = std::vector<int>(200, 1 + round % 4);
    if (round == 1) list = {2, 1, 2};
    List(list);
    ControlSettings.KindText = kinds[random() % 3];
    base.Write();
    if (round % 7 == 3 && slots > 0)
      std::filesystem::resize_file(
          base.PathOf("MsgHdr.Bbs"),
          static_cast<std::uintmax_t>(random() % static_cast<unsigned>(slots * MsgHdrSize)));
    const ControlSettingsRec settings = ControlSettings;

    OpenMessageBase(dir.Dir());
    ScanBase();
    const std::vector<Seen> fastSeen = Watched;
    std::vector<std::string> fastScreen;
    for (int r = 1; r <= ScreenRows; ++r) fastScreen.push_back(Cells(r));
    const RunCountersRec fastCounters = RunCounters;
    TallyTable* chosen = ChosenTally();
    const TallyEntries fastEntries = EntriesOf(*chosen);

    Start();
    ControlSettings = settings;
    SetScanWatch(nullptr);
    OpenMessageBase(dir.Dir());
    ScanOneSearchPerMessage();
    std::vector<std::string> plainScreen;
    for (int r = 1; r <= ScreenRows; ++r) plainScreen.push_back(Cells(r));

    ASSERT_EQ(fastSeen.size(), Watched.size()) << "round " << round;
    for (std::size_t i = 0; i < Watched.size(); ++i)
      ASSERT_EQ(fastSeen[i].cells, Watched[i].cells) << "round " << round << " step " << i;
    EXPECT_EQ(fastScreen, plainScreen) << "round " << round;
    EXPECT_EQ(fastCounters.MessagesScanned, RunCounters.MessagesScanned) << "round " << round;
    EXPECT_EQ(fastCounters.BoardCursor, RunCounters.BoardCursor) << "round " << round;
    EXPECT_EQ(fastEntries, EntriesOf(*ChosenTally())) << "round " << round;
  }
}

}  // namespace
