// The typed number: the word rule and the number rule as tables, then the
// typing keys of ReadConsoleNumber driven by scripted keys.
#include <gtest/gtest.h>

#include <string>

#include "platform/process/io_error.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_number.h"
#include "platform/terminal/console_testing.h"
#include "tests/support/test_base.h"

namespace platformtest {
namespace {

namespace pt = platform::testing;
using platform::CursorColumn;
using platform::CursorRow;
using platform::NumberWord;
using platform::ParseConsoleNumber;
using platform::PlaceCursor;
using platform::ReadConsoleNumber;
using platform::SetWindow;
using platform::TakeIoError;

// Decimal digits may have one sign and reach 2147483647 either way, so -2147483648 is refused. A $
// word takes no sign and is read as a 32-bit pattern, so $80000000 gives that same lowest value
// and $FFFFFFFF gives -1.
TEST(ParseConsoleNumberTest, Table) {
  struct Case {
    const char* word;
    bool valid;
    int32_t value;
  } cases[] = {
      {"0", true, 0},
      {"12", true, 12},
      {"+12", true, 12},
      {"-12", true, -12},
      {"007", true, 7},
      {"32767", true, 32767},
      {"32768", true, 32768},
      {"-32769", true, -32769},
      {"65536", true, 65536},
      {"2147483647", true, 2147483647},
      {"-2147483647", true, -2147483647},
      {"+2147483647", true, 2147483647},
      {"2147483648", false, 0},
      {"-2147483648", false, 0},
      {"99999999999999999999", false, 0},
      {"00000000000000000000000000000012", true, 12},
      {"$0", true, 0},
      {"$1f", true, 31},
      {"$FFFF", true, 65535},
      {"$7FFFFFFF", true, 2147483647},
      {"$80000000", true, -2147483647 - 1},
      {"$FFFFFFFF", true, -1},
      {"$0000000A", true, 10},
      {"$123456789", false, 0},
      {"$", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"", false, 0},
      {"-$1", false, 0},
      {"+$1", false, 0},
      {"$G", false, 0},
      {"$1g", false, 0},
      {"12a", false, 0},
      {"a12", false, 0},
      {"1.5", false, 0},
      {"--1", false, 0},
      {"+-1", false, 0},
      {"1-", false, 0},
      {"\xb1" "1", false, 0},
  };
  for (const Case& c : cases) {
    // 4242 stands for no case's result. A refused word must leave the caller's variable as it was,
    // so the check below expects it back.
    int32_t value = 4242;
    EXPECT_EQ(ParseConsoleNumber(c.word, value), c.valid) << '"' << c.word << '"';
    EXPECT_EQ(value, c.valid ? c.value : 4242) << '"' << c.word << '"';
  }
}

// Codes up to 32 are skipped in front and end the word, so the 9 after \x1f is lost. Bytes from
// 128 up count as above blank, which a signed char comparison would get wrong. Skipped blanks do
// not use up the 32 places.
TEST(ParseConsoleNumberTest, WordIsTheFirstRunAboveBlankCutTo32) {
  struct Case {
    std::string line;
    std::string word;
  } cases[] = {
      {"12", "12"},
      {"   12 34", "12"},
      {"\t\x01 -5\x1f" "9", "-5"},
      {"", ""},
      {"    ", ""},
      {std::string(40, '7'), std::string(32, '7')},
      {" " + std::string(32, '0') + "5", std::string(32, '0')},
      {"\xff\x80 x", "\xff\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberWord(c.line), c.word) << '"' << c.line << '"';
}

// ---- ReadConsoleNumber: typing -------------------------------------------------

class ReadConsoleNumberTest : public support::FreshTest<> {
 protected:
  // Window column 28 and row 4 are screen column 50 and row 16, which is where Field() starts
  // reading. The tables below call SetUp again for each case, so every read starts at this same
  // place.
  void SetUp() override {
    support::FreshTest<>::SetUp();
    SetWindow(23, 13, 66, 25);
    PlaceCursor(28, 4);  // where the column prompt reads its number
  }
  // The 16 screen cells from the field's start on its row.
  static std::string Field(int row = 16) { return pt::ScreenRow(row).substr(49, 16); }
};

// The keys go through line editing, the word rule and the number rule in turn. In the 33-character
// case 17 characters fit up to the window's edge and the rest wrap, so the line end leaves row 6.
// The final 9 is past the 32 looked at, so the value is 0.
TEST_F(ReadConsoleNumberTest, TypedLinesGiveTheirNumber) {
  struct Case {
    const char* name;
    std::string keys;
    int32_t value;
    std::string shown;  // the field after the read
    int endRow = 5;     // the cursor's row after the line end (6: the typing wrapped)
  } cases[] = {
      {"digits", "12\r", 12, "12"},
      {"blank then digits", " 12\r", 12, " 12"},
      {"rest of the line dropped", "12 34\r", 12, "12 34"},
      {"backspace", "1x\b2\r", 12, "12"},
      {"backspace blanks what it removes", "123\b\b\r", 1, "1"},
      {"terminal backspace 127", "1x\x7f" "2\r", 12, "12"},
      {"ctrl-s removes the last", "1x\x13" "2\r", 12, "12"},
      {"backspace on nothing", "\b\b7\r", 7, "7"},
      {"esc removes the line", "999\x1b" "34\r", 34, "34"},
      {"ctrl-a removes the line", "999\x01" "35\r", 35, "35"},
      {"hex", "$ff\r", 255, "$ff"},
      {"extended keys do nothing", "\x1b[D\x1b[3~4\x1bOP" "2\r", 42, "42"},
      {"other controls do nothing", "\x02" "5\x07\t\r", 5, "5"},
      {"only 32 characters looked at", std::string(32, '0') + "9\r", 0, std::string(16, '0'), 6},
      {"lf ends the line too", "8\n", 8, "8"},
  };
  for (const Case& c : cases) {
    SetUp();
    pt::ScriptKeys(c.keys);
    EXPECT_EQ(ReadConsoleNumber(), c.value) << c.name;
    EXPECT_EQ(TakeIoError(), 0) << c.name;
    // The padding makes the check cover cells that editing must blank. After "123" and two
    // backspaces the field has to be "1" and 15 blanks.
    std::string shown = c.shown + std::string(16 - c.shown.size(), ' ');
    EXPECT_EQ(Field(), shown) << c.name;
    EXPECT_EQ(CursorColumn(), 1) << c.name << ": Enter echoes a line end";
    EXPECT_EQ(CursorRow(), c.endRow) << c.name;
  }
}

// The 0 returned is also a valid number, so only the recorded 106 tells a failure from a typed 0.
// In "+ 5" the word ends at the blank, which leaves a lone + and no digits.
TEST_F(ReadConsoleNumberTest, NoValidNumberRecords106AndGivesZero) {
  const char* lines[] = {"abc\r", "12x\r", "-\r", "$\r", "2147483648\r", "$123456789\r", "+ 5\r"};
  for (const char* keys : lines) {
    SetUp();
    pt::ScriptKeys(keys);
    EXPECT_EQ(ReadConsoleNumber(), 0) << keys;
    EXPECT_EQ(TakeIoError(), 106) << keys;
  }
}

// A line of blanks counts as empty too. The first Enter moves to window row 5, the one after the
// three blanks to row 6 where the 7 is typed, and the last to row 7. Neither skipped line records
// an error or returns.
TEST_F(ReadConsoleNumberTest, EmptyLinesAreSkippedAndTypingGoesOnInTheNext) {
  pt::ScriptKeys("\r   \r7\r");
  EXPECT_EQ(ReadConsoleNumber(), 7);
  EXPECT_EQ(Field(16), std::string(16, ' '));
  EXPECT_EQ(pt::ScreenRow(17).substr(22, 4), "    ") << "the second line starts at column 1";
  EXPECT_EQ(pt::ScreenRow(18).substr(22, 2), "7 ");
  EXPECT_EQ(CursorRow(), 7);
}

TEST_F(ReadConsoleNumberTest, RecallTakesThePreviousLineAtThisPlace) {
  // One script feeds all five reads, and each line entered becomes the previous line for the next.
  // After 1234, Ctrl-D twice enters 12; then 9 and Ctrl-F take the 2 of that 12 and enter 92.
  pt::ScriptKeys("1234\r\x04\x04\r9\x06\r\x06\r5\x04\x04\x04\r");
  EXPECT_EQ(ReadConsoleNumber(), 1234);
  EXPECT_EQ(ReadConsoleNumber(), 12) << "two characters recalled one by one";
  EXPECT_EQ(ReadConsoleNumber(), 92) << "Ctrl-F after one typed character: the rest from place 2";
  EXPECT_EQ(ReadConsoleNumber(), 92) << "Ctrl-F on an empty line: the whole previous line";
  EXPECT_EQ(ReadConsoleNumber(), 52) << "Ctrl-D past the end of the previous line does nothing";
}

TEST_F(ReadConsoleNumberTest, RecallFillsTheRestAfterTypedCharacters) {
  // Recall goes by place in the line: the typed + covers place 1, so Ctrl-F adds 4567 from place 2
  // on. The second read starts at column 1 of the next row, where the first Enter left the cursor.
  pt::ScriptKeys("-4567\r+\x06\r");
  EXPECT_EQ(ReadConsoleNumber(), -4567);
  EXPECT_EQ(ReadConsoleNumber(), 4567) << "+ over the - and the rest recalled";
  EXPECT_EQ(pt::ScreenRow(17).substr(22, 6), "+4567 ");
}

TEST_F(ReadConsoleNumberTest, LineKeepsAt126Characters) {
  // 125 blanks and a 7 fill the line; the 8 after them is not kept.
  pt::ScriptKeys(std::string(125, ' ') + "78\r");
  EXPECT_EQ(ReadConsoleNumber(), 7);
}

TEST_F(ReadConsoleNumberTest, KeysRunningOutActAsTheBreakKey) {
  pt::ScriptKeys("12");
  // The break ends the process, so the read runs in a child. _exit(0) is reached only if the read
  // returns, and then the exit code fails the test. The pattern is matched against the child's
  // standard error, with the caret escaped to stand for itself.
  EXPECT_EXIT(
      {
        support::EndIfStillWaiting();
        ReadConsoleNumber();
        _exit(0);
      },
      ::testing::ExitedWithCode(255), "12\\^C\n");
}

}  // namespace
}  // namespace platformtest
