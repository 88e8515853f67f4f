// The screen model behaves like the PC text screen.
#include <gtest/gtest.h>

#include "platform/console.h"

namespace {

class ConsoleModel : public ::testing::Test {
 protected:
  void SetUp() override {
    console::SetOutput(console::Output::ModelOnly);
    console::Start();
    console::ClearScreen();
  }
};

TEST_F(ConsoleModel, WritingWrapsAfterColumn80AndScrollsAtTheBottom) {
  console::SetColour(15);
  console::Write(std::string(79, 'a') + "bc");
  EXPECT_EQ(console::Screen.cells[0][79].ch, 'b');
  EXPECT_EQ(console::Screen.cells[1][0].ch, 'c');
  EXPECT_EQ(console::Screen.cursorRow, 2);
  EXPECT_EQ(console::Screen.cursorCol, 2);
  console::GotoXY(1, 25);
  console::Write("last");
  console::EndLine();
  EXPECT_EQ(console::ScreenRowTrimmed(24), "last") << "the screen scrolled up one row";
  EXPECT_EQ(console::ScreenRowTrimmed(1), "c");
  EXPECT_EQ(console::Screen.cursorRow, 25);
}

TEST_F(ConsoleModel, ColoursFrom16BlinkAndClearToEndOfRowKeepsTheCursor) {
  console::SetColour(31);
  console::Write("...");
  EXPECT_EQ(console::Screen.cells[0][0].colour, 15);
  EXPECT_TRUE(console::Screen.cells[0][0].blink);
  console::SetColour(12);
  console::Write("x");
  EXPECT_FALSE(console::Screen.cells[0][3].blink);
  console::GotoXY(2, 1);
  console::ClearEol();
  EXPECT_EQ(console::ScreenRowTrimmed(1), ".");
  EXPECT_EQ(console::Screen.cursorCol, 2);
}

TEST_F(ConsoleModel, CursorTypeBit5Hides) {
  console::SetCursorType(0x20, 0);
  EXPECT_TRUE(console::Screen.cursorHidden);
  console::SetCursorType(6, 7);
  EXPECT_FALSE(console::Screen.cursorHidden);
  EXPECT_EQ(console::Screen.cursorStart, 6);
  EXPECT_EQ(console::Screen.cursorEnd, 7);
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
