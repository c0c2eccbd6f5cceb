// The test terminal's decoder, on small byte strings: if it misreads what a
// program draws, every end-to-end assertion built on it is worthless.
#include "tests/support/vt_screen.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace support {
namespace {

struct GridCase {
  const char* name;                // test label
  std::string bytes;               // fed in one piece
  int columns;                     // screen width
  int rows;                        // screen height
  std::vector<std::string> text;   // every row, trailing blanks cut
  int cursorColumn;                // expected cursor afterwards
  int cursorRow;                   // expected cursor afterwards
  friend void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }
};

class GridTest : public testing::TestWithParam<GridCase> {};

TEST_P(GridTest, DrawsTheGrid) {
  const GridCase& c = GetParam();
  VtScreen screen(c.columns, c.rows);
  screen.Feed(c.bytes);
  ASSERT_EQ(static_cast<int>(c.text.size()), c.rows);
  for (int row = 1; row <= c.rows; ++row) {
    EXPECT_EQ(screen.TrimmedRow(row), c.text[row - 1]) << "row " << row << "\n" << screen.Dump();
  }
  EXPECT_EQ(screen.CursorColumn(), c.cursorColumn) << screen.Dump();
  EXPECT_EQ(screen.CursorRow(), c.cursorRow) << screen.Dump();
  EXPECT_TRUE(screen.Idle());
}

INSTANTIATE_TEST_SUITE_P(
    Decoder, GridTest,
    testing::Values(
        GridCase{"PlainText", "abc", 6, 2, {"abc", ""}, 4, 1},
        GridCase{"CarriageReturnLineFeed", "ab\r\ncd", 6, 2, {"ab", "cd"}, 3, 2},
        GridCase{"LineFeedKeepsTheColumn", "ab\ncd", 6, 2, {"ab", "  cd"}, 5, 2},
        GridCase{"BackspaceMovesWithoutErasing", "abc\b\bX", 6, 1, {"aXc"}, 3, 1},
        GridCase{"BackspaceStopsAtTheLeftEdge", "\b\bX", 6, 1, {"X"}, 2, 1},
        GridCase{"CursorPosition", "\x1b[2;3Hx\x1b[Hy\x1b[;2fz", 6, 2, {"yz", "  x"}, 3, 1},
        GridCase{"CursorPositionClamped", "\x1b[99;99Hz\x1b[0;0Hw", 4, 2, {"w", "   z"}, 2, 1},
        GridCase{"RelativeMoves", "\x1b[3;5H\x1b[2Aa\x1b[Bb\x1b[3Dc\x1b[2Cd", 8, 3,
                 {"    a", "   c bd", ""}, 8, 2},
        GridCase{"RelativeMovesClamped", "\x1b[9C\x1b[9Bx\x1b[99D\x1b[99Ay", 4, 2,
                 {"y", "   x"}, 2, 1},
        GridCase{"ColumnAndRowAbsolute", "\x1b[4Ga\x1b[2db\x1b[1`c", 6, 2, {"   a", "c   b"}, 2, 2},
        GridCase{"NextAndPreviousLine", "ab\x1b[Ec\x1b[Fd", 6, 2, {"db", "c"}, 2, 1},
        GridCase{"TabStops", "a\tb", 12, 1, {"a       b"}, 10, 1},
        // Autowrap is deferred: the last column keeps the cursor until the
        // next character, which goes to the next row.
        GridCase{"WrapIsDeferred", "abcd", 4, 2, {"abcd", ""}, 4, 1},
        GridCase{"WrapOnTheNextCharacter", "abcde", 4, 2, {"abcd", "e"}, 2, 2},
        GridCase{"CarriageReturnCancelsTheWrap", "abcd\rX", 4, 2, {"Xbcd", ""}, 2, 1},
        GridCase{"BottomRightDoesNotScrollYet", "\x1b[2;1Habcd", 4, 2, {"", "abcd"}, 4, 2},
        GridCase{"BottomRightScrollsOnTheNextCharacter", "top\x1b[2;1Habcde", 4, 2,
                 {"abcd", "e"}, 2, 2},
        GridCase{"LineFeedAtTheBottomScrolls", "a\r\nb\r\nc", 4, 2, {"b", "c"}, 2, 2},
        GridCase{"ScrollRegion", "1\r\n2\r\n3\x1b[2;3r\x1b[3;1H\nx", 4, 3, {"1", "3", "x"}, 2, 3},
        GridCase{"ReverseIndexAtTheTopScrollsDown", "a\x1bMb", 4, 2, {" b", "a"}, 3, 1},
        GridCase{"EraseDisplayAll", "abc\r\ndef\x1b[2J", 4, 2, {"", ""}, 4, 2},
        GridCase{"EraseDisplayBelow", "abc\r\ndef\x1b[1;2H\x1b[J", 4, 2, {"a", ""}, 2, 1},
        GridCase{"EraseDisplayAbove", "abc\r\ndef\x1b[2;2H\x1b[1J", 4, 2, {"", "  f"}, 2, 2},
        GridCase{"EraseLineToEnd", "abcdef\x1b[3G\x1b[K", 6, 1, {"ab"}, 3, 1},
        GridCase{"EraseLineToCursor", "abcdef\x1b[3G\x1b[1K", 6, 1, {"   def"}, 3, 1},
        GridCase{"EraseWholeLine", "abcdef\x1b[3G\x1b[2K", 6, 1, {""}, 3, 1},
        GridCase{"EraseCharacters", "abcdef\x1b[2G\x1b[2X", 6, 1, {"a  def"}, 2, 1},
        GridCase{"DeleteAndInsertCharacters", "abcdef\x1b[2G\x1b[2P\x1b[4G\x1b[@", 6, 1,
                 {"ade f"}, 4, 1},
        GridCase{"InsertAndDeleteLines", "1\r\n2\r\n3\x1b[2H\x1b[L", 4, 3, {"1", "", "2"}, 1, 2},
        GridCase{"SaveAndRestoreCursor", "ab\x1b" "7\x1b[2;4Hx\x1b" "8y\x1b[s\x1b[H\x1b[uz", 6, 2,
                 {"abyz", "   x"}, 5, 1},
        GridCase{"RepeatLastCharacter", "x\x1b[3b", 6, 1, {"xxxx"}, 5, 1},
        // Sequences the grid does not act on are still consumed whole.
        GridCase{"PrivateModesSwallowed", "\x1b[?1000;1006hX", 6, 1, {"X"}, 2, 1},
        GridCase{"SecondaryAttributesSwallowed", "\x1b[>0;1;2cX", 6, 1, {"X"}, 2, 1},
        GridCase{"IntermediateBytesSwallowed", "\x1b[1 qX\x1b[!pY", 6, 1, {"XY"}, 3, 1},
        GridCase{"MalformedSequenceSwallowedToItsFinal", "\x1b[1;?2;3HX", 6, 1, {"X"}, 2, 1},
        GridCase{"OscToBell", "\x1b]0;title\x07X", 6, 1, {"X"}, 2, 1},
        GridCase{"OscToStringTerminator", "\x1b]2;t\x1b\\X", 6, 1, {"X"}, 2, 1},
        GridCase{"DcsToStringTerminator", "\x1bPq#0;1;2\x1b\\X", 6, 1, {"X"}, 2, 1},
        GridCase{"ApcToStringTerminator", "\x1b_hidden\x1b\\X", 6, 1, {"X"}, 2, 1},
        GridCase{"CharsetDesignationSwallowed", "\x1b(B\x1b)0\x1b=X\x1b>", 6, 1, {"X"}, 2, 1},
        GridCase{"CancelEndsASequence", "\x1b[12\x18X", 6, 1, {"X"}, 2, 1},
        GridCase{"EscapeRestartsASequence", "\x1b[12\x1b[2GX", 6, 1, {" X"}, 3, 1},
        GridCase{"ControlInsideASequenceActs", "ab\x1b[\r2CX", 6, 1, {"abX"}, 4, 1},
        GridCase{"NulAndDeleteDrawNothing", std::string("a\0\x7f" "b", 4), 6, 1, {"ab"}, 3, 1},
        // UTF-8: code page 437 glyphs arrive as 2- and 3-byte characters.
        GridCase{"Utf8Glyphs", "\xe2\x96\x88\xc3\xa9\xe2\x86\x90", 6, 1, {"█é←"}, 4, 1},
        GridCase{"Utf8Invalid", "\xff" "a\xe2\x96" "b\xc0\xaf", 8, 1,
                 {"\xef\xbf\xbd" "a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd"}, 7, 1},
        GridCase{"Utf8InterruptedByAnEscape", "\xe2\x1b[2GX", 6, 1, {"\xef\xbf\xbdX"}, 3, 1},
        GridCase{"AlternateScreenGivesBackTheMain", "main\x1b[?1049h\x1b[2Jalt\x1b[?1049l", 6, 1,
                 {"main"}, 5, 1},
        GridCase{"AutowrapOff", "\x1b[?7labcdef", 4, 2, {"abcf", ""}, 4, 1}),
    [](const testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

TEST(VtScreenTest, SequencesAndCharactersSplitAcrossFeeds) {
  // Every split point of a sequence-rich string gives the same grid as one feed.
  std::string bytes = "\x1b[2;3H\xe2\x96\x88\x1b[97;46mx\x1b]0;t\x07\x1b[?25ly\x07";
  VtScreen whole(8, 3);
  whole.Feed(bytes);
  for (size_t split = 1; split < bytes.size(); ++split) {
    VtScreen parts(8, 3);
    parts.Feed(bytes.substr(0, split));
    parts.Feed(bytes.substr(split));
    for (int row = 1; row <= 3; ++row) {
      EXPECT_EQ(parts.RowText(row), whole.RowText(row)) << "split at " << split;
    }
    EXPECT_EQ(parts.At(4, 2).style, whole.At(4, 2).style) << "split at " << split;
    EXPECT_EQ(parts.CursorVisible(), whole.CursorVisible()) << "split at " << split;
    EXPECT_EQ(parts.BellCount(), whole.BellCount()) << "split at " << split;
  }
  EXPECT_EQ(whole.TrimmedRow(2), "  █xy");
  EXPECT_FALSE(whole.CursorVisible());
  EXPECT_EQ(whole.BellCount(), 1);
}

TEST(VtScreenTest, IdleOnlyBetweenUnits) {
  VtScreen screen(4, 1);
  screen.Feed("\x1b[");
  EXPECT_FALSE(screen.Idle());
  screen.Feed("1m\xe2");
  EXPECT_FALSE(screen.Idle());
  screen.Feed("\x96\x88");
  EXPECT_TRUE(screen.Idle());
}

TEST(VtScreenTest, BellsCountedButNotTheOscTerminator) {
  VtScreen screen(4, 1);
  screen.Feed("\x07" "a\x07\x1b]0;x\x07\x07");
  EXPECT_EQ(screen.BellCount(), 3);
  EXPECT_EQ(screen.TrimmedRow(1), "a");
}

TEST(VtScreenTest, CursorVisibility) {
  VtScreen screen(4, 1);
  EXPECT_TRUE(screen.CursorVisible());
  screen.Feed("\x1b[?25l");
  EXPECT_FALSE(screen.CursorVisible());
  screen.Feed("\x1b[?12;25h");
  EXPECT_TRUE(screen.CursorVisible());
}

struct ColourCase {
  const char* name;                    // test label
  std::string sgr;                     // sequences fed before the character
  int32_t fg;                          // expected style of the character drawn
  int32_t bg;                          // expected style of the character drawn
  std::optional<uint8_t> pcAttribute;  // its PC attribute, if it has one
  friend void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }
};

class ColourTest : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourTest, DrawsInTheStyle) {
  const ColourCase& c = GetParam();
  VtScreen screen(4, 1);
  screen.Feed(c.sgr + "x");
  const Cell& cell = screen.At(1, 1);
  EXPECT_EQ(cell.code, U'x');
  EXPECT_EQ(cell.style.fg, c.fg);
  EXPECT_EQ(cell.style.bg, c.bg);
  EXPECT_EQ(PcAttribute(cell.style), c.pcAttribute);
}

INSTANTIATE_TEST_SUITE_P(
    Decoder, ColourTest,
    testing::Values(
        ColourCase{"Default", "", kDefaultColor, kDefaultColor, std::nullopt},
        ColourCase{"BrownOnCyan", "\x1b[33;46m", 3, 6, 0x36},
        ColourCase{"BrightWhiteOnCyan", "\x1b[0;97;46m", 15, 6, 0x3F},
        ColourCase{"GreyOnBlack", "\x1b[97;46m\x1b[0;37;40m", 7, 0, 0x07},
        ColourCase{"BlinkingBrightBlueOnRed", "\x1b[5;94;41m", 12, 1, 0xC9},
        ColourCase{"BlinkOff", "\x1b[5;31;44m\x1b[25m", 1, 4, 0x14},
        ColourCase{"ResetByEmptySgr", "\x1b[31;44m\x1b[m", kDefaultColor, kDefaultColor,
                   std::nullopt},
        ColourCase{"DefaultForegroundOnly", "\x1b[31;44m\x1b[39m", kDefaultColor, 4, std::nullopt},
        ColourCase{"Palette256", "\x1b[38;5;3;48;5;6m", 3, 6, 0x36},
        ColourCase{"Palette256WithColons", "\x1b[38:5:202m", 202, kDefaultColor, std::nullopt},
        ColourCase{"DirectColour", "\x1b[38;2;1;2;3;44m", kDirectColor | 0x010203, 4, std::nullopt},
        ColourCase{"DirectColourWithColons", "\x1b[48:2::10:20:30m", kDefaultColor,
                   kDirectColor | 0x0A141E, std::nullopt},
        ColourCase{"BrightBackgroundHasNoPcForm", "\x1b[37;104m", 7, 12, std::nullopt},
        ColourCase{"ReverseSwaps", "\x1b[33;46;7m", 3, 6, 0x63},
        ColourCase{"UnknownAttributesKeepColours", "\x1b[33;46m\x1b[1;3;4;9;53m", 3, 6, 0x36}),
    [](const testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

TEST(VtScreenTest, ErasuresAndScrollsTakeTheCurrentBackground) {
  VtScreen screen(4, 2);
  screen.Feed("\x1b[33;46m\x1b[2J");
  EXPECT_EQ(screen.At(4, 2).style.bg, 6);
  EXPECT_EQ(screen.At(4, 2).code, U' ');
  screen.Feed("\x1b[0;37;40m\x1b[2;1H\n");
  EXPECT_EQ(screen.At(1, 1).style.bg, 6);  // the old row 2 moved up
  EXPECT_EQ(screen.At(1, 2).style.bg, 0);  // the new row
  screen.Feed("\x1b[1;3H\x1b[K");
  EXPECT_EQ(screen.At(2, 1).style.bg, 6);
  EXPECT_EQ(screen.At(3, 1).style.bg, 0);
}

TEST(VtScreenTest, AnswersStatusQueries) {
  VtScreen screen(10, 5);
  screen.Feed("\x1b[3;7H\x1b[6n\x1b[5n\x1b[c");
  EXPECT_EQ(screen.TakeReplies(), "\x1b[3;7R\x1b[0n\x1b[?1;2c");
  EXPECT_EQ(screen.TakeReplies(), "");
}

TEST(VtScreenTest, ResizeKeepsTheTopLeft) {
  VtScreen screen(4, 2);
  screen.Feed("abcd\r\nefgh");
  screen.Resize(2, 3);
  EXPECT_EQ(screen.TrimmedRow(1), "ab");
  EXPECT_EQ(screen.TrimmedRow(2), "ef");
  EXPECT_EQ(screen.TrimmedRow(3), "");
  EXPECT_EQ(screen.CursorColumn(), 2);
  EXPECT_EQ(screen.CursorRow(), 2);
}

TEST(VtScreenTest, FindsTextAndReadsSlices) {
  VtScreen screen(10, 3);
  screen.Feed("\x1b[2;4Hx\xe2\x86\x90y");
  EXPECT_EQ(screen.Find("x←y"), (std::pair<int, int>{4, 2}));
  EXPECT_FALSE(screen.Contains("xy"));
  EXPECT_EQ(screen.Text(5, 2, 2), "←y");
  EXPECT_EQ(screen.Text(9, 2, 5), "  ");
  EXPECT_EQ(screen.RowText(2), "   x←y    ");
  EXPECT_EQ(DecodeUtf8("a←"), U"a←");
}

TEST(VtScreenTest, FullResetClearsButKeepsTheBellCount) {
  VtScreen screen(4, 1);
  screen.Feed("\x07\x1b[31mab\x1b[?25l\x1b" "c");
  EXPECT_EQ(screen.TrimmedRow(1), "");
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(screen.CurrentStyle(), Style{});
  EXPECT_EQ(screen.BellCount(), 1);
}

}  // namespace
}  // namespace support
