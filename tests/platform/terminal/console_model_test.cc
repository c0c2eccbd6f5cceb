// The screen model: window, cursor, attribute and the write rules, checked on
// the cells through the test seams (no terminal).
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/console.h"
#include "platform/terminal/console_testing.h"
#include "tests/support/test_base.h"

namespace platformtest {
namespace {

namespace pt = platform::testing;
using platform::ClearToLineEnd;
using platform::ClearWindow;
using platform::ConsoleWrite;
using platform::ConsoleWriteChar;
using platform::ConsoleWriteLineEnd;
using platform::ConsoleWriteNumber;
using platform::CursorColumn;
using platform::CursorRow;
using platform::DimForeground;
using platform::PlaceCursor;
using platform::SetBackground;
using platform::SetForeground;
using platform::SetWindow;
using platform::testing::TextAttribute;

using pt::ScreenCell;
using pt::ScreenRow;

// Each test starts from the state that StartsBlankInAttributeSevenWithWholeScreenWindow pins down.
// The two helpers use only the public setters and writes, so they put the model in states a
// program could reach as well.
class ConsoleModelTest : public support::FreshTest<> {
 protected:

  // Sets the current attribute to any value with the setters alone.
  static void SetAttribute(uint8_t attr) {
    // Bit 7 cannot be passed as a colour of its own, so it goes in as a foreground above 15. For
    // 0xB6 the calls are SetForeground(22) and SetBackground(3).
    int fg = attr & 0x0F;
    SetForeground((attr & 0x80) ? fg + 16 : fg);
    SetBackground((attr >> 4) & 7);
  }

  // Fills every cell of the screen with its own letter code so that moves show.
  static void FillScreen() {
    SetWindow(1, 1, 80, 25);
    for (int r = 1; r <= 25; ++r) {
      PlaceCursor(1, r);
      // Row 25 gets 79 letters because an 80th would scroll the screen and lose row 1. The letters
      // run from 'A' on row 1 to 'Y' on row 25, and cell (80, 25) stays blank.
      ConsoleWrite(std::string(r == 25 ? 79 : 80, static_cast<char>('A' + r - 1)));
    }
  }
};

TEST_F(ConsoleModelTest, StartsBlankInAttributeSevenWithWholeScreenWindow) {
  EXPECT_EQ(TextAttribute(), 7);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(ScreenRow(13), std::string(80, ' '));
  EXPECT_EQ(ScreenCell(80, 25).attr, 7);
  EXPECT_EQ(pt::ScreenText(), std::string(25, '\n'));
}

// The loop needs the blink bit, the background and the bright bit all removed. From 0xB6 the steps
// give 0x3F, 0x0F and then 0x07.
TEST_F(ConsoleModelTest, ForegroundFifteenBackgroundZeroDimGiveSevenFromAnyAttribute) {
  for (int a = 0; a < 256; ++a) {
    SetAttribute(static_cast<uint8_t>(a));
    // An ASSERT, since the result below proves nothing about attribute a if the helper did not
    // really reach it.
    ASSERT_EQ(TextAttribute(), a);
    SetForeground(15);
    SetBackground(0);
    DimForeground();
    EXPECT_EQ(TextAttribute(), 7) << "from attribute " << a;
  }
}

// Foreground replaces the low four bits and bit 7, background replaces bits 4 to 6, and dim clears
// bit 3. So 20, which is 16 + 4, turns 0x36 into 0xB4. The color of a 'd' case is only printed.
TEST_F(ConsoleModelTest, SetterFormulas) {
  struct Case {
    uint8_t start;
    char op;  // 'f' foreground, 'b' background, 'd' dim
    int color;
    uint8_t want;
  } cases[] = {
      {0x36, 'f', 15, 0x3F},   // white on cyan
      {0xB6, 'f', 15, 0x3F},   // the blink bit goes with a new foreground
      {0x36, 'f', 20, 0xB4},   // above 15: low four bits and blink
      {0x36, 'f', 31, 0xBF},
      {0x0F, 'b', 3, 0x3F},
      {0x8F, 'b', 11, 0xBF},   // only the low three bits of a background count; blink kept
      {0x3F, 'd', 0, 0x37},
      {0x37, 'd', 0, 0x37},
  };
  for (const Case& c : cases) {
    SetAttribute(c.start);
    if (c.op == 'f') SetForeground(c.color);
    if (c.op == 'b') SetBackground(c.color);
    if (c.op == 'd') DimForeground();
    // int{} makes the start value print as a number; a uint8_t would print as a character.
    EXPECT_EQ(TextAttribute(), c.want) << c.op << c.color << " from " << int{c.start};
  }
}

// The scroll comes with the write that fills the last cell, not with the next one. The Z therefore
// already stands at the end of row 24 when the cells are checked.
TEST_F(ConsoleModelTest, WriteIntoBottomRightCellScrollsTheWholeScreen) {
  FillScreen();
  PlaceCursor(80, 25);
  SetForeground(14);
  ConsoleWrite("Z");
  EXPECT_EQ(ScreenRow(1), std::string(80, 'B'));
  EXPECT_EQ(ScreenRow(24), std::string(79, 'Y') + "Z");
  EXPECT_EQ(ScreenRow(25), std::string(80, ' '));
  EXPECT_EQ(ScreenCell(1, 25).attr, 14) << "the new row is blank in the current attribute";
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
}

TEST_F(ConsoleModelTest, ScrollStaysInsideTheWindow) {
  FillScreen();
  SetWindow(23, 13, 66, 25);  // 44 columns, 13 rows
  PlaceCursor(44, 13);
  ConsoleWrite("!");
  // Columns 23 to 66 take the N of row 14, while the 22 columns to the left and the 14 to the
  // right keep their M.
  EXPECT_EQ(ScreenRow(13), std::string(22, 'M') + std::string(44, 'N') + std::string(14, 'M'));
  EXPECT_EQ(ScreenRow(24), std::string(22, 'X') + std::string(43, 'Y') + "!" + std::string(14, 'X'));
  // The last blank is cell (80, 25), which FillScreen leaves unwritten; the 44 blanks are the
  // window's new row.
  EXPECT_EQ(ScreenRow(25), std::string(22, 'Y') + std::string(44, ' ') + std::string(13, 'Y') + " ");
  EXPECT_EQ(ScreenRow(12), std::string(80, 'L'));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 13);
}

TEST_F(ConsoleModelTest, FullBottomRowOfEightyScrollsOnce) {
  // A message of exactly 80 characters on row 25 ends up on row 24.
  PlaceCursor(1, 25);
  // The 80th character scrolls and puts the cursor at column 1 of the new row. ClearToLineEnd then
  // clears that row; if the scroll were put off until the next write, it would work on the
  // message's own row.
  std::string message(80, 'm');
  ConsoleWrite(message);
  ClearToLineEnd();
  EXPECT_EQ(ScreenRow(24), message);
  EXPECT_EQ(ScreenRow(25), std::string(80, ' '));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
}

TEST_F(ConsoleModelTest, WrapsAfterTheRightColumnToTheNextRow) {
  SetWindow(30, 2, 58, 9);  // 29 columns
  ConsoleWrite(std::string(29, 'a') + "bc");
  EXPECT_EQ(ScreenRow(2).substr(29, 29), std::string(29, 'a'));
  // Index 58 is screen column 59, the first one right of the window, so a late wrap would show
  // here.
  EXPECT_EQ(ScreenRow(2)[58], ' ');
  EXPECT_EQ(ScreenRow(3).substr(29, 3), "bc ");
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(CursorRow(), 2);
}

// The window starts at screen column 11 and row 5, so index 10 of a row string is its first
// column. Cursor positions are counted within the window.
TEST_F(ConsoleModelTest, CarriageReturnLineFeedAndBackspaceOnlyMoveTheCursor) {
  SetWindow(11, 5, 30, 10);
  ConsoleWrite("abcd\rX");
  EXPECT_EQ(ScreenRow(5).substr(10, 4), "Xbcd");
  EXPECT_EQ(CursorColumn(), 2);
  ConsoleWrite("\nY");  // 10: one row down, same column
  EXPECT_EQ(ScreenRow(6).substr(10, 3), " Y ");
  // The cursor is in column 3 after the Y. Two backspaces reach column 1, the other two do
  // nothing, and Z overwrites only that first cell.
  ConsoleWrite("\b\b\b\bZ");  // 8 stops at the left edge and erases nothing
  EXPECT_EQ(ScreenRow(6).substr(10, 3), "ZY ");
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(CursorRow(), 2);
  PlaceCursor(3, 6);
  // Window row 6 is screen row 10, the bottom one. The scroll moves "ZY " from screen row 6 to row
  // 5, and unlike a bare 10 the line end also returns to column 1.
  ConsoleWriteLineEnd();  // 10 on the bottom row scrolls
  EXPECT_EQ(CursorRow(), 6);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(ScreenRow(5).substr(10, 3), "ZY ");
}

TEST_F(ConsoleModelTest, OtherControlCodesAreDrawnAsCharacters) {
  // The explicit length keeps the zero byte, at which a plain literal would end. The fifth cell
  // checked below must still be blank.
  ConsoleWrite(std::string("\x07\x1b\x00\x7f", 4));
  EXPECT_EQ(ScreenRow(1).substr(0, 5), std::string("\x07\x1b\x00\x7f ", 5));
  EXPECT_EQ(CursorColumn(), 5);
}

// A bad position is dropped whole, not clamped: {45, 1} has a valid row, yet neither the column
// nor the row may change. Clamping would give 44, 1.
TEST_F(ConsoleModelTest, PlaceCursorOutsideTheWindowIsIgnored) {
  SetWindow(23, 13, 66, 25);  // 44 x 13
  PlaceCursor(20, 4);
  struct {
    int column, row;
  } outside[] = {{45, 1}, {0, 1}, {1, 0}, {1, 14}, {-1, -1}, {100, 100}};
  for (auto p : outside) {
    PlaceCursor(p.column, p.row);
    EXPECT_EQ(CursorColumn(), 20) << p.column << "," << p.row;
    EXPECT_EQ(CursorRow(), 4) << p.column << "," << p.row;
  }
  PlaceCursor(44, 13);
  EXPECT_EQ(CursorColumn(), 44);
  EXPECT_EQ(CursorRow(), 13);
}

// A window needs 1 <= left <= right <= 80 and 1 <= top <= bottom <= 25. An accepted one sends the
// cursor to 1, 1, so a cursor still at 5, 6 shows that the call was refused.
TEST_F(ConsoleModelTest, SetWindowIsIgnoredUnlessValid) {
  SetWindow(23, 13, 66, 25);
  PlaceCursor(5, 6);
  struct {
    int left, top, right, bottom;
  } invalid[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
                 {10, 1, 9, 25}, {1, 10, 80, 9}, {-5, -5, -1, -1}};
  for (auto w : invalid) {
    SetWindow(w.left, w.top, w.right, w.bottom);
    EXPECT_EQ(CursorColumn(), 5);
    EXPECT_EQ(CursorRow(), 6);
  }
  // The cursor checks alone could miss a window that changed under an unmoved cursor. Where the
  // character lands shows the window's origin too.
  ConsoleWrite("@");
  EXPECT_EQ(ScreenCell(23 + 4, 13 + 5).ch, '@') << "the window is still the prompt area";
  SetWindow(80, 25, 80, 25);  // one cell is a valid window
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  ConsoleWrite("#");  // fills the only cell and scrolls it away
  EXPECT_EQ(ScreenCell(80, 25).ch, ' ');
}

// Blanking gives the cells the new attribute as well, here 0x36 from background 3 and foreground
// 6. Cell (29, 2), just left of the window, keeps 7.
TEST_F(ConsoleModelTest, ClearWindowBlanksOnlyTheWindowInTheCurrentAttribute) {
  FillScreen();
  SetWindow(30, 2, 58, 9);
  PlaceCursor(4, 4);
  SetForeground(6);
  SetBackground(3);
  ClearWindow();
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(ScreenRow(1), std::string(80, 'A'));
  EXPECT_EQ(ScreenRow(5), std::string(29, 'E') + std::string(29, ' ') + std::string(22, 'E'));
  EXPECT_EQ(ScreenCell(30, 2).attr, 0x36);
  EXPECT_EQ(ScreenCell(29, 2).attr, 7);
}

TEST_F(ConsoleModelTest, ClearToLineEndStopsAtTheWindowEdgeAndKeepsTheCursor) {
  FillScreen();
  SetWindow(23, 13, 66, 25);
  // Column 40 and row 2 of the window are screen column 62 and row 14. Only columns 62 to 66 are
  // blanked, which gives the five blanks expected below.
  PlaceCursor(40, 2);
  SetForeground(12);
  ClearToLineEnd();
  EXPECT_EQ(ScreenRow(14), std::string(61, 'N') + std::string(5, ' ') + std::string(14, 'N'));
  EXPECT_EQ(ScreenCell(62, 14).attr, 12);
  EXPECT_EQ(ScreenCell(61, 14).attr, 7);
  EXPECT_EQ(CursorColumn(), 40);
  EXPECT_EQ(CursorRow(), 2);
}

// The width is a minimum: 12 in width 5 gets three blanks, while 123456 in width 2 is written in
// full.
TEST_F(ConsoleModelTest, WidthPadsWithBlanksInFront) {
  struct Case {
    int32_t number;
    int width;
    std::string want;
  } cases[] = {
      {0, 0, "0"},
      {12, 5, "   12"},
      {7, 3, "  7"},
      {123456, 2, "123456"},
      {2147483647, 0, "2147483647"},
      {2147483647, 12, "  2147483647"},
  };
  for (const Case& c : cases) {
    // Each case writes from column 1 of row 1, so the screen and cursor of the case before must be
    // gone.
    pt::ResetConsoleModel();
    ConsoleWriteNumber(c.number, c.width);
    const std::string& want = c.want;
    EXPECT_EQ(ScreenRow(1).substr(0, want.size()), want) << c.number;
    EXPECT_EQ(CursorColumn(), static_cast<int>(want.size()) + 1);
  }
  pt::ResetConsoleModel();
  ConsoleWrite("ab", 4);
  ConsoleWriteChar('c', 3);
  EXPECT_EQ(ScreenRow(1).substr(0, 8), "  ab  c ");
}

TEST_F(ConsoleModelTest, ScreenTextCutsTrailingBlanks) {
  PlaceCursor(3, 2);
  ConsoleWrite("x y  ");
  PlaceCursor(80, 3);
  ConsoleWrite("z");
  std::string text = pt::ScreenText();
  // Blanks in front of text stay and those after it go, but each of the 25 rows still ends in a
  // newline. The z in column 80 wraps the cursor without a scroll, so the rows stay in place.
  EXPECT_EQ(text, "\n  x y\n" + std::string(79, ' ') + "z\n" + std::string(22, '\n'));
}

}  // namespace
}  // namespace platformtest
