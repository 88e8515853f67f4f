// The screen model behaves like the PC text screen.
#include <gtest/gtest.h>

#include "platform/console.h"

namespace {

class ConsoleModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ConsoleSetOutput(ConsoleOutput::ModelOnly);
    ConsoleStart();
    ConClearScreen();
  }
};

TEST_F(ConsoleModel, WritingWrapsAfterColumn80AndScrollsAtTheBottom) {
  ConSetColour(15);
  ConWrite(std::string(79, 'a') + "bc");
  EXPECT_EQ(Screen.cells[0][79].ch, 'b');
  EXPECT_EQ(Screen.cells[1][0].ch, 'c');
  EXPECT_EQ(Screen.cursorRow, 2);
  EXPECT_EQ(Screen.cursorCol, 2);
  ConGotoXY(1, 25);
  ConWrite("last");
  ConEndLine();
  EXPECT_EQ(ScreenRowTrimmed(24), "last") << "the screen scrolled up one row";
  EXPECT_EQ(ScreenRowTrimmed(1), "c");
  EXPECT_EQ(Screen.cursorRow, 25);
}

TEST_F(ConsoleModel, ColoursFrom16BlinkAndClearToEndOfRowKeepsTheCursor) {
  ConSetColour(31);
  ConWrite("...");
  EXPECT_EQ(Screen.cells[0][0].colour, 15);
  EXPECT_TRUE(Screen.cells[0][0].blink);
  ConSetColour(12);
  ConWrite("x");
  EXPECT_FALSE(Screen.cells[0][3].blink);
  ConGotoXY(2, 1);
  ConClearEol();
  EXPECT_EQ(ScreenRowTrimmed(1), ".");
  EXPECT_EQ(Screen.cursorCol, 2);
}

TEST_F(ConsoleModel, CursorTypeBit5Hides) {
  ConSetCursorType(0x20, 0);
  EXPECT_TRUE(Screen.cursorHidden);
  ConSetCursorType(6, 7);
  EXPECT_FALSE(Screen.cursorHidden);
  EXPECT_EQ(Screen.cursorStart, 6);
  EXPECT_EQ(Screen.cursorEnd, 7);
}

TEST(Cp437, BoxAndBlockBytesAndControlGlyphs) {
  EXPECT_EQ(Cp437ToUtf8(0xFE), "■");
  EXPECT_EQ(Cp437ToUtf8(0xB0), "░");
  EXPECT_EQ(Cp437ToUtf8(0xDB), "█");
  EXPECT_EQ(Cp437ToUtf8(0xC4), "─");
  EXPECT_EQ(Cp437ToUtf8(0x01), "☺");
  EXPECT_EQ(Cp437ToUtf8(0x1B), "←") << "an escape byte never reaches the terminal as one";
  EXPECT_EQ(Cp437ToUtf8(0x81), "ü");
  EXPECT_EQ(Cp437ToUtf8('A'), "A");
}

}  // namespace
