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

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace {

using Lines = std::vector<std::string>;

// The example control file, one entry a line.
Lines ExampleLines() {
  return {"The Example BBS",
          "5",
          "Statistics Robot",
          "All",
          "2:999/999.0",
          "FROM",
          "10",
          "/bbs/stats.txt",
          "DELYES",
          "POSTYES",
          "/bbs/msgbase",
          "1",
          "5",
          "12"};
}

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
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

class ControlFileTest : public ::testing::Test {
 protected:
  void SetUp() override { StartInProcessRun(); }
  void TearDown() override { ResetFileState(); }

  std::string Write(const std::string& bytes, const std::string& name = "stats.ctl") {
    std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Reads the file and expects ReadControlFile to return normally, with the
  // file closed again.
  void ReadOk(const std::string& bytes) {
    std::string path = Write(bytes);
    int before = OpenFileCount();
    ASSERT_EQ(ExitCodeOf([&] { settings = ReadControlFile(path); }), -1) << ScreenTextUtf8(4);
    EXPECT_EQ(OpenFileCount(), before) << "the file was left open";
  }

  // Reads the file and gives the exit code of the run it ends.
  int ReadEnds(const std::string& path) {
    int before = OpenFileCount();
    int code = ExitCodeOf([&] { ReadControlFile(path); });
    EXPECT_EQ(OpenFileCount(), before) << "the file was left open";
    return code;
  }

  TempDir dir;
  ControlSettings settings;
};

// The board at a 1-based position of the list; 0 past its end.
int BoardAt(const ControlSettings& c, std::size_t position) {
  return position <= c.boards.size() ? c.boards[position - 1] : 0;
}

// The row holds exactly these pieces from column 1, nothing after them.
void ExpectRow(int row, const std::vector<Piece>& pieces) {
  SCOPED_TRACE("row " + std::to_string(row) + ": " + ScreenRowTrimmed(row));
  int col = 0;
  for (const Piece& p : pieces) {
    for (char ch : p.text) {
      ASSERT_LT(col, ScreenCols);
      const ScreenCell& cell = Screen.cells[row - 1][col];
      EXPECT_EQ(cell.ch, static_cast<unsigned char>(ch)) << "column " << col + 1;
      EXPECT_EQ(cell.colour, p.colour) << "column " << col + 1 << " '" << ch << "'";
      ++col;
    }
  }
  for (; col < ScreenCols; ++col) {
    const ScreenCell& cell = Screen.cells[row - 1][col];
    EXPECT_TRUE(cell.ch == ' ' && cell.colour == ScreenCell{}.colour)
        << "column " << col + 1 << " was written";
  }
}

void ExpectInvalidOption(const std::string& shown, const std::string& lineText,
                         const std::string& path) {
  ExpectRow(1, {{"Invalid option ", 12},
                {"[" + shown + "] ", 15},
                {"found on Line ", 12},
                {lineText, 15},
                {"of ", 12}});
  std::string second = "[" + UpperCase(path) + "] ";
  ExpectRow(2, {{second, 15}});
  EXPECT_EQ(Screen.cursorRow, 2) << "no line end after the path";
  EXPECT_EQ(Screen.cursorCol, static_cast<int>(second.size()) + 1);
  EXPECT_EQ(Screen.soundHz, 0);
  EXPECT_EQ(ClockSleptMs(), 600) << "one error beep";
}

TEST_F(ControlFileTest, ReadsTheExampleFile) {
  ReadOk(Join(ExampleLines()));
  const ControlSettings& c = settings;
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
  EXPECT_EQ(ScreenRowTrimmed(1), "") << "a good file shows nothing";
}

TEST_F(ControlFileTest, EveryLineEndReadsTheSame) {
  const std::vector<std::pair<const char*, std::string>> ends = {
      {"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}};
  for (const auto& [name, end] : ends) {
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
      {"TO", "-32768", "RECEIVERS", "Best Receivers Top -32768"},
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

TEST_F(ControlFileTest, AReportThatIsNotPostedIsNeverDeleted) {
  struct Case {
    const char* del;
    const char* post;
    bool deleteReport;
    bool postReport;
  };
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
  lines[0] = std::string(79, 'n') + "NAME";
  lines[2] = "\tRobot  " + std::string(300, 'f');
  lines[3] = std::string(255, 't') + "X";
  lines[4] = " 2:999/999.0 ";
  lines[7] = std::string(80, 'r') + "/more";
  lines[10] = std::string(80, 'b') + "/more";
  ReadOk(Join(lines));
  const ControlSettings& c = settings;
  EXPECT_EQ(c.systemName, std::string(79, 'n') + "N");
  EXPECT_EQ(c.postFrom, ("\tRobot  " + std::string(300, 'f')).substr(0, 255));
  EXPECT_EQ(c.postTo, std::string(255, 't'));
  EXPECT_EQ(c.systemAddress, " 2:999/999.0 ");
  EXPECT_EQ(c.reportPath, std::string(80, 'r'));
  EXPECT_EQ(c.basePath, std::string(80, 'b'));
  EXPECT_EQ(BoardAt(c, 1), 1) << "the cut rest of a line is no extra line";
}

TEST_F(ControlFileTest, NumberLines) {
  struct Case {
    std::string line;  // put on line 7 (TopN) and on line 2 (PostBoard)
    std::int16_t topN;
    std::uint8_t board;
  };
  const std::vector<Case> cases = {
      {"5", 5, 5},
      {"+5", 5, 5},
      {"  \t 7", 7, 7},
      {"12 general", 12, 12},
      {"12\tgeneral", 12, 12},
      {"-1", -1, 255},
      {"300", 300, 44},
      {"$FF", 255, 255},
      {"$ff", 255, 255},
      {"-$1", -1, 255},
      {"$FFFFFFFF", -1, 255},
      {"$7fffFFFF", -1, 255},
      {"70000", 4464, 112},
      {"2147483647", -1, 255},
      {"-2147483648", 0, 0},
      {"0000000000000000000000000000000000000007", 0, 0},  // 32 characters are taken
  };
  for (const Case& c : cases) {
    StartInProcessRun();
    Lines lines = ExampleLines();
    lines[1] = c.line;
    lines[6] = c.line;
    ReadOk(Join(lines));
    EXPECT_EQ(settings.topN, c.topN) << "[" << c.line << "]";
    EXPECT_EQ(settings.postBoard, c.board) << "[" << c.line << "]";
    EXPECT_EQ(settings.postFrom, "Statistics Robot") << "[" << c.line << "]";
  }
}

TEST_F(ControlFileTest, MalformedNumberEndsTheRunWith106) {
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
    EXPECT_NE(ScreenRowTrimmed(1).find("106"), std::string::npos) << ScreenRowTrimmed(1);
  }
}

TEST_F(ControlFileTest, BlankLinesBeforeANumberAreSkipped) {
  Lines lines = ExampleLines();
  lines.insert(lines.begin() + 1, {"", "   ", "\t"});
  ReadOk(Join(lines));
  EXPECT_EQ(settings.postBoard, 5);
  EXPECT_EQ(settings.postFrom, "Statistics Robot");
  EXPECT_EQ(settings.basePath, "/bbs/msgbase");
}

TEST_F(ControlFileTest, ABlankPostBoardLineTakesTheNameAsNumber) {
  Lines lines = ExampleLines();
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
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"three", {"1", "5", "12"}, {1, 5, 12}},
      {"0 ends the list early", {"1", "0", "7"}, {1}},
      {"256 gives 0", {"256", "3"}, {}},
      {"257 gives 1", {"257"}, {1}},
      {"300 gives 44", {"300"}, {44}},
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
  ReadOk(Join(lines));
  EXPECT_EQ(settings.basePath, "base");
  EXPECT_EQ(BoardAt(settings, 1), 0);
}

TEST_F(ControlFileTest, FileEndingEarlyLeavesZerosAndEmptyTexts) {
  // Ends before the kind: the empty kind is refused, nothing else fails.
  std::string path = Write("Sys\r\n5\r\n");
  EXPECT_EQ(ReadEnds(path), 0);
  ExpectInvalidOption("", "[9] ", path);
}

TEST_F(ControlFileTest, SurplusBoardLinesAreIgnored) {
  Lines lines = ExampleLines();
  lines.resize(11);
  for (int i = 1; i <= BoardListCapacity; ++i) lines.push_back(std::to_string(i));
  lines.push_back("99");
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
  const std::vector<Case> cases = {
      {"writers", "WRITERS"},   {"TO ", "TO "},
      {" TO", " TO"},           {"receivers-list", "RECEIVERS-"},  // cut to 10 characters
      {"subjects", "SUBJECTS"}, {"", ""},
  };
  for (const Case& c : cases) {
    StartInProcessRun();
    Lines lines = ExampleLines();
    lines[5] = c.kind;
    std::string path = Write(Join(lines), "Stats.Ctl");
    EXPECT_EQ(ReadEnds(path), 0) << "[" << c.kind << "]";
    ExpectInvalidOption(c.shown, "[9] ", path);
  }
}

TEST_F(ControlFileTest, TheKindIsCheckedBeforeTheLaterLinesAreRead) {
  Lines lines = ExampleLines();
  lines[5] = "writers";
  lines[6] = "12a";  // would end the run with 106 if it were read
  lines[8] = "DELETE";
  std::string path = Write(Join(lines));
  EXPECT_EQ(ReadEnds(path), 0);
  ExpectInvalidOption("WRITERS", "[9] ", path);
}

TEST_F(ControlFileTest, BadDeleteAndPostOptionsNameTheirLines) {
  struct Case {
    const char* del;
    const char* post;
    const char* shown;
    const char* lineText;
  };
  const std::vector<Case> cases = {
      {"delete", "POSTYES", "DELETE", "[12] "}, {"DELYES ", "POSTYES", "DELYES ", "[12] "},
      {"DELYES", "post", "POST", "[13] "},      {"DELNO", "postyes please", "POSTYES PL", "[13] "},
      {"nope", "nope", "NOPE", "[12] "},
  };
  for (const Case& c : cases) {
    StartInProcessRun();
    Lines lines = ExampleLines();
    lines[8] = c.del;
    lines[9] = c.post;
    lines[10] = "12a";  // the base line is never reached
    std::string path = Write(Join(lines));
    EXPECT_EQ(ReadEnds(path), 0) << c.del << " " << c.post;
    ExpectInvalidOption(c.shown, c.lineText, path);
  }
}

TEST_F(ControlFileTest, AMissingFileIsReportedWithItsPathInUpperCase) {
  std::string sub = dir.File("subdir");
  mkdir(sub.c_str(), 0755);
  const std::vector<std::string> paths = {dir.File("missing/Stats.ctl"), dir.File("Gone.ctl"), sub,
                                          ""};
  for (const std::string& path : paths) {
    StartInProcessRun();
    EXPECT_EQ(ReadEnds(path), 0) << path;
    ExpectRow(1, {{"Unable to open Control-File ", 12}, {"[" + UpperCase(path) + "]", 15}});
    EXPECT_EQ(Screen.cursorRow, 2);
    EXPECT_EQ(Screen.cursorCol, 1);
    EXPECT_EQ(ClockSleptMs(), 600) << "one error beep";
  }
}

TEST_F(ControlFileTest, AReadOnlyFileCannotBeOpened) {
  std::string path = Write(Join(ExampleLines()));
  chmod(path.c_str(), 0444);
  EXPECT_EQ(ReadEnds(path), 0);
  ExpectRow(1, {{"Unable to open Control-File ", 12}, {"[" + UpperCase(path) + "]", 15}});
}

TEST_F(ControlFileTest, AFifoCannotBeOpened) {
  // A FIFO would never deliver the end of the file to an unattended run.
  std::string fifo = Write(Join(ExampleLines())) + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  EXPECT_EQ(ReadEnds(fifo), 0);
  ExpectRow(1, {{"Unable to open Control-File ", 12}, {"[" + UpperCase(fifo) + "]", 15}});
}

TEST_F(ControlFileTest, AReadErrorEndsTheRunWithItsNumber) {
  std::string path = Write(Join(ExampleLines()));
  InjectFileFault(FileOp::Read, 1, EIO);
  EXPECT_EQ(ReadEnds(path), 100);
}

}  // namespace
