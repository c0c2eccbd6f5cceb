// The real binary editing and showing names that hold UTF-8 characters and
// control bytes: each character takes its cell (a wide one two, a combining
// mark none), the field moves over and deletes whole characters with their
// marks, the cursor stands on the character, a wide character is never drawn
// in halves at the window's edge, and a control byte is its code page 437
// picture.
#include <signal.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "tests/e2e/tavix_fixture.h"

namespace e2etest {
namespace {

const std::string kThreeLines = "zeta\r\nalpha\r\nMike\r\n";
const std::string kThreeSorted = "alpha\r\nMike\r\nzeta\r\n\x1a";
const std::string kOutputPrompt = "Output file name : ";

const std::string kLeft(keys::kLeft);
const std::string kRight(keys::kRight);
const std::string kHome(keys::kHome);
const std::string kEnd(keys::kEnd);
const std::string kDel(keys::kDelete);
const std::string kBackspace(keys::kBackspace);
const std::string kCtrlY(keys::kCtrlY);

// A PromptArea row holds exactly the text, then blanks to the area's 44th
// terminal column (a wide character takes two).
testing::AssertionResult RowIs(const VtScreen& screen, int n, const std::string& utf8) {
  const std::string want = utf8 + std::string(kPromptWidth - support::DisplayColumns(utf8), ' ');
  const std::string got = screen.Text(kPromptColumn, PromptRow(n), kPromptWidth);
  if (got == want) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "PromptArea row " << n << " is \"" << got
                                     << "\", expected \"" << utf8 << "\"";
}

std::string Times(int n, const std::string& key) {
  std::string out;
  for (int i = 0; i < n; ++i) out += key;
  return out;
}

// The input file exists under `offered`, so the output field offers that
// name; the keys edit it there.
struct EditCase {
  const char* name;        // test label
  std::string offered;     // the input's name, offered as the output's
  std::string keys;        // typed in the output field, before Enter
  std::string row3;        // PromptArea row 3 after the keys, from its column 1
  std::string row4;        // PromptArea row 4 (the field's next row)
  int cursorColumn;        // screen cursor after the keys
  int cursorRow;
  std::string accepted;    // the output name that Enter takes
  friend void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }
};

class Utf8EditTest : public TavixTest, public testing::WithParamInterface<EditCase> {};

TEST_P(Utf8EditTest, EditsWholeCharactersAndDrawsThem) {
  const EditCase& c = GetParam();
  Write(c.offered, kThreeLines);
  Start({c.offered});
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(3)));
  Session().Send(c.keys);
  bool ok = Session().WaitForSettled([&](const VtScreen& s) {
    return s.CursorVisible() && s.CursorColumn() == c.cursorColumn &&
           s.CursorRow() == c.cursorRow && RowIs(s, 3, c.row3) && RowIs(s, 4, c.row4);
  });
  EXPECT_TRUE(ok) << "expected row 3 \"" << c.row3 << "\", row 4 \"" << c.row4
                  << "\", cursor at (" << c.cursorColumn << ", " << c.cursorRow << ")\n"
                  << Screen().Dump();
  ASSERT_TRUE(ok);
  Session().Send(keys::kEnter);
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  ExpectExit(0);
  EXPECT_EQ(Read(c.accepted), kThreeSorted) << "no file of the accepted name";
  const std::set<std::string> names{c.offered, c.accepted};
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>(names.begin(), names.end()));
}

const std::string kA24(24, 'a');
const std::string kCjk = "\xe6\x97\xa5";  // U+65E5, two columns wide

std::string Cjk(int n) { return Times(n, kCjk); }

INSTANTIATE_TEST_SUITE_P(
    Names, Utf8EditTest,
    testing::Values(
        // End and Left go over é as one character: Del takes it whole.
        EditCase{"TwoByteDeletedWholeByDel", "missing_\xc3\xa9.txt", kEnd + Times(5, kLeft) + kDel,
                 kOutputPrompt + "missing_.txt", "", kNameColumn + 8, PromptRow(3),
                 "missing_.txt"},
        // The cursor after six Lefts stands on '_', one column left of é.
        EditCase{"TwoByteCursorOnEachCharacter", "missing_\xc3\xa9.txt",
                 kEnd + Times(6, kLeft) + kRight, kOutputPrompt + "missing_\xc3\xa9.txt", "",
                 kNameColumn + 8, PromptRow(3), "missing_\xc3\xa9.txt"},
        EditCase{"TwoByteBackspaceBeforeIt", "missing_\xc3\xa9.txt",
                 kEnd + Times(5, kLeft) + kBackspace, kOutputPrompt + "missing\xc3\xa9.txt", "",
                 kNameColumn + 7, PromptRow(3), "missing\xc3\xa9.txt"},
        EditCase{"ThreeByteDeletedWholeByDel", "a\xe2\x82\xac" "b.txt", kHome + kRight + kDel,
                 kOutputPrompt + "ab.txt", "", kNameColumn + 1, PromptRow(3), "ab.txt"},
        EditCase{"FourByteWideDeletedByBackspace", "x\xf0\x9f\x98\x80y.txt",
                 kHome + kRight + kRight + kBackspace, kOutputPrompt + "xy.txt", "",
                 kNameColumn + 1, PromptRow(3), "xy.txt"},
        EditCase{"FourByteCursorAfterAWideCharacter", "x\xf0\x9f\x98\x80y.txt",
                 kHome + kRight + kRight, kOutputPrompt + "x\xf0\x9f\x98\x80y.txt", "",
                 kNameColumn + 3, PromptRow(3), "x\xf0\x9f\x98\x80y.txt"},
        EditCase{"FourByteCutByCtrlY", "a\xf0\x9d\x84\x9e" "b.txt", kHome + kRight + kCtrlY,
                 kOutputPrompt + "a", "", kNameColumn + 1, PromptRow(3), "a"},
        EditCase{"WideCjkBackspace", Cjk(3) + ".txt", kEnd + Times(4, kLeft) + kBackspace,
                 kOutputPrompt + Cjk(2) + ".txt", "", kNameColumn + 4, PromptRow(3),
                 Cjk(2) + ".txt"},
        EditCase{"InsertAfterACharacter", "\xc3\xa9\xc3\xa9.txt", kHome + kRight + "x",
                 kOutputPrompt + "\xc3\xa9x\xc3\xa9.txt", "", kNameColumn + 2, PromptRow(3),
                 "\xc3\xa9x\xc3\xa9.txt"},
        // 24 letters fill all but the row's last cell, where a wide
        // character does not fit: it starts the next row, the cell left blank.
        EditCase{"CharacterAtTheEdgeStartsTheNextRow", kA24 + Cjk(2) + ".txt",
                 kHome + kEnd + Times(6, kLeft), kOutputPrompt + kA24, Cjk(2) + ".txt",
                 kPromptColumn, PromptRow(4), kA24 + Cjk(2) + ".txt"},
        // One letter less and it fits the row again.
        EditCase{"CharacterPulledBackOntoTheRow", kA24 + Cjk(2) + ".txt",
                 kEnd + Times(6, kLeft) + kBackspace, kOutputPrompt + kA24.substr(1) + kCjk,
                 kCjk + ".txt", kNameColumn + 23, PromptRow(3),
                 kA24.substr(1) + Cjk(2) + ".txt"},
        // And one more letter pushes it back to the next row.
        EditCase{"CharacterPushedToTheNextRow", std::string(23, 'a') + Cjk(2) + ".txt",
                 kHome + "b" + kEnd + Times(6, kLeft) + "a" + kHome + kDel,
                 kOutputPrompt + kA24, Cjk(2) + ".txt", kNameColumn, PromptRow(3),
                 kA24 + Cjk(2) + ".txt"},
        // Two-byte characters take a cell each: 25 of them fill the field's
        // first row, and the 26th starts the next.
        EditCase{"TwoByteCharactersACellEach", Times(26, "\xc3\xa9"), kEnd,
                 kOutputPrompt + Times(25, "\xc3\xa9"), "\xc3\xa9", kPromptColumn + 1,
                 PromptRow(4), Times(26, "\xc3\xa9")},
        // 22 wide characters of three bytes: twelve on the field's first row
        // (24 of its 25 cells), ten on the next (20 of 44).
        EditCase{"WideCjkAcrossTheEdge", Cjk(22), kEnd + kBackspace + "x",
                 kOutputPrompt + Cjk(12), Cjk(9) + "x", kPromptColumn + 19, PromptRow(4),
                 Cjk(21) + "x"},
        EditCase{"WideCjkDeletedAtTheEdge", Cjk(22), kHome + Times(7, kRight) + kDel + kDel,
                 kOutputPrompt + Cjk(12), Cjk(8), kNameColumn + 14, PromptRow(3), Cjk(20)},
        // A combining mark joins the character before it: e and U+0301 are
        // one cell, which the cursor keys and Del treat as one character.
        EditCase{"CombiningMarkJoinsItsCharacter", "e\xcc\x81" "clair.txt",
                 kHome + kRight + kRight + kLeft + kLeft + kDel,
                 kOutputPrompt + "clair.txt", "", kNameColumn, PromptRow(3), "clair.txt"},
        EditCase{"CursorAfterACombinedCharacter", "e\xcc\x81" "clair.txt", kHome + kRight + "x",
                 kOutputPrompt + "e\xcc\x81" "xclair.txt", "", kNameColumn + 2, PromptRow(3),
                 "e\xcc\x81" "xclair.txt"},
        // A mark with no character before it is its own glyph, on a blank,
        // until a letter typed before it takes it.
        EditCase{"LoneMarkIsItsOwnGlyph", "\xcc\x81" "clair.txt", kEnd,
                 kOutputPrompt + " \xcc\x81" "clair.txt", "", kNameColumn + 10, PromptRow(3),
                 "\xcc\x81" "clair.txt"},
        EditCase{"LoneMarkJoinsALetterTypedBeforeIt", "\xcc\x81" "clair.txt", kHome + "a",
                 kOutputPrompt + "a\xcc\x81" "clair.txt", "", kNameColumn + 1, PromptRow(3),
                 "a\xcc\x81" "clair.txt"},
        // A control byte is its picture, edited as any other byte.
        EditCase{"TabShownAsItsGlyph", "x\ty.txt", kHome + kRight + kRight,
                 kOutputPrompt + "x\xe2\x97\x8by.txt", "", kNameColumn + 2, PromptRow(3),
                 "x\ty.txt"},
        EditCase{"TabDeleted", "x\ty.txt", kHome + kRight + kDel, kOutputPrompt + "xy.txt", "",
                 kNameColumn + 1, PromptRow(3), "xy.txt"}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// Names given on the command line, every cell of the PromptArea checked
// through the strict test terminal while the column is asked and when the
// run has ended, with the cursor, and the columns beside the area as cleared:
// each character takes its cells, so what follows a name stands where the
// name's characters end, and what overwrites a wrapped name's rest covers it
// cell for cell (a wide character half overwritten leaves a blank).
struct NameCellsCase {
  const char* name;                     // test label
  std::string input;                    // the file to sort, of kThreeLines
  std::string output;                   // the output name, in the directory "o"
  std::vector<std::string> atPrompt;    // PromptArea rows 1..5 at the column prompt
  std::vector<std::string> atEnd;       // PromptArea rows 1..13 once the run has ended
  friend void PrintTo(const NameCellsCase& c, std::ostream* os) { *os << c.name; }
};

class NameCellsTest : public TavixTest, public testing::WithParamInterface<NameCellsCase> {};

testing::AssertionResult AreaIs(const VtScreen& s, const std::vector<std::string>& rows) {
  for (size_t n = 1; n <= rows.size(); ++n) {
    testing::AssertionResult line = PromptLineIs(s, static_cast<int>(n), rows[n - 1]);
    if (!line) return line;
    const int row = PromptRow(static_cast<int>(n));
    if (s.Text(1, row, 22) != std::string(22, ' ') || s.Text(67, row, 14) != std::string(14, ' ') ||
        !SpanInAttribute(s, 1, row, 22, kClearedAttribute) ||
        !SpanInAttribute(s, 67, row, 14, kClearedAttribute)) {
      return testing::AssertionFailure() << "screen row " << row << " beside the area\n"
                                         << s.Dump();
    }
  }
  return testing::AssertionSuccess();
}

TEST_P(NameCellsTest, EachCharacterTakesItsCells) {
  const NameCellsCase& c = GetParam();
  ASSERT_EQ(mkdir(Path("o").c_str(), 0755), 0);
  Write(c.input, kThreeLines);
  SessionOptions options;
  options.rows = 26;  // the line end that leaves the screen scrolls nothing away
  Start({c.input, "o/" + c.output}, options);
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  EXPECT_TRUE(AreaIs(Screen(), c.atPrompt));
  Session().Send("1\r");
  ExpectExit(0);
  EXPECT_TRUE(AreaIs(Screen(), c.atEnd));
  EXPECT_EQ(Read("o/" + c.output), kThreeSorted);
}

const std::string kE30 = Times(30, "\xc3\xa9");  // 30 two-byte characters, a cell each

std::vector<std::string> EndRows(const std::string& input, const std::string& output,
                                 const std::string& writing) {
  return {"",
          "Text file to sort: " + input,
          "Output file name : " + output,
          "Starting sort with column: 1",
          "Sorting in asending order",
          "Please stand by...",
          "Reading the file: " + input,
          "Sorting the file: " + input,
          "Sort completed",
          "Writing the file: " + writing,
          "Sorted 3 lines",
          "",
          ""};
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameCellsTest,
    testing::Values(
        // "o/" and 30 é: 32 cells, the output prompt's row holds 25 of them,
        // and the column prompt covers the 7 that go on.
        NameCellsCase{"TwoByteCharacters", "names.txt", kE30,
                      {"", "Text file to sort: names.txt",
                       "Output file name : o/" + Times(23, "\xc3\xa9"),
                       "Starting sort with column:", ""},
                      EndRows("names.txt", "o/" + Times(23, "\xc3\xa9"),
                              "o/" + Times(24, "\xc3\xa9"))},
        NameCellsCase{"WideAndCombined", "\xc3\x89" "cole-\xe6\x9d\xb1\xe4\xba\xac-e\xcc\x81" "t\xc3\xa9.txt",
                      "x",
                      {"", "Text file to sort: \xc3\x89" "cole-\xe6\x9d\xb1\xe4\xba\xac-e\xcc\x81" "t\xc3\xa9.txt",
                       "Output file name : o/x", "Starting sort with column:", ""},
                      EndRows("\xc3\x89" "cole-\xe6\x9d\xb1\xe4\xba\xac-e\xcc\x81" "t\xc3\xa9.txt", "o/x",
                              "o/x")},
        // 24 letters after the 19-character prompt leave one cell: the wide
        // character starts the next row, which the next prompt covers; after
        // the 18-character prompts it fits the row's last two cells.
        NameCellsCase{"WideAtTheEdge", kA24 + Cjk(2) + ".txt", "x",
                      {"", "Text file to sort: " + kA24, "Output file name : o/x",
                       "Starting sort with column:", ""},
                      {"", "Text file to sort: " + kA24, "Output file name : o/x",
                       "Starting sort with column: 1", "Sorting in asending order",
                       "Please stand by...", "Reading the file: " + kA24 + kCjk,
                       "Sorting the file: " + kA24 + kCjk, "Sort completed",
                       "Writing the file: o/x", "Sorted 3 lines", "", ""}},
        // The rest of a wrapped name on the column prompt's row: the
        // prompt's last blank takes the left half of a wide character,
        // whose right half is blanked, and the letters after it stay.
        NameCellsCase{"PromptOverALeftHalf", "in.txt", std::string(23, 'a') + std::string(26, 'b') + kCjk + "zz",
                      {"", "Text file to sort: in.txt",
                       "Output file name : o/" + std::string(23, 'a'),
                       "Starting sort with column:  zz", ""},
                      {"", "Text file to sort: in.txt",
                       "Output file name : o/" + std::string(23, 'a'),
                       "Starting sort with column: 1zz", "Sorting in asending order",
                       "Please stand by...", "Reading the file: in.txt",
                       "Sorting the file: in.txt", "Sort completed",
                       "Writing the file: o/" + std::string(23, 'a') + "b",
                       "Sorted 3 lines" + std::string(11, 'b') + kCjk + "zz", "", ""}},
        // Bytes that are no character, a C1 control and a bidi control:
        // each byte its code page 437 glyph, nothing of it raw.
        NameCellsCase{"InvalidC1AndBidi", "a\xc3\xa9\xff\xe6\x97\xa5\xe6\x97" "b\xc2\x9b\xe2\x80\xae.txt", "x",
                      {"", "Text file to sort: a\u00e9\u00a0\u65e5\u00b5\u00f9b\u252c\u00a2\u0393\u00c7\u00ab.txt",
                       "Output file name : o/x", "Starting sort with column:", ""},
                      EndRows("a\u00e9\u00a0\u65e5\u00b5\u00f9b\u252c\u00a2\u0393\u00c7\u00ab.txt", "o/x", "o/x")}),
    [](const testing::TestParamInfo<NameCellsCase>& info) { return std::string(info.param.name); });

// Control bytes in a name from the command line are drawn as their pictures,
// never as cursor moves; the name wraps at the window's edge as any other.
TEST_F(TavixTest, ControlBytesInANameAreDrawnAsGlyphs) {
  Write("plain.txt", kThreeLines);
  const std::string name = "abcdefghij\rXY\bZ\nnext\ttab.txt";
  Start({"plain.txt", name});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  // CR, BS, LF and TAB as code page 437 draws them: ♪ ◘ ◙ ○; the rest of
  // the name went on at the next row, which the column prompt took.
  EXPECT_TRUE(PromptLineIs(Screen(), 3,
                           kOutputPrompt +
                               "abcdefghij\xe2\x99\xaaXY\xe2\x97\x98Z\xe2\x97\x99next"
                               "\xe2\x97\x8btab."));
  EXPECT_TRUE(PromptLineIs(Screen(), 2, "Text file to sort: plain.txt"));
  Session().Send(keys::kBreak);
  ExpectExit(255);
}

// A character at the window's edge is drawn at the next row's start again on
// every redraw: after a resize, after Ctrl-Z and fg, and by the fatal stop.
TEST_F(TavixTest, ACharacterAtTheEdgeStaysWholeOnRedraws) {
  const std::string name = kA24 + Cjk(2) + ".txt";
  Write(name, kThreeLines);
  SessionOptions options;
  options.jobControl = true;  // a process group that the terminal may stop
  Start({name}, options);
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(3)));
  // The input's name went on at the next row, which the output prompt took;
  // the offered output name goes on at the row below.
  auto drawnWhole = [&](const VtScreen& s) {
    return s.CursorVisible() && s.CursorColumn() == kNameColumn &&
           s.CursorRow() == PromptRow(3) && PromptLineIs(s, 2, "Text file to sort: " + kA24) &&
           PromptLineIs(s, 3, kOutputPrompt + kA24) && PromptLineIs(s, 4, Cjk(2) + ".txt");
  };
  ASSERT_TRUE(Session().WaitForSettled(drawnWhole)) << Screen().Dump();
  // Each redraw is watched on a screen wiped first, as a shell would leave it.
  Session().DrawOver("\x1b[2J");
  Session().Resize(100, 30);
  ASSERT_TRUE(Session().WaitForSettled(drawnWhole)) << Screen().Dump();
  Session().DrawOver("\x1b[2J");
  Session().Resize(80, 25);
  ASSERT_TRUE(Session().WaitForSettled(drawnWhole)) << Screen().Dump();
  Session().Send("\x1a");
  ASSERT_TRUE(Session().WaitForStop()) << Screen().Dump();
  Session().DrawOver("\x1b[0m\x1b[2J\x1b[1;1Hshell$ fg\r\n");
  Session().Signal(SIGCONT);
  ASSERT_TRUE(Session().WaitForSettled(drawnWhole)) << Screen().Dump();
  Session().Send(keys::kEscape);
  ASSERT_TRUE(AwaitFatal("User Terminated"));
  EXPECT_TRUE(PromptLineIs(Screen(), 2, "Text file to sort: " + kA24));
  EXPECT_TRUE(PromptLineIs(Screen(), 3, kOutputPrompt + kA24));
  EXPECT_TRUE(PromptLineIs(Screen(), 4, Cjk(2) + ".txt"));
  ExpectExit(1);
}

}  // namespace
}  // namespace e2etest
