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
    bool glyphs;        // with PutGlyphs, else with PutText
    std::string raw;    // RowText without UTF-8
    std::string shown;  // RowText in UTF-8
  } cases[] = {
      {"plain  ", false, "plain", "plain"},                           // trailing blanks cut
      {"Hi\x01\xc9", false, "Hi\x01\xc9", "Hi\u263a\u2554"},          // code page glyphs
      {"caf\xc3\xa9", false, "caf\xc3\xa9", "caf\u251c\u2310"},         // codes: a byte a cell
      {"caf\xc3\xa9", true, "caf\xc3\xa9", "caf\u00e9"},                // glyphs: one character
      {"\xe6\x97\xa5" "e\xcc\x81", true, "\xe6\x97\xa5" "e\xcc\x81", "\u65e5e\u0301"},  // wide, a mark
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    ScreenModel m = FreshScreenModel();
    if (c.glyphs) {
      PutGlyphs(m, c.codes);
    } else {
      PutText(m, c.codes);
    }
    EXPECT_EQ(Row(m, 1, false), c.raw) << c.codes;
    EXPECT_EQ(Row(m, 1, true), c.shown) << c.codes;
  }
}

// Text written as glyphs into a window of columns 11..20 (ten cells) whose
// rows 1 and 2 hold old letters and, from the window's column 1, what `under`
// writes; then the text from window column `start` of row 1. Each character
// takes its cells (a wide one two, a mark none), every other byte a cell as
// its glyph; a wide character that would cross the right edge starts the next
// row, the cell it skips blanked; a write over either half of a wide
// character blanks the other.
TEST(ScreenModelTest, GlyphWritesTakeACellACharacter) {
  struct Case {
    const char* name;
    std::string under;  // written with PutGlyphs first, from window column 1 of row 1
    int start;          // window column of the text's first cell
    std::string text;   // written with PutGlyphs
    std::string row1;   // the window's cells of row 1 as shown, trailing blanks cut
    std::string row2;   // the window's cells of row 2 as shown
    int column, row;    // the cursor after it, window-relative
  } cases[] = {
      {"control bytes are cells", "", 1, "a\rb\bc\nd\te", "a\u266ab\u25d8c\u25d9d\u25cbeo",
       "oooooooooo", 10, 1},
      {"a two-byte character takes a cell", "", 10, "\xc3\xa9x", "ooooooooo\u00e9", "xooooooooo",
       2, 2},
      {"a wide character that fits the row's end", "", 9, "\xe6\x97\xa5", "oooooooo\u65e5",
       "oooooooooo", 1, 2},
      {"a wide character over the edge starts the next row", "", 10, "\xe6\x97\xa5x",
       "ooooooooo", "\u65e5xooooooo", 4, 2},
      {"four bytes, two cells", "", 10, "\xf0\x9f\x98\x80", "ooooooooo", "\U0001f600oooooooo", 3,
       2},
      {"an East Asian ambiguous character takes one cell", "", 1, "\xe2\x91\xa0\xc2\xb1",
       "\u2460\u00b1oooooooo", "oooooooooo", 3, 1},
      {"marks join the character before them", "", 1, "e\xcc\x81\xcc\xa3x",
       "e\u0301\u0323xoooooooo", "oooooooooo", 3, 1},
      {"a mark on a wide character", "", 1, "\xe6\x97\xa5\xcc\x81", "\u65e5\u0301oooooooo",
       "oooooooooo", 3, 1},
      {"a third mark is a glyph of its own", "", 1, "e\xcc\x81\xcc\x82\xcc\x83",
       "e\u0301\u0302 \u0303oooooooo", "oooooooooo", 3, 1},
      {"a mark first in the text is a glyph of its own", "", 5, "\xcc\x81",
       "oooo \u0301ooooo", "oooooooooo", 6, 1},
      {"bytes of no character are glyphs", "", 10, "\xc3x\xa9", "ooooooooo\u251c",
       "x\u2310oooooooo", 3, 2},
      {"a cut character is bytes", "", 10, "\xe6\x97", "ooooooooo\u00b5", "\u00f9ooooooooo", 2, 2},
      {"a C1 control and a bidi control are bytes", "", 1, "\xc2\x9b\xe2\x80\xae",
       "\u252c\u00a2\u0393\u00c7\u00abooooo", "oooooooooo", 6, 1},
      {"a zero-width joiner and a variation selector are bytes", "", 1,
       "\xe2\x80\x8d\xef\xb8\x8f", "\u0393\u00c7\u00ec\u2229\u2555\u00c5oooo", "oooooooooo",
       7, 1},
      {"over a right half: its left blanked", "\xe6\x97\xa5\xe6\x9c\xac", 2, "x",
       " x\u672coooooo", "oooooooooo", 3, 1},
      {"over a left half: its right blanked", "\xe6\x97\xa5\xe6\x9c\xac", 3, "x",
       "\u65e5x oooooo", "oooooooooo", 4, 1},
      {"a wide one over two halves", "\xe6\x97\xa5\xe6\x9c\xac", 2, "\xe6\x97\xa5",
       " \u65e5 oooooo", "oooooooooo", 4, 1},
  };
  for (const Case& c : cases) {
    ScreenModel m = FreshScreenModel();
    SetModelWindow(m, 11, 1, 20, kScreenRows);
    PutText(m, std::string(20, 'o'));
    PlaceModelCursor(m, 1, 1);
    PutGlyphs(m, c.under);
    PlaceModelCursor(m, c.start, 1);
    PutGlyphs(m, c.text);
    EXPECT_EQ(Row(m, 1, true), std::string(10, ' ') + c.row1) << c.name;
    EXPECT_EQ(Row(m, 2, true), std::string(10, ' ') + c.row2) << c.name;
    EXPECT_EQ(m.column, c.column) << c.name;
    EXPECT_EQ(m.row, c.row) << c.name;
  }
}

// A wide character across a window's edge: a blank of the window, or its
// scroll, takes one half and leaves a blank in the other.
TEST(ScreenModelTest, WindowEdgesCutWideCharactersToBlanks) {
  ScreenModel m = FreshScreenModel();
  ASSERT_TRUE(PlaceModelCursor(m, 10, 1));
  PutGlyphs(m, "\xe6\x97\xa5");  // columns 10-11
  ASSERT_TRUE(PlaceModelCursor(m, 20, 2));
  PutGlyphs(m, "\xe6\x97\xa5");  // columns 20-21
  ASSERT_TRUE(SetModelWindow(m, 11, 1, 20, 2));
  PutText(m, "\r\n\n");  // scrolls rows 1-2 of columns 11..20 once
  // Row 1's character lost its right half to the scroll, and row 2's left
  // half came up without its right one: blanks, both.
  EXPECT_EQ(Row(m, 1, true), "");
  EXPECT_EQ(Row(m, 2, true), "") << "the new row blanked, and the half outside it";
  PutGlyphs(m, "ab");
  EXPECT_EQ(Row(m, 2, true), std::string(10, ' ') + "ab");
}

// The screen's own text: a teletype over the whole screen whatever the
// window, line ends to column 1, every other byte a cell (control bytes
// too) written as glyphs are, the whole screen scrolling; the window stays,
// and the cursor too unless the text took its row: it then stands on the
// row below the text, on its column.
TEST(ScreenModelTest, ScreenTextIsATeletypeOverTheWholeScreen) {
  struct Case {
    const char* what;                                // label
    TextPlace start;                                 // where the text begins
    std::string bytes;                               // written
    std::vector<std::pair<int, std::string>> rows;   // rows (codes, trailing blanks cut) after
    TextPlace end;                                   // where the next byte goes
    int cursorRow;                                   // the cursor's row after, absolute
  } cases[] = {
      {"line ends go to column 1", {23, 23}, "ab\r\ncd\n",
       {{23, std::string(22, ' ') + "ab"}, {24, "cd"}, {25, ""}}, {1, 25}, 25},
      {"control bytes are cells", {1, 5}, "\t\b\x07\x1b\x1a.", {{5, "\t\b\x07\x1b\x1a."}},
       {7, 5}, 14},
      {"a carriage return alone", {1, 5}, "abc\rX", {{5, "Xbc"}}, {2, 5}, 14},
      {"wraps after column 80", {79, 5}, "xyz", {{5, std::string(78, ' ') + "xy"}, {6, "z"}},
       {2, 6}, 14},
      {"a character in the last cell", {80, 5}, "\xc3\xa9.",
       {{5, std::string(79, ' ') + "\xc3\xa9"}, {6, "."}}, {2, 6}, 14},
      {"a wide character kept whole at the edge", {80, 5}, "\xe6\x97\xa5.",
       {{5, ""}, {6, "\xe6\x97\xa5."}}, {4, 6}, 14},
      {"scrolls the whole screen", {1, 25}, "last\r\n",
       {{1, "second"}, {2, ""}, {24, "last"}, {25, ""}}, {1, 25}, 25},
      {"a line cut short on the bottom row: the screen scrolls for the cursor", {1, 25}, "tail",
       {{1, "second"}, {24, "tail"}, {25, ""}}, {5, 24}, 25},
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
    EXPECT_EQ(CursorScreenColumn(m), 27) << c.what << ": the cursor keeps its column";
    EXPECT_EQ(CursorScreenRow(m), c.cursorRow) << c.what;
    EXPECT_EQ(WindowWidth(m), 44) << c.what << ": the window stays";
    EXPECT_EQ(WindowHeight(m), 13) << c.what;
  }
}

// After the screen's text, every write in the window comes on the rows below
// it: a place above the text is taken as the first free row, a window of its
// own (as the fatal stop's) included, and a line end at the window's bottom
// scrolls the whole screen, the text's rows whole.
TEST(ScreenModelTest, WritesAfterTheScreensTextComeBelowIt) {
  struct Write {
    int left, top, right, bottom;  // the window set first; 0: the same as before
    int column, row;               // then the cursor, window-relative
    std::string text;              // written with PutText
  };
  struct Case {
    const char* what;                               // label
    std::string bytes;                              // the text, from column 23 of row 23
    std::vector<Write> writes;                      // after it
    std::vector<std::pair<int, std::string>> rows;  // rows (codes, trailing blanks cut) after
  } cases[] = {
      {"a line and the count", "alpha\r\n", {{0, 0, 0, 0, 1, 11, "Sorted 1 lines\r\n"}},
       {{23, std::string(22, ' ') + "alpha"}, {24, std::string(22, ' ') + "Sorted 1 lines"},
        {25, ""}}},
      {"two lines end on the bottom row: the count scrolls the screen",
       "alpha\r\nzeta\r\n", {{0, 0, 0, 0, 1, 11, "Sorted 2 lines\r\n"}, {0, 0, 0, 0, 1, 1, "E"}},
       {{22, std::string(22, ' ') + "alpha"}, {23, "zeta"},
        {24, std::string(22, ' ') + "Sorted 2 lines"}, {25, std::string(22, ' ') + "E"}}},
      {"a long line wraps; the place above it is taken as the row below",
       std::string(100, 'w') + "\r\n", {{0, 0, 0, 0, 1, 1, "Error\r\n"}},
       {{22, std::string(22, ' ') + std::string(58, 'w')}, {23, std::string(42, 'w')},
        {24, std::string(22, ' ') + "Error"}, {25, ""}}},
      {"a window of its own on the bottom row, which the text took",
       "alpha\r\nzeta\r\nomega", {{1, 1, 80, 25, 1, 25, "Stop"}},
       {{22, std::string(22, ' ') + "alpha"}, {23, "zeta"}, {24, "omega"}, {25, "Stop"}}},
  };
  for (const Case& c : cases) {
    ScreenModel m = FreshScreenModel();
    ASSERT_TRUE(SetModelWindow(m, 23, 13, 66, 25));
    ASSERT_TRUE(PlaceModelCursor(m, 1, 11));
    TextPlace at{23, 23};
    PutScreenText(m, at, c.bytes);
    for (const Write& w : c.writes) {
      if (w.left != 0) {
        ASSERT_TRUE(SetModelWindow(m, w.left, w.top, w.right, w.bottom));
      }
      ASSERT_TRUE(PlaceModelCursor(m, w.column, w.row)) << c.what;
      PutText(m, w.text);
    }
    for (const auto& [row, text] : c.rows) {
      EXPECT_EQ(Row(m, row, false), text) << c.what << ", row " << row;
    }
  }
}

}  // namespace
}  // namespace platformtest
