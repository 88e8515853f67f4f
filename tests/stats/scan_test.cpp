#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/hudson/base.h"
#include "base/hudson/hudson_areas.h"
#include "control/control.h"
#include "look/look.h"
#include "platform/console.h"
#include "stats/rank.h"
#include "stats/report.h"
#include "stats/scan.h"
#include "stats/tally.h"
#include "support/base_fixture.h"
#include "support/base_walk.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_values.h"
#include "util/text.h"

namespace {

// Every cell of a row with its colour and blink, for exact comparisons.
std::string Cells(int row) {
  std::string s;
  for (const console::ScreenCell& c : console::Screen().cells[row - 1]) {
    s += static_cast<char>(c.ch);
    s += static_cast<char>('a' + c.colour);
    s += c.blink ? 'B' : '-';
  }
  return s;
}

// The whole model: every cell, the cursor and the colour to write in.
std::string WholeScreen() {
  std::string s;
  const console::ScreenModel& screen = console::Screen();
  for (int r = 1; r <= console::ScreenRows; ++r) s += Cells(r) + "\n";
  return s + std::to_string(screen.cursorCol) + "," + std::to_string(screen.cursorRow) + " " +
         std::to_string(screen.textColour) + (screen.textBlink ? "B" : "-");
}

// Columns 18 to 27 of row 8: '#' a full block and '.' a light shade, both
// light green; anything else '?'.
std::string Bar() {
  std::string s;
  for (int col = 18; col <= 27; ++col) {
    const console::ScreenCell& c = console::Screen().cells[7][col - 1];
    s += c.colour != ColourLightGreen ? '?' : c.ch == 0xDB ? '#' : c.ch == 0xB0 ? '.' : '?';
  }
  return s;
}

struct Seen {
  std::string row7, row8, bar, cells;
};
std::vector<Seen> Watched;

void Record() {
  Watched.push_back({console::ScreenRowTrimmed(7), console::ScreenRowTrimmed(8), Bar(),
                     Cells(7) + Cells(8) + std::to_string(console::Screen().cursorCol) + "," +
                         std::to_string(console::Screen().cursorRow)});
}

std::string BoardRow(const std::string& board, const std::string& none) {
  std::string s = "\xFE Scanning Board [" + board + "]";
  if (!none.empty()) s += std::string(28 - s.size(), ' ') + "No messages in board [" + none + "]";
  return s;
}

// A tally table as the scan takes it: reserved and empty.
TallyTable ReservedTally() {
  TallyTable t;
  EXPECT_TRUE(ReserveTallyTable(t));
  return t;
}

// What a walk of the board list counts.
struct WalkCounts {
  std::int32_t messagesScanned = 0;
  std::int32_t boardCursor = 0;
};

// The scan as one search per message, as the base access offers it; a
// header that lies past the end of its file is not read and not counted.
WalkCounts ScanOneSearchPerMessage(MessageBase& mb, StatKind kind,
                                   const std::vector<std::uint8_t>& boards, TallyTable& table) {
  auto advance = [](int& column) {
    console::SetColour(ColourLightGreen);
    if (column == 27) {
      for (int c = 27; c >= 18; --c) {
        console::GotoXY(c, 8);
        console::Write("\xB0");
      }
      column = 17;
    }
    ++column;
    console::GotoXY(column, 8);
    console::Write("\xDB");
  };
  console::EndLine();
  console::GotoXY(1, 8);
  WriteStatusMarker();
  console::Write("Scanning Base ");
  console::SetColour(ColourLightGreen);
  console::Write(" " + std::string(10, '\xB0'));
  int column = 17;
  WalkCounts counts;
  // The list, then the 0 that closes it.
  for (;;) {
    ++counts.boardCursor;
    const std::size_t position = static_cast<std::size_t>(counts.boardCursor);
    const int board = position <= boards.size() ? boards[position - 1] : 0;
    console::GotoXY(1, 7);
    WriteStatusMarker();
    console::Write("Scanning Board [" + NumberToText(board) + "]");
    std::int32_t slot = FindFirstInBoard(mb, static_cast<std::uint8_t>(board));
    if (slot == -1) {
      console::GotoXY(29, 7);
      console::Write("No messages in board [" + NumberToText(board) + "]");
      console::EndLine();
      Record();
    }
    while (slot != -1) {
      const bool exists = slot < HeaderRecordCount(mb);
      if (exists) {
        MsgHdrRec h;
        ReadMsgHeader(mb, slot, h);
        TallyHeader(table, kind, h);
      }
      const std::int32_t next = FindNextInBoard(mb, slot);
      if (next != -1) advance(column);
      if (exists) ++counts.messagesScanned;
      Record();
      slot = next;
    }
    if (board == 0) break;
  }
  console::GotoXY(18, 7);
  console::SetColour(ColourLightRed);
  console::Write("[FINISHED]");
  console::ClearEol();
  return counts;
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { StartInProcessRun(); }

  void Start() {
    StartInProcessRun();
    kind = StatKind::From;
    boards.clear();
    Watched.clear();
  }
  // The list as the control file gives it: without the closing 0, each
  // board once.
  void List(const std::vector<int>& list) {
    ASSERT_LE(list.size(), static_cast<std::size_t>(BoardListCapacity));
    boards.clear();
    for (int b : list) {
      ASSERT_TRUE(b >= 1 && b <= BoardCount) << b;
      ASSERT_EQ(std::count(list.begin(), list.end(), b), 1) << b;
      boards.push_back(static_cast<std::uint8_t>(b));
    }
  }
  void AddWriters(int board, const std::vector<std::string>& writers) {
    for (const std::string& w : writers) base.Add(board, ++msgNum, "All", w, "Subject");
  }
  // Scans the base as it stands on disk, watching every step.
  void ScanWritten() {
    MessageBase mb(dir.Dir());
    scan = ScanBase(mb, kind, HudsonBoardTable(boards), ReservedTally(), Record);
  }
  void Scan() {
    base.Write();
    ScanWritten();
  }

  TempDir dir;
  BaseFixture base{dir.Path()};
  int msgNum = 0;
  StatKind kind = StatKind::From;
  std::vector<std::uint8_t> boards;
  ScanResult scan;
};

TEST_F(ScanTest, BoardsAreCountedInTheOrderOfTheList) {
  AddWriters(5, {"Ann"});
  AddWriters(6, {"Cy"});
  AddWriters(5, {"Bob"});
  AddWriters(7, {"Dee"});
  List({6, 5});
  Scan();
  EXPECT_EQ(scan.messagesScanned, 3);
  EXPECT_EQ(scan.listEnd, 3);
  EXPECT_EQ(EntriesOf(scan.tally), (TallyEntries{{"Cy", 1}, {"Ann", 1}, {"Bob", 1}}));
}

// A list whose first line is 0 comes to the scan empty.
TEST_F(ScanTest, EmptyListScansOnlyTheClosingBoardZero) {
  AddWriters(1, {"Ann"});
  List({});
  Scan();
  EXPECT_EQ(scan.messagesScanned, 0);
  EXPECT_EQ(scan.listEnd, 1);
  ASSERT_EQ(Watched.size(), 1u);
  EXPECT_EQ(Watched[0].row7, BoardRow("0", "0"));
  EXPECT_EQ(console::ScreenRowTrimmed(7), "\xFE Scanning Board [FINISHED]");
}

TEST_F(ScanTest, BoardWithoutMessagesIsShownAndTheScanGoesOn) {
  AddWriters(5, {"Ann"});
  base.AddDeleted(7, 0);
  base.AddDeleted(7, -3);
  AddWriters(5, {"Bob"});
  List({7, 200, 5});
  Scan();
  ASSERT_EQ(Watched.size(), 5u);  // 7, 200, two messages of 5, 0
  EXPECT_EQ(Watched[0].row7, BoardRow("7", "7"));
  EXPECT_EQ(Watched[1].row7, BoardRow("200", "200"));
  EXPECT_EQ(scan.messagesScanned, 2);
  EXPECT_EQ(scan.listEnd, 4);
  EXPECT_EQ(EntriesOf(scan.tally), (TallyEntries{{"Ann", 1}, {"Bob", 1}}));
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
  EXPECT_EQ(scan.messagesScanned, 2);
  EXPECT_EQ(EntriesOf(scan.tally), (TallyEntries{{"Ann", 1}, {"Bob", 1}}));
}

TEST_F(ScanTest, KindChoosesTheHeaderField) {
  struct {
    StatKind kind;
    const char* key;
  } cases[] = {{StatKind::To, "Joe"}, {StatKind::From, "Sysop"}, {StatKind::Subject, "Hello"}};
  for (const auto& c : cases) {
    Start();
    base.slots.clear();
    base.Add(2, 1, "Joe", "Sysop", "Hello");
    base.Add(2, 2, "Joe", "Sysop", "Hello");
    kind = c.kind;
    List({2});
    Scan();
    EXPECT_EQ(EntriesOf(scan.tally), (TallyEntries{{c.key, 2}})) << KindWord(c.kind);
    EXPECT_EQ(scan.messagesScanned, 2) << KindWord(c.kind);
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
    EXPECT_EQ(scan.messagesScanned, c.scanned) << c.what;
  }
}

TEST_F(ScanTest, FullListScansAllThenBoardZero) {
  std::vector<int> all;
  for (int b = BoardCount; b >= 1; --b) {
    AddWriters(b, {"Ann"});
    all.push_back(b);
  }
  List(all);
  Scan();
  EXPECT_EQ(scan.messagesScanned, 200);
  EXPECT_EQ(scan.listEnd, 201);
  // The number is written over the one before without clearing the row,
  // so "[0]" leaves the end of "[1]]]" (from "[10]]" and "[100]") standing.
  EXPECT_EQ(Watched.back().row7,
            "\xFE Scanning Board [0]]]" + std::string(6, ' ') + "No messages in board [0]");
  EXPECT_EQ(EntriesOf(scan.tally), (TallyEntries{{"Ann", 200}}));
}

TEST_F(ScanTest, ClosingDisplay) {
  AddWriters(5, {"Ann", "Bob", "Cy"});
  List({5});
  Scan();
  EXPECT_EQ(console::ScreenRowTrimmed(7), "\xFE Scanning Board [FINISHED]");
  const auto colour = [](int col, int row) {
    return console::Screen().cells[row - 1][col - 1].colour;
  };
  EXPECT_EQ(colour(1, 7), ColourLightRed);
  EXPECT_EQ(colour(3, 7), ColourWhite);
  EXPECT_EQ(colour(17, 7), ColourWhite);
  EXPECT_EQ(colour(18, 7), ColourLightRed);
  EXPECT_EQ(colour(27, 7), ColourLightRed);
  // Row 8 keeps the bar; the run writes over it next.
  EXPECT_EQ(console::ScreenRowTrimmed(8), "\xFE Scanning Base  \xDB\xDB" + std::string(8, '\xB0'));
  EXPECT_EQ(Bar(), "##........");
  EXPECT_EQ(colour(1, 8), ColourLightRed);
  EXPECT_EQ(colour(3, 8), ColourWhite);
}

// After the scan the run shows the report being made on row 8, in place of
// the bar, and ends that row when the report is written.
TEST_F(ScanTest, RunShowsTheReportBeingCreatedOnRowEight) {
  AddWriters(5, {"Ann", "Bob", "Cy"});
  base.Write();
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("stats")));
  ControlLines lines;
  lines.basePath = dir.Path();
  lines.reportPath = dir.File("stats/writers.txt");
  lines.boards = {"5"};
  WriteControlFile(dir.File("scan.ctl"), lines);
  StartInProcessRun();
  ASSERT_EQ(RunProgramInProcess({dir.File("scan.ctl")}), 0);

  // The path as written: upper case would name another file.
  const std::string creating = "Creating [" + lines.reportPath + "] ";
  EXPECT_EQ(console::ScreenRowTrimmed(7), "\xFE Scanning Board [FINISHED]");
  EXPECT_EQ(console::ScreenRowTrimmed(8), "\xFE " + creating + "...");
  const auto colour = [](int col, int row) {
    return console::Screen().cells[row - 1][col - 1].colour;
  };
  EXPECT_EQ(colour(1, 8), ColourLightRed);
  const int dots = 3 + static_cast<int>(creating.size());
  for (int col = 3; col < dots; ++col) {
    EXPECT_EQ(colour(col, 8), ColourWhite) << "col " << col;
    EXPECT_FALSE(console::Screen().cells[7][col - 1].blink) << "col " << col;
  }
  for (int col = dots; col < dots + 3; ++col) {
    EXPECT_EQ(console::Screen().cells[7][col - 1].ch, '.');
    EXPECT_EQ(colour(col, 8), ColourWhite);
    EXPECT_TRUE(console::Screen().cells[7][col - 1].blink);
  }
  EXPECT_FALSE(console::Screen().cells[7][dots + 2].blink);
  EXPECT_EQ(console::ScreenRowTrimmed(9), "");
  EXPECT_EQ(console::ScreenRowTrimmed(10),
            "\xFE Scanned 3 message's in 1 boards, selected 3 message's");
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
    ScanWritten();
    EXPECT_EQ(scan.messagesScanned, static_cast<int>(c.expected.size())) << c.what;
    EXPECT_EQ(EntriesOf(scan.tally), c.expected) << c.what;
    EXPECT_EQ(console::ScreenRowTrimmed(7), "\xFE Scanning Board [FINISHED]") << c.what;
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
  Scan();
  RankTable rank;
  ReserveRankTable(rank);
  RankInto(scan.tally, 3, rank);
  EXPECT_EQ(scan.messagesScanned, TallyCapacity + 312);
  EXPECT_EQ(rank.names[1], "Late A");
  EXPECT_EQ(rank.names[2], "late b");
  EXPECT_EQ(rank.names[3], "LATE C");
  const ReportFacts facts{StatKind::From, "BBS", "05-03-1994", 3, scan.messagesScanned};
  EXPECT_EQ(WriteReport(dir.File("writers.txt"), facts, rank), 12);
}

// The count runs in slot order, but the entries must come out as the walk
// board by board meets them: board 5 is listed first, though its messages
// lie after board 3's in the files.
TEST_F(ScanTest, TiesAndSpellingsFollowTheListNotTheSlots) {
  AddWriters(3, {"ann", "Bob", "Cy"});
  AddWriters(5, {"ANN", "bob", "Dee"});
  AddWriters(3, {"DEE"});
  AddWriters(5, {"cy"});
  List({5, 3});
  Scan();
  EXPECT_EQ(EntriesOf(scan.tally), (TallyEntries{{"ANN", 2}, {"bob", 2}, {"Dee", 2}, {"cy", 2}}));
  struct {
    int topN;
    std::vector<std::string> names;
  } cases[] = {{1, {"ANN"}}, {2, {"ANN", "bob"}}, {4, {"ANN", "bob", "Dee", "cy"}}};
  for (const auto& c : cases) {
    RankTable rank;
    ReserveRankTable(rank);
    RankInto(scan.tally, c.topN, rank);
    std::vector<std::string> names(rank.names.begin() + 1, rank.names.begin() + 1 + c.topN);
    EXPECT_EQ(names, c.names) << "top " << c.topN;
  }
}

// Without a terminal and with nobody watching, the bar is not walked step
// by step; the screen must still end as the walk leaves it.
TEST_F(ScanTest, UnwatchedScanEndsWithTheScreenOfTheWalk) {
  struct {
    const char* what;
    std::vector<int> perBoard;
  } cases[] = {
      {"no messages at all", {0, 0}},
      {"one message per board", {1, 1, 1}},
      {"the bar just full", {11}},
      {"the bar starting over", {12}},
      {"many rounds over several boards", {37, 0, 5, 1, 19}},
  };
  for (const auto& c : cases) {
    Start();
    base.slots.clear();
    std::vector<int> list;
    for (std::size_t b = 0; b < c.perBoard.size(); ++b) {
      const int board = 200 - static_cast<int>(b) * 7;
      AddWriters(board, std::vector<std::string>(static_cast<std::size_t>(c.perBoard[b]), "W"));
      list.push_back(board);
    }
    List(list);
    base.Write();
    {
      MessageBase mb(dir.Dir());
      scan = ScanBase(mb, kind, HudsonBoardTable(boards), ReservedTally());
    }
    EXPECT_TRUE(Watched.empty()) << c.what;
    const std::string unwatched = WholeScreen();
    const std::vector<std::uint8_t> listed = boards;
    Start();
    TallyTable plainTally = ReservedTally();
    {
      MessageBase mb(dir.Dir());
      ScanOneSearchPerMessage(mb, kind, listed, plainTally);
    }
    EXPECT_EQ(unwatched, WholeScreen()) << c.what;
  }
}

// Random bases scanned both ways must leave the same tallies, counts and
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
  const StatKind kinds[] = {StatKind::To, StatKind::From, StatKind::Subject};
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
    // A 0 in the control file ends the list there, and a board listed
    // again is dropped.
    list.erase(std::find(list.begin(), list.end(), 0), list.end());
    std::vector<int> once;
    for (int b : list)
      if (std::find(once.begin(), once.end(), b) == once.end()) once.push_back(b);
    list = once;
    if (round % 10 == 0) {  // every board, starting at one that has messages
      list.clear();
      for (int b = 0; b < BoardCount; ++b) list.push_back(1 + (b + round / 10) % BoardCount);
    }
    if (round == 1) list = {2, 1, 4};
    List(list);
    kind = kinds[random() % 3];
    base.Write();
    if (round % 7 == 3 && slots > 0)
      std::filesystem::resize_file(
          base.PathOf("MsgHdr.Bbs"),
          static_cast<std::uintmax_t>(random() % static_cast<unsigned>(slots * MsgHdrSize)));
    const StatKind roundKind = kind;
    const std::vector<std::uint8_t> roundBoards = boards;

    // Unwatched first: the screen it leaves, then the same scan watched.
    std::string unwatchedScreen;
    TallyEntries unwatchedEntries;
    {
      MessageBase mb(dir.Dir());
      const ScanResult quiet = ScanBase(mb, kind, HudsonBoardTable(boards), ReservedTally());
      unwatchedScreen = WholeScreen();
      unwatchedEntries = EntriesOf(quiet.tally);
      ASSERT_TRUE(Watched.empty());
    }
    Start();
    kind = roundKind;
    boards = roundBoards;
    ScanWritten();
    const std::vector<Seen> fastSeen = Watched;
    std::vector<std::string> fastScreen;
    for (int r = 1; r <= console::ScreenRows; ++r) fastScreen.push_back(Cells(r));
    const TallyEntries fastEntries = EntriesOf(scan.tally);
    const std::string watchedScreen = WholeScreen();

    Start();
    TallyTable plainTally = ReservedTally();
    WalkCounts plain;
    {
      MessageBase mb(dir.Dir());
      plain = ScanOneSearchPerMessage(mb, roundKind, roundBoards, plainTally);
    }
    std::vector<std::string> plainScreen;
    for (int r = 1; r <= console::ScreenRows; ++r) plainScreen.push_back(Cells(r));
    EXPECT_EQ(watchedScreen, WholeScreen()) << "round " << round;
    EXPECT_EQ(unwatchedScreen, WholeScreen()) << "round " << round;
    EXPECT_EQ(unwatchedEntries, EntriesOf(plainTally)) << "round " << round;
    // Ties rank by where the walk met an entry first.
    for (int topN : {1, 2, 3, 5, 255}) {
      RankTable fastRank, plainRank;
      RankInto(scan.tally, topN, fastRank);
      RankInto(plainTally, topN, plainRank);
      EXPECT_EQ(fastRank.names, plainRank.names) << "round " << round << " top " << topN;
      EXPECT_EQ(fastRank.counts, plainRank.counts) << "round " << round << " top " << topN;
    }

    ASSERT_EQ(fastSeen.size(), Watched.size()) << "round " << round;
    for (std::size_t i = 0; i < Watched.size(); ++i)
      ASSERT_EQ(fastSeen[i].cells, Watched[i].cells) << "round " << round << " step " << i;
    EXPECT_EQ(fastScreen, plainScreen) << "round " << round;
    EXPECT_EQ(scan.messagesScanned, plain.messagesScanned) << "round " << round;
    EXPECT_EQ(scan.listEnd, plain.boardCursor) << "round " << round;
    EXPECT_EQ(fastEntries, EntriesOf(plainTally)) << "round " << round;
  }
}

}  // namespace
