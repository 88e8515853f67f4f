// The screen model behaves like the PC text screen.
#include <gtest/gtest.h>

#include "platform/console.h"
#include "support/test_env.h"

namespace {

class ConsoleModel : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTerminal(ModelOnlyTerminal());
    console::Start();
    console::ClearScreen();
  }
};

TEST_F(ConsoleModel, WritingWrapsAfterColumn80AndScrollsAtTheBottom) {
  console::SetColour(15);
  console::Write(std::string(79, 'a') + "bc");
  EXPECT_EQ(console::Screen().cells[0][79].ch, 'b');
  EXPECT_EQ(console::Screen().cells[1][0].ch, 'c');
  EXPECT_EQ(console::Screen().cursorRow, 2);
  EXPECT_EQ(console::Screen().cursorCol, 2);
  console::GotoXY(1, 25);
  console::Write("last");
  console::EndLine();
  EXPECT_EQ(console::ScreenRowTrimmed(24), "last") << "the screen scrolled up one row";
  EXPECT_EQ(console::ScreenRowTrimmed(1), "c");
  EXPECT_EQ(console::Screen().cursorRow, 25);
}

TEST_F(ConsoleModel, ColoursFrom16BlinkAndClearToEndOfRowKeepsTheCursor) {
  console::SetColour(31);
  console::Write("...");
  EXPECT_EQ(console::Screen().cells[0][0].colour, 15);
  EXPECT_TRUE(console::Screen().cells[0][0].blink);
  console::SetColour(12);
  console::Write("x");
  EXPECT_FALSE(console::Screen().cells[0][3].blink);
  console::GotoXY(2, 1);
  console::ClearEol();
  EXPECT_EQ(console::ScreenRowTrimmed(1), ".");
  EXPECT_EQ(console::Screen().cursorCol, 2);
}

TEST_F(ConsoleModel, CursorTypeBit5Hides) {
  console::SetCursorType(0x20, 0);
  EXPECT_TRUE(console::Screen().cursorHidden);
  console::SetCursorType(6, 7);
  EXPECT_FALSE(console::Screen().cursorHidden);
  EXPECT_EQ(console::Screen().cursorStart, 6);
  EXPECT_EQ(console::Screen().cursorEnd, 7);
}

// The screen as lines of text: a row that text ran onto joins the row it
// came from; a row written from its start by other means is a line of its
// own, whatever ran onto it before.
TEST_F(ConsoleModel, TheLinesOfTheScreenKeepTextThatRanOntoTheNextRowWhole) {
  struct Case {
    const char* name;
    void (*steps)();
    std::string lines;
  };
  const Case cases[] = {
      {"a text of 90 columns", [] { console::Write(std::string(90, 'b') + " "); },
       std::string(90, 'b') + "\n"},
      {"written in two parts across the end of the row",
       [] {
         console::Write(std::string(79, 'a'));
         console::Write("xyz");
         console::EndLine();
         console::Write("next");
       },
       std::string(79, 'a') + "xyz\nnext\n"},
      {"a blank at column 80 inside the text", [] { console::Write(std::string(79, 'a') + " z"); },
       std::string(79, 'a') + " z\n"},
      {"exactly 80 columns, then a line end: the row the cursor ran onto stays empty",
       [] {
         console::Write(std::string(80, 'a'));
         console::EndLine();
         console::Write("next");
       },
       std::string(80, 'a') + "\n\nnext\n"},
      {"the continuation written over from its start (two of its ten glyphs left)",
       [] {
         console::Write(std::string(90, 'b'));
         console::GotoXY(1, 2);
         console::Write("own line");
       },
       std::string(80, 'b') + "\nown linebb\n"},
      {"the continuation cleared from its start",
       [] {
         console::Write(std::string(90, 'b'));
         console::GotoXY(1, 2);
         console::ClearEol();
         console::GotoXY(1, 3);
         console::Write("c");
       },
       std::string(80, 'b') + "\n\nc\n"},
      {"scrolled up from the bottom rows",
       [] {
         console::GotoXY(1, 25);
         console::Write(std::string(85, 'b'));
       },
       std::string(23, '\n') + std::string(85, 'b') + "\n"},
      {"a clear of the screen forgets it",
       [] {
         console::Write(std::string(90, 'b'));
         console::ClearScreen();
         console::GotoXY(1, 2);
         console::Write("c");
       },
       "\nc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console::Start();
    console::ClearScreen();
    c.steps();
    EXPECT_EQ(console::Screen().Lines(), c.lines);
  }
}

TEST(Cp437, BoxAndBlockBytesAndControlGlyphs) {
  EXPECT_EQ(console::Cp437ToUtf8(0xFE), "■");
  EXPECT_EQ(console::Cp437ToUtf8(0xB0), "░");
  EXPECT_EQ(console::Cp437ToUtf8(0xDB), "█");
  EXPECT_EQ(console::Cp437ToUtf8(0xC4), "─");
  EXPECT_EQ(console::Cp437ToUtf8(0x01), "☺");
  EXPECT_EQ(console::Cp437ToUtf8(0x1B), "←") << "an escape byte never reaches the terminal as one";
  EXPECT_EQ(console::Cp437ToUtf8(0x81), "ü");
  EXPECT_EQ(console::Cp437ToUtf8('A'), "A");
}

}  // namespace
