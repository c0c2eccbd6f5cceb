// The screen model as a unit of its own: plain values with no console behind
// them, requests that would break the window refused with nothing changed,
// a row's text as codes or as the glyphs the terminal shows, and the glyph
// writes of names, which keep a UTF-8 character on one row.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/screen_model.h"

namespace platformtest {
namespace {

using platform::CellAt;
using platform::CursorScreenColumn;
using platform::CursorScreenRow;
using platform::FreshScreenModel;
using platform::PlaceModelCursor;
using platform::PutGlyphs;
using platform::PutScreenText;
using platform::PutText;
using platform::RowText;
using platform::ScreenModel;
using platform::SetModelForeground;
using platform::SetModelWindow;
using platform::TextPlace;
using platform::WindowHeight;
using platform::WindowWidth;
using platform::kRowTextBytes;
using platform::kScreenRows;

std::string Row(const ScreenModel& m, int row, bool utf8) {
  char text[kRowTextBytes];
  return std::string(text, RowText(m, row, utf8, text));
}

TEST(ScreenModelTest, ModelsAreIndependentValues) {
  ScreenModel a = FreshScreenModel();
  ScreenModel b = a;
  ASSERT_TRUE(SetModelWindow(a, 11, 3, 20, 4));
  SetModelForeground(a, 14);
  PutText(a, "one\r\ntwo\r\nthree");  // scrolls the two-row window once
  EXPECT_EQ(Row(a, 3, false), std::string(10, ' ') + "two");
  EXPECT_EQ(Row(a, 4, false), std::string(10, ' ') + "three");
  EXPECT_EQ(CellAt(a, 11, 4).attr, 14);
  EXPECT_EQ(a.column, 6);
  EXPECT_EQ(a.row, 2);
  EXPECT_EQ(CursorScreenColumn(a), 16);
  EXPECT_EQ(CursorScreenRow(a), 4);
  for (int r = 1; r <= kScreenRows; ++r) EXPECT_EQ(Row(b, r, false), "") << "row " << r;
  EXPECT_EQ(b.attr, 7);
  EXPECT_EQ(WindowWidth(b), 80);
  EXPECT_EQ(WindowHeight(b), 25);
}

TEST(ScreenModelTest, RequestsThatBreakTheWindowChangeNothing) {
  struct Case {
    int left, top, right, bottom;
    bool valid;
  } windows[] = {
      {1, 1, 80, 25, true}, {5, 5, 5, 5, true},  {0, 1, 80, 25, false},
      {1, 0, 80, 25, false}, {1, 1, 81, 25, false}, {1, 1, 80, 26, false},
      {6, 1, 5, 25, false},  {1, 6, 80, 5, false},
  };
  for (const Case& c : windows) {
    ScreenModel m = FreshScreenModel();
    ASSERT_TRUE(SetModelWindow(m, 2, 2, 40, 12));
    ASSERT_TRUE(PlaceModelCursor(m, 3, 4));
    EXPECT_EQ(SetModelWindow(m, c.left, c.top, c.right, c.bottom), c.valid)
        << c.left << "," << c.top << " " << c.right << "," << c.bottom;
    if (c.valid) continue;
    EXPECT_EQ(m.left, 2);
    EXPECT_EQ(m.bottom, 12);
    EXPECT_EQ(m.column, 3);
    EXPECT_EQ(m.row, 4);
  }
  ScreenModel m = FreshScreenModel();
  ASSERT_TRUE(SetModelWindow(m, 2, 2, 40, 12));
  EXPECT_TRUE(PlaceModelCursor(m, 39, 11));
  EXPECT_FALSE(PlaceModelCursor(m, 40, 11));
  EXPECT_FALSE(PlaceModelCursor(m, 39, 12));
  EXPECT_FALSE(PlaceModelCursor(m, 0, 1));
  EXPECT_EQ(m.column, 39);
  EXPECT_EQ(m.row, 11);
}

TEST(ScreenModelTest, RowTextGivesCodesOrTheGlyphsShown) {
  struct Case {
    std::string codes;  // written at the start of row 1
    std::string raw;    // RowText without UTF-8
    std::string shown;  // RowText in UTF-8
  } cases[] = {
      {"plain  ", "plain", "plain"},                        // trailing blanks cut
      {"Hi\x01\xc9", "Hi\x01\xc9", "Hi\u263a\u2554"},      // code page glyphs
      {"caf\xc3\xa9", "caf\xc3\xa9", "caf\u00e9"},          // bytes that spell one character
      {"", "", ""},
  };
  for (const Case& c : cases) {
    ScreenModel m = FreshScreenModel();
    PutText(m, c.codes);
    EXPECT_EQ(Row(m, 1, false), c.raw) << c.codes;
    EXPECT_EQ(Row(m, 1, true), c.shown) << c.codes;
  }
}

// Text written as glyphs into a window of columns 11..20 (ten cells) whose
// rows 1 and 2 hold old letters, from window column `start` of row 1: every
// byte is a cell, and a UTF-8 character that would cross the right edge
// starts whole on the next row, the cells it skips blanked.
TEST(ScreenModelTest, GlyphWritesKeepACharacterOnOneRow) {
  struct Case {
    const char* name;
    int start;         // window column of the first byte
    std::string text;  // written with PutGlyphs
    std::string row1;  // the window's cells of row 1 as shown, trailing blanks cut
    std::string row2;  // the window's cells of row 2 as shown
    int column, row;   // the cursor after it, window-relative
  } cases[] = {
      {"control bytes are cells", 1, "a\rb\bc\nd\te", "a\u266ab\u25d8c\u25d9d\u25cbeo",
       "oooooooooo", 10, 1},
      {"a character that fits the row's end", 9, "\xc3\xa9", "oooooooo\u00e9", "oooooooooo", 1, 2},
      {"two bytes over the edge", 10, "\xc3\xa9x", "ooooooooo", "\u00e9xooooooo", 4, 2},
      {"three bytes over the edge", 9, "\xe6\x97\xa5", "oooooooo", "\u65e5ooooooo", 4, 2},
      {"four bytes over the edge", 8, "\xf0\x9f\x98\x80", "ooooooo", "\U0001f600oooooo", 5, 2},
      {"bytes of no character wrap as bytes", 10, "\xc3x\xa9", "ooooooooo\u251c",
       "x\u2310oooooooo", 3, 2},
      {"a cut character is bytes", 10, "\xe6\x97", "ooooooooo\u00b5", "\u00f9ooooooooo", 2, 2},
  };
  for (const Case& c : cases) {
    ScreenModel m = FreshScreenModel();
    SetModelWindow(m, 11, 1, 20, kScreenRows);
    PutText(m, std::string(20, 'o'));
    PlaceModelCursor(m, c.start, 1);
    PutGlyphs(m, c.text);
    EXPECT_EQ(Row(m, 1, true), std::string(10, ' ') + c.row1) << c.name;
    EXPECT_EQ(Row(m, 2, true), std::string(10, ' ') + c.row2) << c.name;
    EXPECT_EQ(m.column, c.column) << c.name;
    EXPECT_EQ(m.row, c.row) << c.name;
  }
}

// The screen's own text: a teletype over the whole screen whatever the
// window, line ends to column 1, every other byte a cell (control bytes
// too) written as glyphs are, the whole screen scrolling; the window and the
// cursor untouched.
TEST(ScreenModelTest, ScreenTextIsATeletypeOverTheWholeScreen) {
  struct Case {
    const char* what;                                // label
    TextPlace start;                                 // where the text begins
    std::string bytes;                               // written
    std::vector<std::pair<int, std::string>> rows;   // rows (codes, trailing blanks cut) after
    TextPlace end;                                   // where the next byte goes
  } cases[] = {
      {"line ends go to column 1", {23, 23}, "ab\r\ncd\n",
       {{23, std::string(22, ' ') + "ab"}, {24, "cd"}, {25, ""}}, {1, 25}},
      {"control bytes are cells", {1, 5}, "\t\b\x07\x1b\x1a.", {{5, "\t\b\x07\x1b\x1a."}},
       {7, 5}},
      {"a carriage return alone", {1, 5}, "abc\rX", {{5, "Xbc"}}, {2, 5}},
      {"wraps after column 80", {79, 5}, "xyz", {{5, std::string(78, ' ') + "xy"}, {6, "z"}},
       {2, 6}},
      {"a character kept whole at the edge", {80, 5}, "\xc3\xa9.", {{5, ""}, {6, "\xc3\xa9."}},
       {4, 6}},
      {"scrolls the whole screen", {1, 25}, "last\r\n",
       {{1, "second"}, {2, ""}, {24, "last"}, {25, ""}}, {1, 25}},
  };
  for (const Case& c : cases) {
    ScreenModel m = FreshScreenModel();
    ASSERT_TRUE(PlaceModelCursor(m, 1, 2));
    PutText(m, "second");  // row 2, to show what a scroll moves
    ASSERT_TRUE(SetModelWindow(m, 23, 13, 66, 25));
    ASSERT_TRUE(PlaceModelCursor(m, 5, 2));
    SetModelForeground(m, 14);
    TextPlace at = c.start;
    PutScreenText(m, at, c.bytes);
    for (const auto& [row, text] : c.rows) {
      EXPECT_EQ(Row(m, row, false), text) << c.what << ", row " << row;
    }
    EXPECT_EQ(at.column, c.end.column) << c.what;
    EXPECT_EQ(at.row, c.end.row) << c.what;
    EXPECT_EQ(CellAt(m, c.start.column, c.start.row).attr, 14) << c.what << ": current attribute";
    EXPECT_EQ(CursorScreenColumn(m), 27) << c.what << ": the cursor stays";
    EXPECT_EQ(CursorScreenRow(m), 14) << c.what;
    EXPECT_EQ(WindowWidth(m), 44) << c.what << ": the window stays";
    EXPECT_EQ(WindowHeight(m), 13) << c.what;
  }
}

}  // namespace
}  // namespace platformtest
