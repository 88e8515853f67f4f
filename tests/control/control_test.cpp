/*
 * Checks how a control file becomes settings, and how a bad one ends the run. Most tests start
 * from the fourteen example lines, change a few by index, join them into bytes, write these to a
 * temporary directory and read them back inside the test process. A good file is judged by the
 * settings it fills; a bad one by the exit code and by the text, colours, cursor and beep left on
 * the test screen and clock. Since that screen and clock are shared by the process, a test that
 * loops over cases starts a new run for each case.
 */
#include "control/control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/hudson/records.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/hudson_control.h"
#include "support/run_harness.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "util/text.h"

namespace {

using Lines = std::vector<std::string>;

// The example control file, one entry a line.
Lines ExampleLines() {
  return {
      "The Example BBS", "5",      "Statistics Robot", "All",          "2:999/999.0", "FROM", "10",
      "/bbs/stats.txt",  "DELYES", "POSTYES",          "/bbs/msgbase", "1",           "5",    "12"};
}

// The line end also follows the last line. A test that wants a file without it has to cut it off
// again.
std::string Join(const Lines& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& l : lines) text += l + end;
  return text;
}

// A run of text in one colour, as the message writes it.
struct Piece {
  std::string text;
  int colour;
};

// Descriptors open in this process: a control file left open shows here.
int OpenFileCount() {
  // The walk over the directory holds a descriptor of its own, which is counted too. The number
  // therefore means something only when compared with another one from this function, taken before
  // and after a read.
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// Gives each test its own directory and a freshly started run. ReadOk is for files that must be
// accepted, ReadEnds for files that must end the run; both also check that no descriptor stays
// open, whichever way the read finishes.
class ControlFileTest : public ::testing::Test {
 protected:
  void SetUp() override { StartInProcessRun(); }
  // The read error test plants a fault in these shared files; the reset keeps it from reaching the
  // next test.
  void TearDown() override { TestFiles().Reset(); }

  // Binary mode puts CR, LF, the 0x1A mark and NUL bytes on disk just as given. The stream is a
  // temporary, so it is flushed and closed at the end of that statement, before a reader opens the
  // path. Writing again under the same name replaces the earlier content.
  std::string Write(const std::string& bytes, const std::string& name = "stats.ctl") {
    std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The example's eleven lines, then these board lines.
  std::string WriteWithBoards(const Lines& boards) {
    Lines lines = ExampleLines();
    lines.resize(11);
    lines.insert(lines.end(), boards.begin(), boards.end());
    return Write(Join(lines));
  }

  // Reads the file and expects ReadHudsonControlFile to return normally, with the
  // file closed again.
  void ReadOk(const std::string& bytes) {
    std::string path = Write(bytes);
    // Taken after Write has closed its stream, so a difference later can come only from the read.
    int before = OpenFileCount();
    // The exit code -1 means the run was not ended and the call returned. A failing ASSERT leaves
    // just this helper, not the test that called it, so the test's later checks still run, against
    // the settings of an earlier read or the defaults.
    ASSERT_EQ(ExitCodeOf([&] { settings = ReadHudsonControlFile(path); }), -1) << ScreenTextUtf8(4);
    EXPECT_EQ(OpenFileCount(), before) << "the file was left open";
  }

  // Reads the file and gives the exit code of the run it ends.
  int ReadEnds(const std::string& path) {
    int before = OpenFileCount();
    // The settings are thrown away, and the member keeps what an earlier ReadOk put there. If the
    // read returns after all, the caller gets -1, which matches none of the expected codes.
    int code = ExitCodeOf([&] { ReadHudsonControlFile(path); });
    EXPECT_EQ(OpenFileCount(), before) << "the file was left open";
    return code;
  }

  TempDir dir;
  HudsonSettings settings;
};

// The board at a 1-based position of the list; 0 past its end.
int BoardAt(const HudsonSettings& c, std::size_t position) {
  // Position counts from 1 and must not be 0, as 1 is taken off before indexing. The 0 returned
  // past the end cannot be mistaken for an entry, because a board in the list lies in 1..200.
  return position <= c.boards.size() ? c.boards[position - 1] : 0;
}

// The row holds exactly these pieces from column 1, nothing after them.
void ExpectRow(int row, const std::vector<Piece>& pieces) {
  // Compares the screen cell by cell rather than as a string, so colours, trailing spaces and
  // stray characters count as well. The row is given from 1, while the cells are indexed from 0.
  SCOPED_TRACE("row " + std::to_string(row) + ": " + console::ScreenRowTrimmed(row));
  int col = 0;
  for (const Piece& p : pieces) {
    for (char ch : p.text) {
      // Stops before a text longer than the row would index past its cells. Callers must therefore
      // pass pieces that fit on one row.
      ASSERT_LT(col, console::ScreenCols);
      const console::ScreenCell& cell = console::Screen().cells[row - 1][col];
      // Plain char may be signed; without the cast a byte of 0x80 or more would become negative
      // and not match the cell.
      EXPECT_EQ(cell.ch, static_cast<unsigned char>(ch)) << "column " << col + 1;
      EXPECT_EQ(cell.colour, p.colour) << "column " << col + 1 << " '" << ch << "'";
      ++col;
    }
  }
  // The rest of the row must look as if nothing had been written: a blank in a cell's default
  // colour. A space printed in another colour fails here, though it could not be seen in the text.
  for (; col < console::ScreenCols; ++col) {
    const console::ScreenCell& cell = console::Screen().cells[row - 1][col];
    EXPECT_TRUE(cell.ch == ' ' && cell.colour == console::ScreenCell{}.colour)
        << "column " << col + 1 << " was written";
  }
}

void ExpectRefusedLine(const std::string& what, const std::string& shown, int line,
                       const std::string& path) {
  ExpectRow(1, {{what, 12},
                {"[" + shown + "] ", 15},
                {"found on Line ", 12},
                {"[" + std::to_string(line) + "] ", 15},
                {"of ", 12}});
  std::string second = "[" + path + "] ";
  ExpectRow(2, {{second, 15}});
  EXPECT_EQ(console::Screen().cursorRow, 2) << "no line end after the path";
  // Columns count from 1, so after n characters from the left edge the cursor stands in column n +
  // 1.
  EXPECT_EQ(console::Screen().cursorCol, static_cast<int>(second.size()) + 1);
  // The tone must be off again when the run ends, not just have been started.
  EXPECT_EQ(console::Screen().soundHz, 0);
  EXPECT_EQ(TestClock().SleptMs(), 600) << "one error beep";
}

void ExpectInvalidOption(const std::string& shown, int line, const std::string& path) {
  ExpectRefusedLine("Invalid option ", shown, line, path);
}

TEST_F(ControlFileTest, ReadsTheExampleFile) {
  ReadOk(Join(ExampleLines()));
  const HudsonSettings& c = settings;
  EXPECT_EQ(c.systemName, "The Example BBS");
  EXPECT_EQ(c.postBoard, 5);
  EXPECT_EQ(c.postFrom, "Statistics Robot");
  EXPECT_EQ(c.postTo, "All");
  EXPECT_EQ(c.systemAddress, "2:999/999.0");
  EXPECT_EQ(c.kind, StatKind::From);
  EXPECT_EQ(c.topN, 10);
  EXPECT_EQ(c.reportPath, "/bbs/stats.txt");
  EXPECT_TRUE(c.deleteReport);
  EXPECT_TRUE(c.postReport);
  EXPECT_EQ(c.basePath, "/bbs/msgbase");
  EXPECT_EQ(BoardAt(c, 1), 1);
  EXPECT_EQ(BoardAt(c, 2), 5);
  EXPECT_EQ(BoardAt(c, 3), 12);
  EXPECT_EQ(BoardAt(c, 4), 0);
  EXPECT_EQ(c.boards.size(), 3u);
  EXPECT_EQ(ReportTitle(c.kind, c.topN), "Best Writers Top 10");
  EXPECT_EQ(console::ScreenRowTrimmed(1), "") << "a good file shows nothing";
}

TEST_F(ControlFileTest, EveryLineEndReadsTheSame) {
  const std::vector<std::pair<const char*, std::string>> ends = {
      {"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}};
  for (const auto& [name, end] : ends) {
    // SetUp started a run for the first case only; later ones need their own.
    StartInProcessRun();
    ReadOk(Join(ExampleLines(), end));
    EXPECT_EQ(settings.systemName, "The Example BBS") << name;
    EXPECT_EQ(settings.postFrom, "Statistics Robot") << name;
    EXPECT_EQ(settings.basePath, "/bbs/msgbase") << name;
    EXPECT_EQ(BoardAt(settings, 3), 12) << name;
    EXPECT_EQ(BoardAt(settings, 4), 0) << name;
  }
}

TEST_F(ControlFileTest, LastLineWithoutLineEnd) {
  std::string text = Join(ExampleLines());
  // Takes off the final CR LF, two bytes, so the file ends right after the 12. That last board
  // must still be counted.
  text.resize(text.size() - 2);
  ReadOk(text);
  EXPECT_EQ(BoardAt(settings, 3), 12);
  EXPECT_EQ(BoardAt(settings, 4), 0);
}

TEST_F(ControlFileTest, KindWordAndTitleFollowTheKindInAnyCase) {
  struct Case {
    const char* kind;
    const char* topN;
    const char* word;
    const char* title;
  };
  const std::vector<Case> cases = {
      {"to", "10", "RECEIVERS", "Best Receivers Top 10"},
      {"From", "25", "WRITERS", "Best Writers Top 25"},
      {"subJECT", "3", "SUBJECT", "Best Subjects Top 3"},
      {"FROM", "0", "WRITERS", "Best Writers Top 0"},
      {"TO", "32767", "RECEIVERS", "Best Receivers Top 32767"},
  };
  for (const Case& c : cases) {
    StartInProcessRun();
    Lines lines = ExampleLines();
    lines[5] = c.kind;
    lines[6] = c.topN;
    ReadOk(Join(lines));
    EXPECT_EQ(KindWord(settings.kind), c.word) << c.kind;
    EXPECT_EQ(ReportTitle(settings.kind, settings.topN), c.title) << c.kind;
    EXPECT_EQ(NumberToText(settings.topN), c.topN) << c.kind;
  }
}

TEST_F(ControlFileTest, EveryRowOfTheTableOfKindsIsReadFromItsKeyword) {
  // The loop must take each row by reference: the checks below compare addresses, and a copy would
  // have another one. Two rows sharing a kind or a keyword would fail as well, since a lookup can
  // return just one of them.
  for (const KindInfo& row : Kinds) {
    const std::string keyword(row.keyword);
    StartInProcessRun();
    Lines lines = ExampleLines();
    // Written in lower case, so the row is found only if the reader folds the keyword before
    // looking it up.
    lines[5] = LowerCase(keyword);
    ReadOk(Join(lines));
    EXPECT_EQ(settings.kind, row.kind) << keyword;
    EXPECT_EQ(&KindInfoOf(row.kind), &row) << keyword;
    EXPECT_EQ(KindOfKeyword(keyword), &row) << keyword;
  }
  // The reader folds the case first; the table knows its keywords only.
  for (const char* other : {"", "to", "SUBJECTS", "WRITERS", "RECEIVERS", "TO FROM"})
    EXPECT_EQ(KindOfKeyword(other), nullptr) << other;
}

TEST_F(ControlFileTest, AReportThatIsNotPostedIsNeverDeleted) {
  struct Case {
    const char* del;
    const char* post;
    bool deleteReport;
    bool postReport;
  };
  // The delete option takes effect only together with POSTYES: DELYES with POSTNO reads as false,
  // false. A report that is not posted would otherwise be lost altogether.
  const std::vector<Case> cases = {
      {"DELYES", "POSTNO", false, false}, {"delyes", "postno", false, false},
      {"delyes", "POSTYES", true, true},  {"DelNo", "postno", false, false},
      {"DELNO", "PostYes", false, true},
  };
  for (const Case& c : cases) {
    StartInProcessRun();
    Lines lines = ExampleLines();
    lines[8] = c.del;
    lines[9] = c.post;
    ReadOk(Join(lines));
    EXPECT_EQ(settings.deleteReport, c.deleteReport) << c.del << " " << c.post;
    EXPECT_EQ(settings.postReport, c.postReport) << c.del << " " << c.post;
  }
}

TEST_F(ControlFileTest, TextLinesAreCutToTheirFieldsAndKeptAsWritten) {
  Lines lines = ExampleLines();
  // 79 letters and "NAME" make 83 characters. The name keeps 80 of them, so the N stays and "AME"
  // is dropped.
  lines[0] = std::string(79, 'n') + "NAME";
  // The tab and the spaces are kept and count towards the 255 characters, so fewer than 255 of the
  // letters f remain.
  lines[2] = "\tRobot  " + std::string(300, 'f');
  lines[3] = std::string(255, 't') + "X";
  lines[4] = " 2:999/999.0 ";
  // 80 + 1 + 174 is 255 characters, the longest path taken. The base path below has 85, which
  // shows that paths are not held to the 80 characters of the system name.
  lines[7] = std::string(80, 'r') + "/" + std::string(174, 'm');
  lines[10] = std::string(80, 'b') + "/more";
  ReadOk(Join(lines));
  const HudsonSettings& c = settings;
  EXPECT_EQ(c.systemName, std::string(79, 'n') + "N");
  EXPECT_EQ(c.postFrom, ("\tRobot  " + std::string(300, 'f')).substr(0, 255));
  EXPECT_EQ(c.postTo, std::string(255, 't'));
  EXPECT_EQ(c.systemAddress, " 2:999/999.0 ");
  EXPECT_EQ(c.reportPath, std::string(80, 'r') + "/" + std::string(174, 'm')) << "paths are whole";
  EXPECT_EQ(c.basePath, std::string(80, 'b') + "/more");
  EXPECT_EQ(BoardAt(c, 1), 1) << "the cut rest of a line is no extra line";
}

// Line 2 keeps its number as written; line 7 takes it when it lies in
// 0..32767 and refuses it otherwise, never cutting it to its low bits.
TEST_F(ControlFileTest, NumberLinesAreCheckedAsWritten) {
  struct Case {
    std::string line;
    std::int32_t value;
    std::string shown;  // the number as the refusal shows it
  };
  const std::vector<Case> cases = {
      {"5", 5, "5"},
      {"+5", 5, "+5"},
      {"  \t 7", 7, "7"},
      {"12 general", 12, "12"},
      {"12\tgeneral", 12, "12"},
      {"-1", -1, "-1"},
      {"300", 300, "300"},
      {"$FF", 255, "$FF"},
      {"-$1", -1, "-$1"},
      {"$FFFFFFFF", -1, "$FFFFFFFF"},
      {"$7fffFFFF", 2147483647, "$7fffFFFF"},
      {"32767", 32767, "32767"},
      {"32768", 32768, "32768"},
      {"100000", 100000, "100000"},
      {"-2147483648", -2147483647 - 1, "-2147483648"},
      {"0000000000000000000000000000000000000007", 0, ""},  // 32 characters are taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.line + "]");
    StartInProcessRun();
    Lines lines = ExampleLines();
    lines[1] = c.line;
    ReadOk(Join(lines));
    EXPECT_EQ(settings.postBoard, c.value);
    // The next text line must still be read from its own line; words left over after the number
    // must not become the sender's name.
    EXPECT_EQ(settings.postFrom, "Statistics Robot");

    StartInProcessRun();
    lines = ExampleLines();
    lines[6] = c.line;
    // 300 is taken, while 32768 and $FFFFFFFF, which is -1, are refused. The refusal shows the
    // text as written, "$FFFFFFFF", and not the value it stands for.
    if (c.value >= 0 && c.value <= 32767) {
      ReadOk(Join(lines));
      EXPECT_EQ(settings.topN, c.value);
    } else {
      const std::string path = Write(Join(lines));
      EXPECT_EQ(ReadEnds(path), 1);
      ExpectRefusedLine("Invalid number ", c.shown, 7, path);
    }
  }
}

TEST_F(ControlFileTest, MalformedNumberEndsTheRunWith106) {
  // These are not numbers at all, or do not fit 32 bits: 2147483648 is one too many, and
  // $123456789 has nine digits. They end the run with 106, whereas a number that reads well but is
  // out of range ends it with 1. The last entry is split in two because "\xB35" would be taken as
  // one hexadecimal escape.
  const std::vector<std::string> bad = {
      "12a",
      "2147483648",
      "-2147483649",
      "$",
      "$123456789",
      "$G",
      "+",
      "-",
      "--1",
      "1-2",
      "0x10",
      "1.5",
      "1,000",
      "\xB3"
      "5",
  };
  for (const std::string& line : bad) {
    StartInProcessRun();
    Lines lines = ExampleLines();
    lines[6] = line;
    std::string path = Write(Join(lines));
    EXPECT_EQ(ReadEnds(path), 106) << "[" << line << "]";
    EXPECT_NE(console::ScreenRowTrimmed(1).find("106"), std::string::npos)
        << console::ScreenRowTrimmed(1);
  }
}

TEST_F(ControlFileTest, BlankLinesBeforeANumberAreSkipped) {
  Lines lines = ExampleLines();
  // The three blank lines stand between the system name and the number, where they are passed
  // over. The texts that follow must not shift because of them.
  lines.insert(lines.begin() + 1, {"", "   ", "\t"});
  ReadOk(Join(lines));
  EXPECT_EQ(settings.postBoard, 5);
  EXPECT_EQ(settings.postFrom, "Statistics Robot");
  EXPECT_EQ(settings.basePath, "/bbs/msgbase");
}

TEST_F(ControlFileTest, ABlankPostBoardLineTakesTheNameAsNumber) {
  Lines lines = ExampleLines();
  // The blank line is skipped like any other before a number, so the next line, "Statistics
  // Robot", is read as the post board and fails as malformed.
  lines[1] = "";
  std::string path = Write(Join(lines));
  EXPECT_EQ(ReadEnds(path), 106);
}

TEST_F(ControlFileTest, BoardList) {
  struct Case {
    const char* name;
    Lines boards;           // the lines after line 11
    std::vector<int> want;  // the list as the scan visits it
  };
  // The order of the list is kept, and a repeated board stays at its first place: 3, 1, 3, 1, 2
  // becomes 3, 1, 2. A 0 after at least one board ends the list, so the 7 behind it is left out,
  // while a blank line does not end it.
  const std::vector<Case> cases = {
      {"three", {"1", "5", "12"}, {1, 5, 12}},
      {"0 ends the list early", {"1", "0", "7"}, {1}},
      {"200 is the last board", {"200", "1"}, {200, 1}},
      {"a board listed again is dropped", {"3", "1", "3", "1", "2"}, {3, 1, 2}},
      {"blank lines after the last", {"4", "", ""}, {4}},
      {"blank lines between", {"4", "", "", "6"}, {4, 6}},
      {"words after a number", {"4 local", "6 echo"}, {4, 6}},
  };
  for (const Case& c : cases) {
    StartInProcessRun();
    Lines lines = ExampleLines();
    lines.resize(11);
    lines.insert(lines.end(), c.boards.begin(), c.boards.end());
    ReadOk(Join(lines));
    EXPECT_EQ(std::vector<int>(settings.boards.begin(), settings.boards.end()), c.want) << c.name;
  }
}

TEST_F(ControlFileTest, EndMarkEndsTheFileWhereverItStands) {
  ReadOk(Join({"Sys", "5", "From", "To", "1:2/3", "TO", "10", "r.txt", "DELNO", "POSTNO", "base",
               "1", "2"}) +
         "\x1A"
         "3\r\n4\r\n");
  EXPECT_EQ(BoardAt(settings, 2), 2);
  EXPECT_EQ(BoardAt(settings, 3), 0);

  StartInProcessRun();
  Lines lines = ExampleLines();
  lines[10] = "base\x1Atail";
  const std::string path = Write(Join(lines));
  EXPECT_EQ(ReadEnds(path), 1) << "the end mark leaves no board to count";
  ExpectRefusedLine("Invalid board list ", "", 12, path);
}

// A statistic over no board counts nothing and, posted, is an empty message
// the whole network sees: the list is refused where it begins.
TEST_F(ControlFileTest, ABoardListWithNoBoardIsRefused) {
  struct Case {
    const char* name;
    Lines boards;  // the lines after line 11
    std::string shown;
    int line;
  };
  const std::vector<Case> cases = {
      {"no board line", {}, "", 12},
      {"0 on the first board line", {"0", "4"}, "0", 12},
      {"blank lines, then 0", {"", "", "0"}, "0", 14},
      {"only blank lines", {"", ""}, "", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartInProcessRun();
    const std::string path = WriteWithBoards(c.boards);
    EXPECT_EQ(ReadEnds(path), 1);
    ExpectRefusedLine("Invalid board list ", c.shown, c.line, path);
  }
}

TEST_F(ControlFileTest, FileEndingEarlyLeavesZerosAndEmptyTexts) {
  // Ends before the kind: the empty kind is refused, nothing else fails.
  std::string path = Write("Sys\r\n5\r\n");
  EXPECT_EQ(ReadEnds(path), 1);
  ExpectInvalidOption("", 6, path);
}

TEST_F(ControlFileTest, SurplusBoardLinesAreIgnored) {
  Lines lines = ExampleLines();
  lines.resize(11);
  // The numbers are all different, because a repeated one would be dropped and leave the list
  // short of its capacity.
  for (int i = 1; i <= BoardListCapacity; ++i) lines.push_back(std::to_string(i));
  lines.push_back("99");
  // This line would end the run with 106 if it were read as a number, so a normal return shows
  // that lines beyond the capacity are not parsed.
  lines.push_back("not a number");
  ReadOk(Join(lines));
  for (int i = 1; i <= BoardListCapacity; ++i)
    ASSERT_EQ(BoardAt(settings, static_cast<std::size_t>(i)), i) << "entry " << i;
}

TEST_F(ControlFileTest, ABadKindIsShownInUpperCaseWithItsSpaces) {
  struct Case {
    std::string kind;
    std::string shown;
  };
  // Spaces are part of the keyword: "TO " and " TO" are refused, and the brackets on the screen
  // make the space visible.
  const std::vector<Case> cases = {
      {"writers", "WRITERS"},   {"TO ", "TO "},
      {" TO", " TO"},           {"receivers-list", "RECEIVERS-"},  // cut to 10 characters
      {"subjects", "SUBJECTS"}, {"", ""},
  };
  for (const Case& c : cases) {
    StartInProcessRun();
    Lines lines = ExampleLines();
    lines[5] = c.kind;
    // The mixed case of the name shows that the message gives the path as written, although the
    // kind beside it is put in upper case.
    std::string path = Write(Join(lines), "Stats.Ctl");
    EXPECT_EQ(ReadEnds(path), 1) << "[" << c.kind << "]";
    ExpectInvalidOption(c.shown, 6, path);
  }
}

TEST_F(ControlFileTest, TheKindIsCheckedBeforeTheLaterLinesAreRead) {
  Lines lines = ExampleLines();
  lines[5] = "writers";
  lines[6] = "12a";  // would end the run with 106 if it were read
  lines[8] = "DELETE";
  std::string path = Write(Join(lines));
  EXPECT_EQ(ReadEnds(path), 1);
  ExpectInvalidOption("WRITERS", 6, path);
}

TEST_F(ControlFileTest, BadDeleteAndPostOptionsNameTheirLines) {
  struct Case {
    const char* del;
    const char* post;
    const char* shown;
    int line;
  };
  const std::vector<Case> cases = {
      {"delete", "POSTYES", "DELETE", 9}, {"DELYES ", "POSTYES", "DELYES ", 9},
      {"DELYES", "post", "POST", 10},     {"DELNO", "postyes please", "POSTYES PL", 10},
      {"nope", "nope", "NOPE", 9},
  };
  for (const Case& c : cases) {
    StartInProcessRun();
    Lines lines = ExampleLines();
    lines[8] = c.del;
    lines[9] = c.post;
    lines[10] = "12a";  // the base line is never reached
    std::string path = Write(Join(lines));
    EXPECT_EQ(ReadEnds(path), 1) << c.del << " " << c.post;
    ExpectInvalidOption(c.shown, c.line, path);
  }
}

// A board outside 1..200 is refused where it stands, also after the 0
// that ends the list: 257 must never become board 1.
TEST_F(ControlFileTest, BoardLinesOutsideTheBoardsAreRefused) {
  struct Case {
    Lines boards;  // the lines after line 11
    std::string shown;
    int line;
  };
  // The values are chosen for what their low bits would give: 257 cut to a byte is board 1, while
  // 256 cut to a byte and 65536 cut to 16 bits are 0, which would quietly end the list. The line
  // counts blank lines too: 65536 follows a board and two blank lines, hence 15.
  const std::vector<Case> cases = {
      {{"201"}, "201", 12}, {{"1", "256"}, "256", 13},      {{"257"}, "257", 12},
      {{"-1"}, "-1", 12},   {{"1", "0", "300"}, "300", 14}, {{"1", "", "", "65536"}, "65536", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    StartInProcessRun();
    const std::string path = WriteWithBoards(c.boards);
    EXPECT_EQ(ReadEnds(path), 1);
    ExpectRefusedLine("Invalid number ", c.shown, c.line, path);
  }
}

// A path is used whole or refused: a cut one names another file, a DOS one
// a file with backslashes in its name.
TEST_F(ControlFileTest, PathLinesAreReadWholeOrRefused) {
  struct Case {
    std::size_t index;  // 7: the report, 10: the base
    std::string path;
    bool refused;
  };
  // One slash and 254 letters make 255 characters, the longest path accepted; one more character
  // and it is refused.
  const std::string longest = "/" + std::string(254, 'p');
  // A backslash anywhere or a drive such as "c:" is refused, but a colon further on is an ordinary
  // character, as in "stats:2.txt". The lengths 13 and 8 passed with the NUL cases are needed
  // because a string built from the bare literal would stop at the NUL.
  const std::vector<Case> cases = {
      {7, longest, false},
      {10, longest, false},
      {7, longest + "x", true},
      {10, longest + "x", true},
      {7, "C:\\BBS\\STATS.TXT", true},
      {10, "c:", true},
      {10, "bbs\\msgbase", true},
      {7, "stats:2.txt", false},
      {7, "", false},
      // The system would end the path at the NUL: "/x/r" would be written.
      {7, std::string("/x/r\0evil.txt", 13), true},
      {10, std::string("msgbase\0", 8), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    StartInProcessRun();
    Lines lines = ExampleLines();
    lines[c.index] = c.path;
    if (!c.refused) {
      ReadOk(Join(lines));
      EXPECT_EQ(c.index == 7 ? settings.reportPath : settings.basePath, c.path);
      continue;
    }
    const std::string path = Write(Join(lines));
    EXPECT_EQ(ReadEnds(path), 1);
    const int line = static_cast<int>(c.index) + 1;
    // Short paths leave the message on one row, which ExpectRefusedLine requires. The others here
    // have 256 characters, and the message shows the first 255 of them.
    if (c.path.size() < 40) {
      ExpectRefusedLine("Invalid path ", c.path, line, path);
    } else {
      // Too long for one row: the rows read on as one text.
      const std::string screen = WholeScreenText();
      EXPECT_NE(screen.find("Invalid path [" + c.path.substr(0, 255) + "] found on Line [" +
                            std::to_string(line) + "] of"),
                std::string::npos)
          << screen;
    }
  }
}

// The messages name the physical line: a blank line skipped before a
// number moves every later setting down by one.
TEST_F(ControlFileTest, RefusalsNameTheLineTheValueStandsOn) {
  struct Case {
    std::size_t index;  // of the bad value in ExampleLines()
    std::string value;
    const char* what;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {5, "writers", "Invalid option ", "WRITERS"}, {6, "40000", "Invalid number ", "40000"},
      {7, "a\\b", "Invalid path ", "a\\b"},         {8, "delete", "Invalid option ", "DELETE"},
      {9, "post", "Invalid option ", "POST"},       {10, "C:\\BASE", "Invalid path ", "C:\\BASE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    StartInProcessRun();
    Lines lines = ExampleLines();
    lines[c.index] = c.value;
    // Inserted after the value is set, as the index counts lines without the blank one.
    lines.insert(lines.begin() + 1, "");  // before the post board's number
    const std::string path = Write(Join(lines));
    EXPECT_EQ(ReadEnds(path), 1);
    ExpectRefusedLine(c.what, c.shown, static_cast<int>(c.index) + 2, path);
  }
}

// The words light red, the path and the system's reason white; the line
// may go on over the next row.
void ExpectNoFileLine(const std::string& path, const std::string& reason) {
  const std::string line = "Unable to open Control-File [" + path + "] (" + reason + ")";
  // Reads on over the row's end, because a long temporary path can push the reason onto the next
  // row.
  EXPECT_EQ(ScreenLineAt(1, line.size()), line);
  const std::size_t words = std::string("Unable to open Control-File ").size();
  // Colours are compared on the first row only. The words before the bracket have colour 12, and
  // everything from the bracket on has 15.
  for (std::size_t col = 0; col < line.size() && col < console::ScreenCols; ++col)
    EXPECT_EQ(console::Screen().cells[0][col].colour, col < words ? 12 : 15)
        << "column " << col + 1;
}

TEST_F(ControlFileTest, AMissingFileIsReportedWithItsPathAsWrittenAndWhy) {
  std::string sub = dir.File("subdir");
  mkdir(sub.c_str(), 0755);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir.File("missing/Stats.ctl"), "no such file or directory"},
      {dir.File("Gone.ctl"), "no such file or directory"},
      {sub, "is a directory"},
      {"", "no such file or directory"},
  };
  for (const auto& c : cases) {
    StartInProcessRun();
    EXPECT_EQ(ReadEnds(c.path), 1) << c.path;
    ExpectNoFileLine(c.path, c.reason);
    const std::size_t length = ScreenLineAt(1, 255).size();
    // The message ends with a line end, unlike the refusal of a line. A text shorter than a row
    // leaves the cursor on row 2, and each full row it takes moves it down by one.
    EXPECT_EQ(console::Screen().cursorRow, static_cast<int>(length) / console::ScreenCols + 2);
    EXPECT_EQ(console::Screen().cursorCol, 1);
    EXPECT_EQ(TestClock().SleptMs(), 600) << "one error beep";
  }
}

// Reading is all the run does with it: a file nobody may write, or one
// owned by another user, is read as any other.
TEST_F(ControlFileTest, AReadOnlyFileIsRead) {
  for (mode_t mode : {mode_t{0444}, mode_t{0400}}) {
    StartInProcessRun();
    // Each mode gets a file name of its own, since the file made read-only in the first pass could
    // not be written again by an ordinary user. ReadOk cannot serve here, because the mode has to
    // change between writing and reading.
    std::string path = Write(Join(ExampleLines()), "ro" + std::to_string(mode) + ".ctl");
    chmod(path.c_str(), mode);
    // Cleared first, so that the name from the previous pass cannot satisfy the check below.
    settings = HudsonSettings{};
    EXPECT_EQ(ExitCodeOf([&] { settings = ReadHudsonControlFile(path); }), -1) << std::oct << mode;
    EXPECT_EQ(settings.systemName, "The Example BBS");
  }
}

TEST_F(ControlFileTest, AFifoCannotBeOpened) {
  // A FIFO would never deliver the end of the file to an unattended run.
  std::string fifo = Write(Join(ExampleLines())) + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  EXPECT_EQ(ReadEnds(fifo), 1);
  ExpectNoFileLine(fifo, "not a regular file");
}

TEST_F(ControlFileTest, AReadErrorEndsTheRunWithItsNumber) {
  std::string path = Write(Join(ExampleLines()));
  // Opening still succeeds and the reading itself fails, which gives 100 instead of the 1 of a
  // file that cannot be opened.
  TestFiles().InjectFault(FileOp::Read, 1, EIO);
  EXPECT_EQ(ReadEnds(path), 100);
}

}  // namespace

namespace {

// The reader itself reads no area line: line 2 and the lines from 12 on
// stay text with the line each stands on, blank lines passed over, to the
// end of the file, whatever they name.
TEST_F(ControlFileTest, AreaLinesAreKeptAsTextWithTheirLines) {
  Lines lines = ExampleLines();
  lines[1] = "  fidonet.stats FIDO.STATS";
  lines.resize(11);
  lines.insert(lines.end(), {"", "local", "\t", "/var/jam/net.mail  NET.MAIL ", "0", "x y"});
  ControlSettings c;
  const std::string path = Write(Join(lines));
  ASSERT_EQ(ExitCodeOf([&] { c = ReadControlFile(path); }), -1) << ScreenTextUtf8(4);
  EXPECT_EQ(c.postLine.text, "fidonet.stats FIDO.STATS");
  EXPECT_EQ(c.postLine.line, 2);
  EXPECT_FALSE(c.postLine.endOfFile);
  std::vector<std::pair<std::string, int>> areas;
  for (const ControlLine& l : c.areaLines) areas.emplace_back(l.text, l.line);
  EXPECT_EQ(areas,
            (std::vector<std::pair<std::string, int>>{
                {"local", 13}, {"/var/jam/net.mail  NET.MAIL ", 15}, {"0", 16}, {"x y", 17}}));
  EXPECT_EQ(c.areaListLine, 13);
  EXPECT_FALSE(c.fault);
}

// A refused line of the first eleven is kept, not raised, by the reading a
// run makes first: the format reads line 2 before it is raised.
TEST_F(ControlFileTest, ARefusalOfTheFirstElevenLinesWaitsForLineTwo) {
  Lines lines = ExampleLines();
  lines[1] = "not a board";
  lines[5] = "writers";
  const std::string path = Write(Join(lines));
  ControlSettings c;
  ASSERT_EQ(ExitCodeOf([&] { c = ReadControlLines(path); }), -1);
  ASSERT_TRUE(c.fault);
  EXPECT_EQ(c.fault->line, 6);
  EXPECT_EQ(c.fault->shown, "WRITERS");
  EXPECT_EQ(c.postLine.text, "not a board");
  EXPECT_TRUE(c.areaLines.empty()) << "no area line is read after a refusal";
  EXPECT_TRUE(c.baseDirectoryRead) << "line 11 still tells the format";
  EXPECT_EQ(ExitCodeOf([&] { RaiseControlFault(c); }), 1);
  ExpectInvalidOption("WRITERS", 6, path);

  StartInProcessRun();
  EXPECT_EQ(ReadEnds(path), 106) << "a Hudson run refuses line 2 first, as it always did";
}

}  // namespace
