// Drawing: code page 437 glyphs, attribute colours, and the frame builder,
// whose output is played on the test terminal, which knows exactly the
// sequences the console may send (anything else fails the test).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/terminal/screen_model.h"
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
using platform::BlankModelToLineEnd;
using platform::CellKind;
using platform::CursorScreenColumn;
using platform::CursorScreenRow;
using platform::FreshScreenModel;
using platform::PlaceModelCursor;
using platform::PutGlyphs;
using platform::PutText;
using platform::ResetView;
using platform::ScreenImage;
using platform::ScreenModel;
using platform::SetModelForeground;
using platform::SetModelWindow;
using platform::WindowHeight;
using platform::WindowWidth;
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

// What a terminal shows in one column: a character with its marks, or
// kRightHalf, in an attribute.
struct Shown {
  char32_t code;
  char32_t marks[2];
  uint8_t attr;
};

// What the terminal shows of a model cell: the glyph of a byte, a
// character as itself.
Shown ExpectedCell(const CellImage& cell) {
  char32_t code = cell.ch;
  if (cell.kind == CellKind::kByte) code = Cp437Glyph(static_cast<uint8_t>(cell.ch));
  if (cell.kind == CellKind::kRightHalf) code = kRightHalf;
  return Shown{code, {cell.marks[0], cell.marks[1]}, cell.attr};
}

ScreenImage BlankScreen() {
  ScreenImage s;
  for (auto& row : s.cells)
    for (auto& c : row) c = CellImage{' ', 7};
  return s;
}

// Every model row is shown as far as the terminal reaches, cell by cell in
// its colours, and the cursor stands on its cell (the left one of a wide
// character; the nearest shown cell when the terminal cannot show it).
void ExpectShows(const VtScreen& term, const ScreenImage& screen, int rows, int columns,
                 int cursorColumn, int cursorRow) {
  int first = rows >= 25 ? 1 : 25 - rows + 1;
  int shownColumns = columns < 80 ? columns : 80;
  for (int r = first; r <= 25; ++r) {
    for (int c = 1; c <= shownColumns; ++c) {
      Shown want = ExpectedCell(screen.cells[r - 1][c - 1]);
      // A wide character that would cross the terminal's edge is a blank.
      if (c == shownColumns && c < 80 && screen.cells[r - 1][c].kind == CellKind::kRightHalf) {
        want = Shown{U' ', {0, 0}, want.attr};
      }
      const support::Cell& got = term.At(c, r - first + 1);
      ASSERT_TRUE(got.code == want.code && got.marks[0] == want.marks[0] &&
                  got.marks[1] == want.marks[1] && support::PcAttribute(got.style) == want.attr)
          << "column " << c << " of row " << r << " on a " << columns << "x" << rows
          << " terminal: U+" << std::hex << uint32_t{got.code} << " where U+"
          << uint32_t{want.code} << " belongs, in 0x" << int{want.attr};
    }
  }
  int wantRow = cursorRow - first + 1 < 1 ? 1 : cursorRow - first + 1;
  int wantColumn = cursorColumn;
  if (screen.cells[wantRow + first - 2][wantColumn - 1].kind == CellKind::kRightHalf) --wantColumn;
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

// Rows of names written at random through the screen model's glyph writes,
// over each other and over either half of wide characters, with fragments
// that are no character (a lone lead, a surrogate, an overlong form, a C1
// control, a bidi control, a variation selector) and combining marks among
// them, and a window edge that scrolling cuts wide characters at: every frame
// leaves the terminal showing each cell, and nothing more is sent once it does.
TEST(FrameTest, RowsWithUtf8CharactersStayInStepUnderEdits) {
  const std::string fragments[] = {
      "r\xc3\xa9sum\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80", "\xcc\x81",
      "e\xcc\x81\xcc\x82\xcc\x83", "\xe6\x97\xa5\xcc\x81", "\xc2\x85", "\xed\xa0\x80",
      "\xc0\xaf", "\xe6\x97", "\xf4\x90\x80\x80", "\xe2\x80\xae", "\xef\xb8\x8f", "abc",
      "  ", "\xc3", "\xa9", "\r\n",
  };
  struct Size {
    int rows, columns;
  } sizes[] = {{25, 80}, {25, 79}, {10, 41}, {30, 100}};
  std::mt19937 random(77);
  for (Size size : sizes) {
    TerminalView view;
    ResetView(view, size.rows, size.columns);
    VtScreen term(size.columns, size.rows);
    ScreenModel m = FreshScreenModel();
    for (int step = 0; step < 300; ++step) {
      int edits = 1 + static_cast<int>(random() % 4);
      for (int k = 0; k < edits; ++k) {
        const std::string& f = fragments[random() % std::size(fragments)];
        if (random() % 8 == 0) {
          SetModelWindow(m, 1, 1, 80, 25);  // the whole screen, or a window within it
        } else if (random() % 8 == 0) {
          SetModelWindow(m, 23, 13, 66, 25);
        }
        PlaceModelCursor(m, 1 + static_cast<int>(random() % WindowWidth(m)),
                         1 + static_cast<int>(random() % WindowHeight(m)));
        if (random() % 3 == 0) SetModelForeground(m, static_cast<int>(random() % 16));
        if (f == "\r\n") {
          PutText(m, f);
        } else {
          PutGlyphs(m, f);
        }
      }
      SendFrameInStep(view, term, m.screen, size.rows, size.columns, CursorScreenColumn(m),
                      CursorScreenRow(m));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A screen row that holds text from column 23 on.
std::string In(const std::string& text) { return std::string(22, ' ') + text; }

// Writes into a window of columns 23..66, rows 13..25 (as the prompt area),
// each at a place of its own, then one frame on the strict test terminal:
// the model's cells as the table says, every terminal cell as the model's,
// and the cursor on its character's cell.
TEST(FrameTest, CharactersTakeTheirCellsOnTheTerminal) {
  struct Write {
    int column, row;   // window-relative place of the write; 0: the screen's own text at
                       // absolute (23, 14)
    std::string text;  // written with PutGlyphs, or as the screen's text
  };
  struct Case {
    const char* name;
    std::vector<Write> writes;
    std::vector<std::string> rows;  // screen rows 13.., as shown, trailing blanks cut
    int cursorColumn, cursorRow;    // the terminal cursor, absolute
  } cases[] = {
      {"a name of two-byte characters", {{1, 1, "r\xc3\xa9sum\xc3\xa9.txt"}},
       {In("r\u00e9sum\u00e9.txt")}, 33, 13},
      {"wide characters, then text after them", {{1, 1, "\xe6\x9d\xb1\xe4\xba\xac Tokyo"}},
       {In("\u6771\u4eac Tokyo")}, 33, 13},
      {"combining marks join their character", {{1, 1, "e\xcc\x81" "clair e\xcc\x81\xcc\xa3"}},
       {In("e\u0301clair e\u0301\u0323")}, 31, 13},
      {"a wide character in the last two cells", {{43, 1, "\xe6\x97\xa5"}},
       {In(std::string(42, ' ') + "\u65e5"), ""}, 23, 14},
      {"a wide character over the edge starts the next row", {{44, 1, "\xe6\x97\xa5x"}},
       {"", In("\u65e5x")}, 26, 14},
      {"a write over a left half", {{1, 1, "\xe6\x97\xa5\xe6\x9c\xac"}, {1, 1, "x"}},
       {In("x \u672c")}, 24, 13},
      {"a write over a right half", {{1, 1, "\xe6\x97\xa5\xe6\x9c\xac"}, {2, 1, "y"}},
       {In(" y\u672c")}, 25, 13},
      {"the cursor on a right half stands on its left cell",
       {{1, 1, "\xe6\x97\xa5\xe6\x9c\xac"}, {4, 1, ""}}, {In("\u65e5\u672c")}, 25, 13},
      {"invalid bytes between valid characters",
       {{1, 1, "\xc3\xa9\xff\xe6\x97\xa5\xe6\x97" "b\xcc"}},
       {In("\u00e9\u00a0\u65e5\u00b5\u00f9b\u2560")}, 31, 13},
      {"a C1 control and a bidi control in a name", {{1, 1, "x\xc2\x9b" "31m\xe2\x80\xae" "y"}},
       {In("x\u252c\u00a231m\u0393\u00c7\u00aby")}, 33, 13},
      {"a C1 control and a bidi control in text",
       {{0, 0, "a\xc2\x9b\r\n\xe2\x80\xae\xe6\x97\xa5\n"}},
       {"", In("a\u252c\u00a2"), "\u0393\u00c7\u00ab\u65e5", ""}, 23, 16},
  };
  for (const Case& c : cases) {
    ScreenModel m = FreshScreenModel();
    ASSERT_TRUE(SetModelWindow(m, 23, 13, 66, 25));
    SetModelForeground(m, 15);
    for (const Write& w : c.writes) {
      if (w.row == 0) {
        platform::TextPlace at{23, 14};
        platform::PutScreenText(m, at, w.text);
        continue;
      }
      ASSERT_TRUE(PlaceModelCursor(m, w.column, w.row)) << c.name;
      PutGlyphs(m, w.text);
    }
    for (size_t r = 0; r < c.rows.size(); ++r) {
      char text[platform::kRowTextBytes];
      std::string row(text, platform::RowText(m, 13 + static_cast<int>(r), true, text));
      EXPECT_EQ(row, c.rows[r]) << c.name << ", screen row " << 13 + r;
    }
    TerminalView view;
    ResetView(view, 25, 80);
    VtScreen term(80, 25);
    SendFrameInStep(view, term, m.screen, 25, 80, CursorScreenColumn(m), CursorScreenRow(m));
    EXPECT_EQ(term.CursorColumn(), c.cursorColumn) << c.name;
    EXPECT_EQ(term.CursorRow(), c.cursorRow) << c.name;
  }
}

// The model keeps its wide characters whole through every write, blank and
// scroll above; checked here over the cells.
bool WideCharactersWhole(const ScreenImage& s) {
  for (const auto& row : s.cells) {
    for (int c = 0; c < 80; ++c) {
      const bool wide = row[c].kind == CellKind::kWide;
      const bool nextHalf = c + 1 < 80 && row[c + 1].kind == CellKind::kRightHalf;
      if (wide != nextHalf) return false;
      if (c == 0 && row[c].kind == CellKind::kRightHalf) return false;
    }
  }
  return true;
}

TEST(FrameTest, TheModelKeepsWideCharactersWhole) {
  std::mt19937 random(5);
  ScreenModel m = FreshScreenModel();
  for (int step = 0; step < 3000; ++step) {
    switch (random() % 6) {
      case 0:
        SetModelWindow(m, 1 + static_cast<int>(random() % 40), 1 + static_cast<int>(random() % 12),
                       41 + static_cast<int>(random() % 40), 13 + static_cast<int>(random() % 13));
        break;
      case 1:
        BlankModelToLineEnd(m);
        break;
      case 2:
        PutText(m, "\r\n");
        break;
      default:
        PlaceModelCursor(m, 1 + static_cast<int>(random() % WindowWidth(m)),
                         1 + static_cast<int>(random() % WindowHeight(m)));
        PutGlyphs(m, random() % 2 ? "\xe6\x97\xa5\xe6\x9c\xac" : "x\xe6\x97\xa5");
    }
    ASSERT_TRUE(WideCharactersWhole(m.screen)) << "step " << step;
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
