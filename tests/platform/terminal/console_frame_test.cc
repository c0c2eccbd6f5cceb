// Drawing: code page 437 glyphs, attribute colours, and the frame builder,
// whose output is played on the test terminal, which knows exactly the
// sequences the console may send (anything else fails the test).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/terminal/terminal_frame.h"
#include "platform/text/cp437.h"
#include "tests/support/vt_screen.h"

namespace platformtest {
namespace {

using platform::AppendCp437Glyph;
using platform::AppendFrame;
using platform::AppendLeaveSequence;
using platform::AppendSgr;
using platform::CellImage;
using platform::Cp437FromUnicode;
using platform::Cp437Glyph;
using platform::LayOutRow;
using platform::ResetView;
using platform::RowLayout;
using platform::ScreenImage;
using platform::TerminalView;
using support::VtScreen;
using support::kRightHalf;

// ---- glyphs ------------------------------------------------------------------

TEST(Cp437Test, KnownGlyphs) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  } cases[] = {
      {0, " "},        {1, "\u263A"},   {3, "\u2665"},   {7, "\u2022"},   {8, "\u25D8"},
      {10, "\u25D9"},  {13, "\u266A"},  {27, "\u2190"},  {31, "\u25BC"},  {'A', "A"},
      {127, "\u2302"}, {128, "\u00C7"}, {130, "\u00E9"}, {155, "\u00A2"}, {158, "\u20A7"},
      {176, "\u2591"}, {179, "\u2502"}, {201, "\u2554"}, {205, "\u2550"}, {219, "\u2588"},
      {224, "\u03B1"}, {225, "\u00DF"}, {230, "\u00B5"}, {248, "\u00B0"}, {254, "\u25A0"},
      {255, "\u00A0"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendCp437Glyph(c.byte, out);
    EXPECT_EQ(out, c.utf8) << int{c.byte};
  }
}

TEST(Cp437Test, NoByteIsDrawnAsAControlCode) {
  for (int b = 0; b < 256; ++b) {
    std::string out;
    AppendCp437Glyph(static_cast<uint8_t>(b), out);
    int length;
    int32_t u = support::DecodeUtf8At(out, 0, length);
    EXPECT_EQ(static_cast<size_t>(length), out.size()) << b << ": one character";
    EXPECT_TRUE(u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0)) << b << " gives U+" << u;
  }
}

TEST(Cp437Test, HighGlyphsMapBackToTheirByte) {
  for (int b = 128; b < 256; ++b) {
    EXPECT_EQ(Cp437FromUnicode(Cp437Glyph(static_cast<uint8_t>(b))), b);
  }
  EXPECT_EQ(Cp437FromUnicode('A'), -1) << "ASCII is not taken from this table";
  EXPECT_EQ(Cp437FromUnicode(0x263A), -1) << "a control picture never gives a control code";
  EXPECT_EQ(Cp437FromUnicode(0x20AC), -1);
}

// ---- colours -----------------------------------------------------------------

TEST(SgrTest, PcColourOrderBrightForegroundsAndBlink) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},  {0x3F, "\x1b[0;97;46m"},  {0x36, "\x1b[0;33;46m"},
      {0x1E, "\x1b[0;93;44m"},  {0x4C, "\x1b[0;91;41m"},  {0x70, "\x1b[0;30;47m"},
      {0x08, "\x1b[0;90;40m"},  {0x25, "\x1b[0;35;42m"},  {0x61, "\x1b[0;34;43m"},
      {0x52, "\x1b[0;32;45m"},  {0x84, "\x1b[0;31;40;5m"}, {0xFF, "\x1b[0;97;47;5m"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendSgr(c.attr, out);
    EXPECT_EQ(out, c.sgr) << int{c.attr};
  }
}

// ---- frames played on the test terminal ---------------------------------------

// What a terminal shows in one column: a character, or kRightHalf, in an attribute.
struct Shown {
  char32_t code;
  uint8_t attr;
};

// A printable UTF-8 character of two to four bytes at cells[c], by the test
// terminal's decoder: its length (0 for none), code point and columns.
int CharacterAt(const CellImage* cells, int c, char32_t& u, int& columns) {
  std::string bytes;
  for (int k = c; k < 80 && k < c + 4; ++k) bytes.push_back(static_cast<char>(cells[k].ch));
  int length;
  int32_t code = support::DecodeUtf8At(bytes, 0, length);
  if (code < 0 || length < 2) return 0;
  u = static_cast<char32_t>(code);
  columns = support::CharacterColumns(u);
  return columns == 0 ? 0 : length;
}

// What the terminal shows of a model row, columns 1..80, and the terminal
// column of each cell's character.
std::vector<Shown> ExpectedRow(const CellImage* cells, std::vector<int>& columnOf) {
  std::vector<Shown> row;
  columnOf.assign(80, 0);
  for (int c = 0; c < 80;) {
    char32_t u;
    int columns;
    int length = CharacterAt(cells, c, u, columns);
    if (length == 0) {
      length = 1, columns = 1, u = Cp437Glyph(cells[c].ch);
    }
    for (int k = 0; k < length; ++k) columnOf[c + k] = static_cast<int>(row.size()) + 1;
    row.push_back(Shown{u, cells[c].attr});
    if (columns == 2) row.push_back(Shown{kRightHalf, cells[c].attr});
    c += length;
  }
  while (row.size() < 80) row.push_back(Shown{U' ', cells[79].attr});  // given back
  return row;
}

ScreenImage BlankScreen() {
  ScreenImage s;
  for (auto& row : s.cells)
    for (auto& c : row) c = CellImage{' ', 7};
  return s;
}

// Every model row is shown as far as the terminal reaches, in its colours,
// UTF-8 characters as such with the columns they give back at the row's end,
// and the cursor stands where its cell is drawn (or the nearest shown cell).
void ExpectShows(const VtScreen& term, const ScreenImage& screen, int rows, int columns,
                 int cursorColumn, int cursorRow) {
  int first = rows >= 25 ? 1 : 25 - rows + 1;
  int shownColumns = columns < 80 ? columns : 80;
  std::vector<int> columnOf;
  for (int r = first; r <= 25; ++r) {
    std::vector<Shown> wantRow = ExpectedRow(screen.cells[r - 1], columnOf);
    for (int c = 1; c <= shownColumns; ++c) {
      Shown want = wantRow[c - 1];
      // A wide character that would cross the terminal's edge is a blank.
      if (c == shownColumns && c < 80 && wantRow[c].code == kRightHalf) want.code = U' ';
      const support::Cell& got = term.At(c, r - first + 1);
      ASSERT_TRUE(got.code == want.code && support::PcAttribute(got.style) == want.attr)
          << "column " << c << " of row " << r << " on a " << columns << "x" << rows
          << " terminal: U+" << std::hex << uint32_t{got.code} << " where U+"
          << uint32_t{want.code} << " belongs, in 0x" << int{want.attr};
    }
  }
  int wantRow = cursorRow - first + 1 < 1 ? 1 : cursorRow - first + 1;
  ExpectedRow(screen.cells[wantRow + first - 2], columnOf);
  int wantColumn = columnOf[cursorColumn - 1];
  EXPECT_EQ(term.CursorRow(), wantRow);
  EXPECT_EQ(term.CursorColumn(), wantColumn < shownColumns ? wantColumn : shownColumns);
  EXPECT_TRUE(term.CursorVisible());
  EXPECT_TRUE(term.Idle()) << "the frame ends inside a sequence or a character";
}

// Sends the frame that brings the terminal up to the screen, checks what it
// shows, and checks that a second frame at once sends nothing.
void SendFrameInStep(TerminalView& view, VtScreen& term, const ScreenImage& screen, int rows,
                     int columns, int cursorColumn, int cursorRow) {
  std::string out;
  AppendFrame(view, screen, cursorColumn, cursorRow, out);
  term.Feed(out);
  ExpectShows(term, screen, rows, columns, cursorColumn, cursorRow);
  if (::testing::Test::HasFailure()) return;
  std::string again;
  AppendFrame(view, screen, cursorColumn, cursorRow, again);
  EXPECT_EQ(again, "") << "nothing to send when the terminal is up to date";
}

TEST(FrameTest, FramesKeepAnyTerminalSizeInStepWithTheModel) {
  struct Size {
    int rows, columns;
  } sizes[] = {{25, 80}, {24, 80}, {40, 132}, {10, 40}, {25, 79}, {1, 1}, {26, 81}};
  std::mt19937 random(20240607);
  for (Size size : sizes) {
    TerminalView view;
    ResetView(view, size.rows, size.columns);
    VtScreen term(size.columns, size.rows);
    ScreenImage screen = BlankScreen();
    for (int step = 0; step < 60; ++step) {
      int changes = step % 10 == 0 ? 2000 : static_cast<int>(random() % 40);
      for (int k = 0; k < changes; ++k) {
        CellImage& cell = screen.cells[random() % 25][random() % 80];
        cell.ch = static_cast<uint8_t>(random());
        if (random() % 4 == 0) cell.attr = static_cast<uint8_t>(random());
      }
      int cursorColumn = 1 + static_cast<int>(random() % 80);
      int cursorRow = 1 + static_cast<int>(random() % 25);
      if (step == 30) ResetView(view, size.rows, size.columns);  // a redraw
      SendFrameInStep(view, term, screen, size.rows, size.columns, cursorColumn, cursorRow);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Rows of UTF-8 names edited at random, with fragments that spell no
// character (a lone lead, a surrogate, an overlong form, a C1 control, a
// combining mark) among them: every frame leaves the terminal showing each row
// as laid out, and nothing more is sent once it does.
TEST(FrameTest, RowsWithUtf8CharactersStayInStepUnderEdits) {
  const std::string fragments[] = {
      "r\xc3\xa9sum\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80", "\xcc\x81",
      "\xc2\x85", "\xed\xa0\x80", "\xc0\xaf", "\xe6\x97", "\xf4\x90\x80\x80", "abc", "  ",
      "\xc3", "\xa9",
  };
  struct Size {
    int rows, columns;
  } sizes[] = {{25, 80}, {25, 79}, {10, 41}, {30, 100}};
  std::mt19937 random(77);
  for (Size size : sizes) {
    TerminalView view;
    ResetView(view, size.rows, size.columns);
    VtScreen term(size.columns, size.rows);
    ScreenImage screen = BlankScreen();
    for (int step = 0; step < 200; ++step) {
      int edits = 1 + static_cast<int>(random() % 4);
      for (int k = 0; k < edits; ++k) {
        const std::string& f = fragments[random() % std::size(fragments)];
        int row = static_cast<int>(random() % 6) + 10;
        int column = static_cast<int>(random() % 80);
        uint8_t attr = random() % 3 == 0 ? static_cast<uint8_t>(random()) : uint8_t{0x3F};
        for (size_t b = 0; b < f.size() && column + static_cast<int>(b) < 80; ++b) {
          screen.cells[row][column + b] = CellImage{static_cast<uint8_t>(f[b]), attr};
        }
      }
      int cursorColumn = 1 + static_cast<int>(random() % 80);
      int cursorRow = 11 + static_cast<int>(random() % 6);
      SendFrameInStep(view, term, screen, size.rows, size.columns, cursorColumn, cursorRow);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A row with UTF-8 names keeps its 80 columns: each character narrower than
// its bytes gives the difference back as blanks at the row's end.
TEST(FrameTest, Utf8NamesAreDrawnAsTheirCharacters) {
  struct Case {
    const char* name;
    std::string bytes;  // written from column 1 of row 1
    std::string shown;  // the row's first columns as the terminal shows them
    int usedColumns;    // columns before the given-back blanks
  } cases[] = {
      {"two-byte accents", "r\xc3\xa9sum\xc3\xa9.txt", "r\u00e9sum\u00e9.txt", 78},
      {"wide characters", "\xe6\x97\xa5\xe6\x9c\xac.txt", "\u65e5\u672c.txt", 78},
      {"four bytes, two columns", "\xf0\x9f\x98\x80!", "\U0001F600!", 78},
      {"overlong form", "\xc0\xaf", "\u2514\u00bb", 80},
      {"surrogate", "\xed\xa0\x80", "\u03c6\u00e1\u00c7", 80},
      {"C1 control", "\xc2\x85", "\u252c\u00e0", 80},
      {"combining mark", "e\xcc\x81", "e\u2560\u00fc", 80},
      {"cut short", "\xe6\x97x", "\u00b5\u00f9x", 80},
  };
  for (const Case& c : cases) {
    ScreenImage screen = BlankScreen();
    for (size_t i = 0; i < c.bytes.size(); ++i) screen.cells[0][i].ch = static_cast<uint8_t>(c.bytes[i]);
    screen.cells[0][79].ch = '|';  // the row's last cell
    RowLayout layout;
    LayOutRow(screen.cells[0], layout);
    EXPECT_EQ(layout.usedColumns, c.usedColumns) << c.name;
    TerminalView view;
    ResetView(view, 25, 80);
    std::string out;
    AppendFrame(view, screen, 1, 2, out);
    VtScreen term(80, 25);
    term.Feed(out);
    std::string shown = term.RowText(1);
    EXPECT_EQ(shown.substr(0, std::string(c.shown).size()), c.shown) << c.name;
    EXPECT_EQ(term.At(c.usedColumns, 1).code, U'|') << c.name << ": the last cell, then blanks";
  }
}

TEST(FrameTest, FirstFrameClearsInDefaultColoursThenDrawsEverything) {
  TerminalView view;
  ResetView(view, 0, 0);  // size unknown: 80 x 25
  EXPECT_EQ(view.rows, 25);
  EXPECT_EQ(view.columns, 80);
  ScreenImage screen = BlankScreen();
  std::string out;
  AppendFrame(view, screen, 1, 1, out);
  EXPECT_EQ(out.rfind("\x1b[?25l\x1b[0m\x1b[2J\x1b[1;1H\x1b[0;37;40m     ", 0), 0u) << out.substr(0, 40);
  // Hide, reset, clear; a cursor move at the start of each row (rows 1-9 in
  // six bytes, 10-25 in seven); one colour; 2000 cells; the cursor home; show.
  EXPECT_EQ(out.size(), 14u + 9 * 6 + 16 * 7 + 10 + 2000 + 6 + 6);
}

TEST(FrameTest, SmallChangesSendOnlyWhatChanged) {
  TerminalView view;
  ResetView(view, 25, 80);
  ScreenImage screen = BlankScreen();
  std::string out;
  AppendFrame(view, screen, 1, 1, out);

  struct Step {
    const char* name;
    void (*change)(ScreenImage&);
    int cursorColumn, cursorRow;
    std::string want;
  } steps[] = {
      {"cursor only", [](ScreenImage&) {}, 5, 3, "\x1b[3;5H"},
      {"cells at the cursor, same colour: no move",
       [](ScreenImage& s) { s.cells[2][4].ch = 'h'; s.cells[2][5].ch = 'i'; }, 7, 3,
       "\x1b[?25lhi\x1b[?25h"},
      {"new colour, glyph in UTF-8",
       [](ScreenImage& s) { s.cells[12][22] = CellImage{0xC9, 0x3F}; }, 24, 13,
       "\x1b[?25l\x1b[13;23H\x1b[0;97;46m\xe2\x95\x94\x1b[?25h"},
      {"same colour later: no SGR, cursor moved back",
       [](ScreenImage& s) { s.cells[12][30] = CellImage{'x', 0x3F}; }, 24, 13,
       "\x1b[?25l\x1b[13;31Hx\x1b[13;24H\x1b[?25h"},
      {"last column: the cursor is placed afresh",
       [](ScreenImage& s) { s.cells[24][79] = CellImage{'z', 0x3F}; }, 80, 25,
       "\x1b[?25l\x1b[25;80Hz\x1b[25;80H\x1b[?25h"},
  };
  for (const Step& step : steps) {
    step.change(screen);
    out.clear();
    AppendFrame(view, screen, step.cursorColumn, step.cursorRow, out);
    EXPECT_EQ(out, step.want) << step.name;
  }
}

TEST(FrameTest, LeaveSequenceGoesBelowTheDrawnRows) {
  struct Case {
    int rows;
    const char* want;
  } cases[] = {
      {25, "\x1b[0m\x1b[25;1H\r\n\x1b[?25h"},
      {50, "\x1b[0m\x1b[25;1H\r\n\x1b[?25h"},
      {10, "\x1b[0m\x1b[10;1H\r\n\x1b[?25h"},
  };
  for (const Case& c : cases) {
    TerminalView view;
    ResetView(view, c.rows, 80);
    std::string out;
    AppendLeaveSequence(view, out);
    EXPECT_EQ(out, c.want) << c.rows;
  }
}

}  // namespace
}  // namespace platformtest
