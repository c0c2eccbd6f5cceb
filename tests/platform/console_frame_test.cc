// Drawing: code page 437 glyphs, attribute colours, and the frame builder,
// whose output is played on a small terminal emulator that knows exactly the
// sequences the console may send (anything else fails the test).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal_frame.h"

namespace platform {
namespace {

// ---- glyphs ------------------------------------------------------------------

// Decodes one UTF-8 character at s[i]; advances i. -1 for a malformed one.
int32_t NextUtf8(const std::string& s, size_t& i) {
  // The index moves on before the byte is judged, so even a malformed lead byte is consumed. The
  // caller must ensure i < s.size().
  uint8_t b = static_cast<uint8_t>(s[i++]);
  // The lead byte tells how many continuation bytes follow: 0xE2 announces 2. A byte from 0x80 to
  // 0xBF cannot start a character and gives -1.
  int more = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (more < 0) return -1;
  // Shifting the mask strips the length bits, leaving 5, 4 or 3 payload bits for 1, 2 or 3 more
  // bytes. For E2 98 BA the value goes 0x2, then 0x98, then 0x263A.
  int32_t u = more == 0 ? b : b & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    if (i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return -1;
    u = (u << 6) | (static_cast<uint8_t>(s[i++]) & 0x3F);
  }
  return u;
}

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
    size_t i = 0;
    int32_t u = NextUtf8(out, i);
    // Ending exactly at the string's end rules out a second character or stray bytes after the
    // first.
    EXPECT_EQ(i, out.size()) << b << ": one character";
    // The lower bound also rejects the decoder's -1; the rest excludes DEL and the control range
    // 0x80 to 0x9F.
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
  // PC attributes keep blue in bit 0 and red in bit 2, while SGR numbers them the other way round.
  // In 0x4C the foreground 12 is bright red, 91, and the background 4 is red, 41. Bit 7 is blink,
  // so 0x84 gives red on black with a 5 at the end.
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

// ---- a terminal that plays the frames ------------------------------------------

struct Glyph {
  int32_t u = ' ';     // character shown
  int fg = -1, bg = -1;  // SGR colour numbers, -1 default
  bool blink = false;
};

// Play splits the bytes into sequences, line controls and characters; Sequence and Put apply them
// to the grid, cursor and colours. State carries over between calls, so frames must be played in
// the order they were built. An ASSERT leaves only the function it stands in, so the caller has to
// check for a fatal failure itself.
class PlayTerminal {
 public:
  // Cells start in default colours, -1, which no expected glyph has, so a cell that was never
  // drawn fails the comparison.
  PlayTerminal(int rows, int columns) : rows_(rows), columns_(columns), grid_(rows * columns) {}

  void Play(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      char ch = bytes[i];
      if (ch == '\x1b') {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are sent";
        size_t j = i + 2;
        while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?')) ++j;
        // A sequence must be complete within one Play call; nothing is kept for the next one.
        ASSERT_LT(j, bytes.size());
        Sequence(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
      } else if (ch == '\r') {
        column_ = 1, pendingWrap_ = false, ++i;
      } else if (ch == '\n') {
        // A line feed keeps the column, and on the last row it changes nothing in the grid.
        ++i, pendingWrap_ = false;
        if (row_ < rows_) ++row_;
      } else {
        size_t before = i;
        int32_t u = NextUtf8(bytes, i);
        ASSERT_GE(u, 0x20) << "a control or malformed byte at " << before;
        Put(u);
      }
    }
  }

  const Glyph& At(int row, int column) const { return grid_[(row - 1) * columns_ + column - 1]; }
  int row() const { return row_; }
  int column() const { return column_; }
  bool cursorShown() const { return cursorShown_; }

 private:
  std::vector<int> Params(const std::string& p) {
    // Starting with one zero makes an empty parameter string read as {0}, and "0;97;46" as {0, 97,
    // 46}. Only digits and semicolons may come in, which is why Sequence turns away a '?' first.
    std::vector<int> out{0};
    for (char c : p) {
      if (c == ';') out.push_back(0);
      else out.back() = out.back() * 10 + (c - '0');
    }
    return out;
  }

  void Sequence(const std::string& params, char final) {
    if (params == "?25" && (final == 'h' || final == 'l')) {
      cursorShown_ = final == 'h';
      return;
    }
    ASSERT_EQ(params.find('?'), std::string::npos) << params << final;
    std::vector<int> p = Params(params);
    if (final == 'H') {
      // A missing or zero parameter means 1. Positions outside the terminal fail below instead of
      // being clamped, so a frame cannot rely on clamping.
      row_ = p.size() > 0 && p[0] ? p[0] : 1;
      column_ = p.size() > 1 && p[1] ? p[1] : 1;
      ASSERT_LE(row_, rows_);
      ASSERT_LE(column_, columns_);
      pendingWrap_ = false;
    } else if (final == 'J') {
      ASSERT_EQ(params, "2");
      // Clearing fills with the colours in force and leaves the cursor alone, so a clear into
      // default colours needs an SGR reset before it.
      for (Glyph& g : grid_) g = Glyph{' ', fg_, bg_, false};
    } else if (final == 'm') {
      // Values apply from left to right: a leading 0 wipes the old colours and blink before the
      // new ones are set.
      for (int v : p) {
        if (v == 0) fg_ = bg_ = -1, blink_ = false;
        else if (v == 5) blink_ = true;
        else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) fg_ = v;
        else if (v >= 40 && v <= 47) bg_ = v;
        else FAIL() << "SGR " << v;
      }
    } else {
      FAIL() << "sequence " << params << final;
    }
  }

  void Put(int32_t u) {
    // The wrap is put off until the next character, so the bottom right cell can be filled without
    // scrolling. One more character there, with no cursor move between, fails.
    if (pendingWrap_) {
      pendingWrap_ = false;
      column_ = 1;
      ASSERT_LT(row_, rows_) << "drawing must never scroll the terminal";
      ++row_;
    }
    grid_[(row_ - 1) * columns_ + column_ - 1] = Glyph{u, fg_, bg_, blink_};
    if (column_ < columns_) ++column_;
    else pendingWrap_ = true;
  }

  int rows_, columns_;
  std::vector<Glyph> grid_;
  int row_ = 1, column_ = 1;
  bool pendingWrap_ = false;
  int fg_ = -1, bg_ = -1;
  bool blink_ = false;
  bool cursorShown_ = true;
};

// Works out the colours apart from AppendSgr: attribute 0x36 has foreground 6, giving 33, and
// background 3, giving 46.
Glyph Expected(CellImage cell) {
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = cell.attr & 15;
  return Glyph{static_cast<int32_t>(Cp437Glyph(cell.ch)),
               fg < 8 ? 30 + ansi[fg] : 90 + ansi[fg - 8], 40 + ansi[(cell.attr >> 4) & 7],
               (cell.attr & 0x80) != 0};
}

ScreenImage BlankScreen() {
  ScreenImage s;
  for (auto& row : s.cells)
    for (auto& c : row) c = CellImage{' ', 7};
  return s;
}

// Every model cell the terminal can show is shown, in its colours, and the
// cursor stands at the model cursor (or the nearest shown cell).
void ExpectShows(const PlayTerminal& term, const ScreenImage& screen, int rows, int columns,
                 int cursorColumn, int cursorRow) {
  // A short terminal shows the bottom of the model: with 24 rows the first shown is 2, with 10
  // rows it is 16.
  int first = rows >= 25 ? 1 : 25 - rows + 1;
  int shownColumns = columns < 80 ? columns : 80;
  for (int r = first; r <= 25; ++r) {
    for (int c = 1; c <= shownColumns; ++c) {
      Glyph want = Expected(screen.cells[r - 1][c - 1]);
      const Glyph& got = term.At(r - first + 1, c);
      ASSERT_TRUE(got.u == want.u && got.fg == want.fg && got.bg == want.bg && got.blink == want.blink)
          << "cell " << c << "," << r << " on a " << columns << "x" << rows << " terminal";
    }
  }
  // A cursor above the shown part is held at the top: model row 5 on 10 rows gives -10, hence 1.
  int wantRow = cursorRow - first + 1 < 1 ? 1 : cursorRow - first + 1;
  EXPECT_EQ(term.row(), wantRow);
  EXPECT_EQ(term.column(), cursorColumn < shownColumns ? cursorColumn : shownColumns);
  EXPECT_TRUE(term.cursorShown());
}

TEST(FrameTest, FramesKeepAnyTerminalSizeInStepWithTheModel) {
  struct Size {
    int rows, columns;
  } sizes[] = {{25, 80}, {24, 80}, {40, 132}, {10, 40}, {25, 79}, {1, 1}, {26, 81}};
  // The fixed seed makes a failing step repeatable.
  std::mt19937 random(20240607);
  for (Size size : sizes) {
    TerminalView view;
    ResetView(view, size.rows, size.columns);
    PlayTerminal term(size.rows, size.columns);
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
      // The view forgets what was sent but the emulator keeps its contents, so the next frame must
      // repaint correctly over an old picture.
      if (step == 30) ResetView(view, size.rows, size.columns);  // a redraw
      std::string out;
      AppendFrame(view, screen, cursorColumn, cursorRow, out);
      term.Play(out);
      ExpectShows(term, screen, size.rows, size.columns, cursorColumn, cursorRow);
      // A fatal failure in the helpers returns only from them; this stops the run at the first bad
      // frame.
      if (::testing::Test::HasFatalFailure()) return;
      std::string again;
      // An empty second frame shows that the first call recorded the cells and cursor it sent.
      AppendFrame(view, screen, cursorColumn, cursorRow, again);
      EXPECT_EQ(again, "") << "nothing to send when the terminal is up to date";
    }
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
  // Searching backwards from position 0 can match only there, so this is a prefix test.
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
  // This frame brings the view up to date, so the steps below yield differences only.
  AppendFrame(view, screen, 1, 1, out);

  // The steps build on one another through the view, so their order matters. The first leaves the
  // cursor at row 3, column 5, where 'h' goes; after 'i' it already stands at column 7. The fourth
  // reuses the third's colour, but drawing at column 31 leaves the cursor at 32, so it must be
  // moved back to 24.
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
    // AppendFrame adds to the string, so the previous output has to go first.
    out.clear();
    AppendFrame(view, screen, step.cursorColumn, step.cursorRow, out);
    EXPECT_EQ(out, step.want) << step.name;
  }
}

// With 50 rows the move still goes to row 25, the last one drawn; with 10 it goes to the
// terminal's own last row.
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
}  // namespace platform
