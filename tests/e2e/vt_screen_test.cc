// The test terminal, on small byte strings: if it misreads what the program
// draws, or lets through what the program must not send, every end-to-end
// assertion built on it is worthless.
#include "tests/support/vt_screen.h"

#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace e2etest {
namespace {

using support::Cell;
using support::CharacterColumns;
using support::DecodeUtf8;
using support::DecodeUtf8At;
using support::DisplayColumns;
using support::PcAttribute;
using support::Printable;
using support::Style;
using support::VtScreen;
using support::kRightHalf;

// The failures that feeding the bytes reports, caught rather than counted
// against this test.
std::vector<std::string> FaultsOf(VtScreen& screen, std::string_view bytes) {
  // Declared outside the inner block because the reporter writes into it and the messages are read
  // after the reporter is gone.
  testing::TestPartResultArray results;
  {
    // The reporter intercepts only while it lives, and its destructor puts the previous one back.
    // The inner block therefore limits the capture to the feed, so assertions made afterwards
    // count against the running test again. Failures raised on another thread would not be caught.
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    screen.Feed(bytes);
  }
  // The texts are copied into strings because the result array they belong to ends with this
  // function.
  std::vector<std::string> messages;
  for (int i = 0; i < results.size(); ++i) {
    messages.emplace_back(results.GetTestPartResult(i).message());
  }
  return messages;
}

// One row of the decoder table: a screen size, the bytes fed to it and the whole state expected
// afterwards. A case can expect no failure or exactly one, so bytes that set off two separate
// failures need two cases.
struct GridCase {
  // Also becomes the generated test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;                // test label
  // A std::string rather than a C string, so that a case can carry a NUL byte by giving its
  // length, as the Nul case does.
  std::string bytes;               // fed in one piece
  int columns;                     // screen width
  int rows;                        // screen height
  // Needs exactly `rows` entries, with "" for a blank row; the test stops if the count differs.
  std::vector<std::string> text;   // every row, trailing blanks cut
  // Counted from 1. After a character in the last column it stays on that column instead of going
  // one past it: "abcd" on four columns leaves it at 4, not 5.
  int cursorColumn;                // expected cursor afterwards
  int cursorRow;                   // expected cursor afterwards
  std::string fault;               // part of the one failure it reports; empty for none
  // GoogleTest finds this by argument-dependent lookup and prints the label for the parameter,
  // instead of a dump of the struct's bytes.
  friend void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }
};

class GridTest : public testing::TestWithParam<GridCase> {};

// What the program sends is drawn; anything else is one failure, and none of
// its bytes reaches the grid.
TEST_P(GridTest, DrawsTheGrid) {
  const GridCase& c = GetParam();
  VtScreen screen(c.columns, c.rows);
  // Clean cases go through the capture too, so an unwanted failure appears as text in the
  // comparison below.
  std::vector<std::string> faults = FaultsOf(screen, c.bytes);
  if (c.fault.empty()) {
    EXPECT_EQ(faults, std::vector<std::string>{});
  } else {
    // Must be an ASSERT, since the next line reads faults[0]. The message tests for an empty list
    // first because back() on an empty vector is undefined.
    ASSERT_EQ(faults.size(), 1u) << (faults.empty() ? "no failure" : faults.back());
    EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
  }
  // Stops here on a badly written case, before the loop indexes past the end of `text`.
  ASSERT_EQ(static_cast<int>(c.text.size()), c.rows);
  // Screen rows count from 1 and the vector from 0, hence row - 1 in the lookup.
  for (int row = 1; row <= c.rows; ++row) {
    EXPECT_EQ(screen.TrimmedRow(row), c.text[row - 1]) << "row " << row << "\n" << screen.Dump();
  }
  EXPECT_EQ(screen.CursorColumn(), c.cursorColumn) << screen.Dump();
  EXPECT_EQ(screen.CursorRow(), c.cursorRow) << screen.Dump();
  // Catches a decoder still waiting for the rest of a sequence or character after the case's last
  // byte, which the grid alone would not show.
  EXPECT_TRUE(screen.Idle());
}

// This and the next constant are fragments searched for in the failure message, so they must
// follow the wording VtScreen uses.
constexpr const char* kUnknown = "a sequence the program does not send";
constexpr const char* kControl = "a raw control byte";

// A hex escape in a literal takes in every hex digit that follows, so "\x07" "b" is split to keep
// the b a separate character. In the failing cases the text after the rejected bytes shows where
// decoding resumes. SequenceCutByAControl, for example, draws "ab", drops the unfinished sequence
// with one failure, still obeys the CR and draws x over the a, which gives "xb" with the cursor at
// column 2.
INSTANTIATE_TEST_SUITE_P(
    Decoder, GridTest,
    testing::Values(
        GridCase{"PlainText", "abc", 6, 2, {"abc", ""}, 4, 1, ""},
        GridCase{"CarriageReturnLineFeed", "ab\r\ncd", 6, 2, {"ab", "cd"}, 3, 2, ""},
        GridCase{"LineFeedKeepsTheColumn", "ab\ncd", 6, 2, {"ab", "  cd"}, 5, 2, ""},
        GridCase{"CursorPosition", "\x1b[2;3Hx\x1b[1;1Hy", 6, 2, {"y", "  x"}, 2, 1, ""},
        GridCase{"CursorToTheLastCell", "\x1b[2;6Hz", 6, 2, {"", "     z"}, 6, 2, ""},
        // The last column keeps the cursor; a move or a CR goes on from there.
        GridCase{"LastColumnKeepsTheCursor", "abcd", 4, 2, {"abcd", ""}, 4, 1, ""},
        GridCase{"CarriageReturnAfterAFullRow", "abcd\rX", 4, 2, {"Xbcd", ""}, 2, 1, ""},
        GridCase{"BottomRightDoesNotScroll", "\x1b[2;1Habcd", 4, 2, {"", "abcd"}, 4, 2, ""},
        GridCase{"LineFeedAtTheBottomScrolls", "a\r\nb\r\nc", 4, 2, {"b", "c"}, 2, 2, ""},
        GridCase{"ClearKeepsTheCursor", "abc\r\ndef\x1b[2J", 4, 2, {"", ""}, 4, 2, ""},
        GridCase{"CursorHiddenAndShown", "\x1b[?25la\x1b[?25h", 4, 1, {"a"}, 2, 1, ""},
        GridCase{"Colours", "\x1b[0;97;46ma\x1b[0;31;40;5mb\x1b[0mc", 4, 1, {"abc"}, 4, 1, ""},
        GridCase{"BellDrawsNothing", "a\x07" "b", 4, 1, {"ab"}, 3, 1, ""},
        // UTF-8: code page 437 glyphs as 2- and 3-byte characters, wide ones.
        GridCase{"Utf8Glyphs", "\xe2\x96\x88\xc3\xa9\xe2\x86\x90", 6, 1, {"█é←"}, 4, 1, ""},
        GridCase{"WideCharacters", "\xe6\x97\xa5\xe6\x9c\xacx", 6, 1, {"日本x"}, 6, 1, ""},
        GridCase{"WideCharacterInTheLastTwoColumns", "\x1b[1;3H\xe6\x97\xa5", 4, 1, {"  日"}, 4, 1,
                 ""},
        GridCase{"HalfAWideCharacterOverwritten", "\xe6\x97\xa5\x1b[1;2Hx", 4, 1, {" x"}, 3, 1, ""},
        // Sequences the program does not send.
        GridCase{"EraseLine", "abc\x1b[1;2H\x1b[K", 6, 1, {"abc"}, 2, 1, kUnknown},
        GridCase{"EraseBelow", "abc\x1b[J", 6, 1, {"abc"}, 4, 1, kUnknown},
        GridCase{"CursorHomeWithoutNumbers", "ab\x1b[Hx", 6, 1, {"abx"}, 4, 1, kUnknown},
        GridCase{"CursorPositionOtherFinal", "\x1b[1;2fx", 6, 1, {"x"}, 2, 1, kUnknown},
        GridCase{"CursorPositionLeadingZero", "\x1b[01;2Hx", 6, 1, {"x"}, 2, 1, kUnknown},
        GridCase{"RelativeMove", "\x1b[2Cx", 6, 1, {"x"}, 2, 1, kUnknown},
        GridCase{"CursorOffTheScreen", "\x1b[3;1Hx", 6, 2, {"x", ""}, 2, 1,
                 "a cursor move off the screen"},
        GridCase{"CursorToRowZero", "\x1b[0;1Hx", 6, 2, {"x", ""}, 2, 1,
                 "a cursor move off the screen"},
        GridCase{"AlternateScreen", "\x1b[?1049hx", 6, 1, {"x"}, 2, 1, kUnknown},
        GridCase{"MouseModes", "\x1b[?1000;1006hx", 6, 1, {"x"}, 2, 1, kUnknown},
        GridCase{"CursorShownAmongOtherModes", "\x1b[?12;25hx", 6, 1, {"x"}, 2, 1, kUnknown},
        GridCase{"StatusQuery", "\x1b[6nx", 6, 1, {"x"}, 2, 1, kUnknown},
        GridCase{"ScrollMargins", "\x1b[1;2rx", 6, 2, {"x", ""}, 2, 1, kUnknown},
        GridCase{"Bold", "\x1b[1mx", 6, 1, {"x"}, 2, 1, kUnknown},
        GridCase{"EmptyReset", "\x1b[mx", 6, 1, {"x"}, 2, 1, kUnknown},
        GridCase{"ColourWithoutReset", "\x1b[31;40mx", 6, 1, {"x"}, 2, 1, kUnknown},
        GridCase{"ForegroundAlone", "\x1b[0;31mx", 6, 1, {"x"}, 2, 1, kUnknown},
        GridCase{"BrightBackground", "\x1b[0;37;100mx", 6, 1, {"x"}, 2, 1, kUnknown},
        GridCase{"Palette256", "\x1b[0;38;5;3mx", 6, 1, {"x"}, 2, 1, kUnknown},
        GridCase{"BoldAfterTheColours", "\x1b[0;37;40;1mx", 6, 1, {"x"}, 2, 1, kUnknown},
        GridCase{"IntermediateByte", "\x1b[1 qx", 6, 1, {"x"}, 2, 1, kUnknown},
        GridCase{"OscToBell", "\x1b]0;title\x07x", 6, 1, {"x"}, 2, 1, "a string sequence"},
        GridCase{"DcsToStringTerminator", "\x1bPq#0;1\x1b\\x", 6, 1, {"x"}, 2, 1,
                 "a string sequence"},
        GridCase{"CharsetDesignation", "\x1b(Bx", 6, 1, {"x"}, 2, 1, "an escape sequence"},
        GridCase{"SaveCursor", "\x1b" "7x", 6, 1, {"x"}, 2, 1, "an escape sequence"},
        GridCase{"FullReset", "ab\x1b" "cx", 6, 1, {"abx"}, 4, 1, "an escape sequence"},
        GridCase{"SequenceCutByAControl", "ab\x1b[1\rx", 6, 1, {"xb"}, 2, 1, "cut short"},
        // Control bytes other than CR, LF, BEL and ESC.
        GridCase{"Backspace", "abc\bX", 6, 1, {"abcX"}, 5, 1, kControl},
        GridCase{"Tab", "a\tb", 12, 1, {"ab"}, 3, 1, kControl},
        GridCase{"Nul", std::string("a\0b", 3), 6, 1, {"ab"}, 3, 1, kControl},
        GridCase{"Delete", "a\x7f" "b", 6, 1, {"ab"}, 3, 1, kControl},
        GridCase{"VerticalTab", "a\x0b" "b", 6, 2, {"ab", ""}, 3, 1, kControl},
        GridCase{"ShiftOut", "a\x0e" "b", 6, 1, {"ab"}, 3, 1, kControl},
        // UTF-8 that spells no printable character.
        GridCase{"NoLeadByte", "a\xff" "b", 6, 1, {"ab"}, 3, 1, "starts no UTF-8 character"},
        GridCase{"LoneContinuation", "a\x80" "b", 6, 1, {"ab"}, 3, 1, "starts no UTF-8 character"},
        GridCase{"CutShort", "\xe2\x96" "b", 6, 1, {"b"}, 2, 1, "cut short"},
        GridCase{"CutByAnEscape", "\xe2\x1b[1;2HX", 6, 1, {" X"}, 3, 1, "cut short"},
        GridCase{"Overlong", "a\xe0\x80\xaf" "b", 6, 1, {"ab"}, 3, 1, "an overlong form"},
        GridCase{"Surrogate", "a\xed\xa0\x80" "b", 6, 1, {"ab"}, 3, 1, "an overlong form"},
        GridCase{"AboveTheLastCode", "a\xf4\x90\x80\x80" "b", 6, 1, {"ab"}, 3, 1,
                 "an overlong form"},
        GridCase{"C1Control", "a\xc2\x9b" "b", 6, 1, {"ab"}, 3, 1, "no terminal column"},
        GridCase{"ZeroWidthJoiner", "a\xe2\x80\x8d" "b", 6, 1, {"ab"}, 3, 1, "no terminal column"},
        GridCase{"BidiControl", "a\xe2\x80\xae" "b", 6, 1, {"ab"}, 3, 1, "no terminal column"},
        GridCase{"VariationSelector", "a\xef\xb8\x8f" "b", 6, 1, {"ab"}, 3, 1,
                 "no terminal column"},
        // Combining marks, as terminals join them: to the character printed
        // just before, in no column of their own, two at most.
        GridCase{"CombiningMark", "e\xcc\x81" "b", 6, 1, {"e\u0301b"}, 3, 1, ""},
        GridCase{"TwoMarks", "e\xcc\x81\xcc\xa3" "b", 6, 1, {"e\u0301\u0323b"}, 3, 1, ""},
        GridCase{"MarkOnAWideCharacter", "\xe6\x97\xa5\xcc\x81x", 6, 1, {"日\u0301x"}, 4, 1, ""},
        GridCase{"MarkInTheLastColumn", "abc\xcc\x81", 3, 2, {"abc\u0301", ""}, 3, 1, ""},
        GridCase{"MarkGoesWithItsCell", "e\xcc\x81\x1b[1;1Hx", 6, 1, {"x"}, 2, 1, ""},
        GridCase{"MarkWithNothingBefore", "\xcc\x81" "b", 6, 1, {"b"}, 2, 1,
                 "follows no character"},
        GridCase{"MarkAfterACursorMove", "ab\x1b[1;2H\xcc\x81", 6, 1, {"ab"}, 2, 1,
                 "follows no character"},
        GridCase{"ThirdMark", "e\xcc\x81\xcc\x82\xcc\x83", 6, 1, {"e\u0301\u0302"}, 2, 1,
                 "past the ones a terminal keeps"},
        // Text past the right edge wraps, but never scrolls the screen.
        GridCase{"WrapsOntoTheNextRow", "abcdef", 4, 2, {"abcd", "ef"}, 3, 2, ""},
        GridCase{"WideCharacterWraps", "abcd\xe6\x97\xa5", 4, 2, {"abcd", "日"}, 3, 2, ""},
        GridCase{"PastTheLastCell", "top\x1b[2;1Habcde", 4, 2, {"top", "abcd"}, 4, 2,
                 "which scrolls the screen"},
        GridCase{"WideCharacterAcrossTheEdge", "abc\xe6\x97\xa5", 4, 1, {"abc"}, 4, 1,
                 "a wide character across the right edge"}),
    [](const testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

// Compares a screen fed in two pieces with one fed at once. The feeds are not captured, so a fault
// at any split fails the test directly.
TEST(VtScreenTest, SequencesAndCharactersSplitAcrossFeeds) {
  // Every split point of a sequence-rich string gives the same grid as one
  // feed, and no failure.
  std::string bytes = "\x1b[2;3H\xe2\x96\x88\x1b[0;97;46mx\xe6\x97\xa5\x1b[?25ly\x07";
  VtScreen whole(8, 3);
  whole.Feed(bytes);
  // Runs from 1 to size - 1, so neither piece is empty and each boundary inside an escape sequence
  // or a multi-byte character is tried.
  for (size_t split = 1; split < bytes.size(); ++split) {
    VtScreen parts(8, 3);
    parts.Feed(bytes.substr(0, split));
    parts.Feed(bytes.substr(split));
    for (int row = 1; row <= 3; ++row) {
      EXPECT_EQ(parts.RowText(row), whole.RowText(row)) << "split at " << split;
    }
    // Column 4 of row 2 holds the x, the first character drawn after the colour sequence: the move
    // goes to column 3 and the block glyph fills that one.
    EXPECT_EQ(parts.At(4, 2).style, whole.At(4, 2).style) << "split at " << split;
    EXPECT_EQ(parts.CursorVisible(), whole.CursorVisible()) << "split at " << split;
    EXPECT_EQ(parts.BellCount(), whole.BellCount()) << "split at " << split;
  }
  // Checks the reference screen against literals, because two screens that were wrong in the same
  // way would pass the loop above.
  EXPECT_EQ(whole.TrimmedRow(2), "  █x日y");
  // The wide character starts at column 5, so column 6 holds the marker for its second half and
  // the y lands in column 7.
  EXPECT_EQ(whole.At(6, 2).code, kRightHalf);
  EXPECT_FALSE(whole.CursorVisible());
  EXPECT_EQ(whole.BellCount(), 1);
}

TEST(VtScreenTest, IdleOnlyBetweenUnits) {
  VtScreen screen(4, 1);
  screen.Feed("\x1b[");
  EXPECT_FALSE(screen.Idle());
  // The first two bytes finish the open sequence and the third starts a three-byte character, so
  // the screen goes from one unfinished unit straight into another.
  screen.Feed("0m\xe2");
  EXPECT_FALSE(screen.Idle());
  screen.Feed("\x96\x88");
  EXPECT_TRUE(screen.Idle());
}

TEST(VtScreenTest, FailuresReportedInFullUpToAFew) {
  VtScreen screen(4, 1);
  // Twenty backspaces are twenty separate faults, yet only five messages come out, the fifth of
  // which says that the rest are withheld.
  std::vector<std::string> faults = FaultsOf(screen, std::string(20, '\b'));
  // An ASSERT because faults[0] and faults[4] are read next.
  ASSERT_EQ(faults.size(), 5u);
  // Byte positions in the message count from 0 over what was fed.
  EXPECT_NE(faults[0].find("\"\\x08\", ending at byte 0"), std::string::npos) << faults[0];
  EXPECT_NE(faults[4].find("further faults are not reported"), std::string::npos) << faults[4];
}

// One colour sequence with the result in two numberings: the terminal's own in `style`, the PC's
// in `pcAttribute`.
struct ColourCase {
  const char* name;                    // test label
  std::string sgr;                     // sequences fed before the character
  // In order: foreground 0 to 15, background, blink. Codes 90 to 97 give the bright foregrounds,
  // so 94 becomes 8 + 4 = 12.
  Style style;                         // expected style of the character drawn
  // The PC numbering swaps the red and blue bits, puts the background in the high nibble and blink
  // in the top bit. For Style{12, 1, true}, foreground 12 becomes 9, background 1 becomes 4, and
  // 0x80 + 0x40 + 0x09 gives 0xC9. The default style has no attribute, which keeps it distinct
  // from grey on black, 0x07.
  std::optional<uint8_t> pcAttribute;  // its PC attribute, if it has one
  friend void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }
};

class ColourTest : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourTest, DrawsInTheStyle) {
  const ColourCase& c = GetParam();
  VtScreen screen(4, 1);
  // Fed without capture, so a sequence the screen refuses fails the test by itself.
  screen.Feed(c.sgr + "x");
  const Cell& cell = screen.At(1, 1);
  EXPECT_EQ(cell.code, U'x');
  EXPECT_EQ(cell.style, c.style);
  EXPECT_EQ(PcAttribute(cell.style), c.pcAttribute);
}

// Each colour sequence here begins with 0, which is why a later one replaces the earlier colours
// entirely and why blink ends when the next sequence leaves out the 5.
INSTANTIATE_TEST_SUITE_P(
    Decoder, ColourTest,
    testing::Values(
        ColourCase{"Default", "", Style{}, std::nullopt},
        ColourCase{"BrownOnCyan", "\x1b[0;33;46m", Style{3, 6, false}, 0x36},
        ColourCase{"BrightWhiteOnCyan", "\x1b[0;97;46m", Style{15, 6, false}, 0x3F},
        ColourCase{"GreyOnBlack", "\x1b[0;97;46m\x1b[0;37;40m", Style{7, 0, false}, 0x07},
        ColourCase{"BlinkingBrightBlueOnRed", "\x1b[0;94;41;5m", Style{12, 1, true}, 0xC9},
        ColourCase{"BlinkOffWithTheNextColours", "\x1b[0;31;44;5m\x1b[0;31;44m",
                   Style{1, 4, false}, 0x14},
        ColourCase{"Reset", "\x1b[0;31;44m\x1b[0m", Style{}, std::nullopt}),
    [](const testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

TEST(VtScreenTest, ClearAndScrollTakeTheCurrentBackground) {
  VtScreen screen(4, 2);
  // Blink is switched on before the clear to show that blank cells take the colours but not the
  // blink: the style expected below has false.
  screen.Feed("\x1b[0;33;46;5m\x1b[2J");
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(screen.At(4, 2).style, (Style{3, 6, false}));
  EXPECT_EQ(screen.At(4, 2).code, U' ');
  // The colours change before the line feed, so the row scrolled in can be told from the one moved
  // up. The cursor has to be on row 2, the bottom row, for the line feed to scroll.
  screen.Feed("\x1b[0;37;40m\x1b[2;1H\n");
  EXPECT_EQ(screen.At(1, 1).style.bg, 6);  // the old row 2 moved up
  EXPECT_EQ(screen.At(1, 2).style.bg, 0);  // the new row
}

TEST(VtScreenTest, ResizeKeepsTheTopLeft) {
  VtScreen screen(4, 2);
  screen.Feed("abcd\r\nefgh");
  // Narrower and taller at once: columns 3 and 4 are cut off and a blank third row is added.
  screen.Resize(2, 3);
  EXPECT_EQ(screen.TrimmedRow(1), "ab");
  EXPECT_EQ(screen.TrimmedRow(2), "ef");
  EXPECT_EQ(screen.TrimmedRow(3), "");
  // The cursor stood at column 4, which no longer exists, and is pulled back to the new last
  // column.
  EXPECT_EQ(screen.CursorColumn(), 2);
  EXPECT_EQ(screen.CursorRow(), 2);
  // Row 3 did not exist before the resize, so a move checked against the old height would be
  // reported as off the screen.
  screen.Feed("\x1b[3;2Hz");  // the new size bounds the moves
  EXPECT_EQ(screen.TrimmedRow(3), " z");
}

TEST(VtScreenTest, FindsTextAndReadsSlices) {
  VtScreen screen(10, 3);
  // Row 2 then holds the wide character in columns 2 and 3, x in 4, the arrow in 5 and y in 6. The
  // expectations below are in these columns, not in bytes or characters.
  screen.Feed("\x1b[2;2H\xe6\x97\xa5x\xe2\x86\x90y");
  // The result is column, then row. The x is the second character drawn but sits in column 4,
  // because the wide one before it takes two.
  EXPECT_EQ(screen.Find("x←y"), (std::pair<int, int>{4, 2}));
  EXPECT_EQ(screen.Find("日x"), (std::pair<int, int>{2, 2}));
  // The arrow stands between x and y, so a match must be contiguous.
  EXPECT_FALSE(screen.Contains("xy"));
  EXPECT_EQ(screen.Text(5, 2, 2), "←y");
  // Asks for five columns from column 9 of a ten-column screen and gets the two that exist.
  EXPECT_EQ(screen.Text(9, 2, 5), "  ");
  // Unlike TrimmedRow, this keeps the trailing blanks: six columns are used up to the y and four
  // spaces fill the row.
  EXPECT_EQ(screen.RowText(2), " 日x←y    ");
  // Two columns for the wide character and one each for the x and the arrow.
  EXPECT_EQ(DisplayColumns("日x←"), 4);
}

// The rejected inputs cover overlong forms, a surrogate, a code above U+10FFFF, a character cut
// off by the end of the string, one broken by a plain letter, a stray continuation byte and a
// five-byte form.
TEST(Utf8Test, DecodesCharactersAndMarksWhatSpellsNone) {
  struct Case {
    std::string bytes;
    int32_t code;  // of the character at the start, -1 none
    // Zero for rejected input, so a caller that advances by this value alone would not move past a
    // bad byte.
    int length;    // its bytes, 0 none
  } cases[] = {
      {"a", 'a', 1},           {"\xc3\xa9", 0xE9, 2},   {"\xe6\x97\xa5", 0x65E5, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4}, {"\xc0\xaf", -1, 0}, {"\xe0\x80\xaf", -1, 0},
      {"\xed\xa0\x80", -1, 0}, {"\xf4\x90\x80\x80", -1, 0}, {"\xe6\x97", -1, 0},
      {"\xe6x\xa5", -1, 0},    {"\x80", -1, 0},         {"\xf8\x88\x80\x80\x80", -1, 0},
  };
  for (const Case& c : cases) {
    // A value no case expects, so the check below fails if the function leaves the length unset;
    // starting from 0 would hide that for the rejected inputs.
    int length = -7;
    EXPECT_EQ(DecodeUtf8At(c.bytes, 0, length), c.code) << Printable(c.bytes);
    EXPECT_EQ(length, c.length) << Printable(c.bytes);
  }
  // The bad byte becomes one replacement character and decoding picks up again at the byte after
  // it.
  EXPECT_EQ(DecodeUtf8("a\xff\xe2\x86\x90"), U"a\uFFFD←");
  EXPECT_EQ(CharacterColumns(U'a'), 1);
  EXPECT_EQ(CharacterColumns(0x65E5), 2);
  // A combining mark has width 0, as do the control codes checked below, so width alone cannot
  // tell a mark that joins the previous character from a code that must be refused.
  EXPECT_EQ(CharacterColumns(0x301), 0);
  EXPECT_EQ(CharacterColumns(0x9B), 0);
  EXPECT_EQ(CharacterColumns(0x07), 0);
}

TEST(PrintableTest, EscapesControls) {
  // ESC, CR and LF get short names and BEL a two-digit hex form, while the printable rest of the
  // sequence passes unchanged. The doubled backslashes in the expected text each stand for one
  // real backslash.
  EXPECT_EQ(Printable("a\x1b[1m\r\n\x07"), "a\\e[1m\\r\\n\\x07");
}

}  // namespace
}  // namespace e2etest
