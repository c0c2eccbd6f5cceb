// The key reader, the edit field and the prompt field on the screen model with
// scripted keys. The cursor index at the terminating key is read through the
// field observer; the screen is read back cell by cell.
#include "console/line_edit.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/line_edit_testing.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_testing.h"
#include "platform/text/cp437.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_base.h"

namespace {

using console::CharSet;
using support::DumpedRow;
using support::RunInChild;
using platform::BoundedString;
using platform::FileName;
using platform::LongText;
namespace ct = console::testing;
namespace pt = platform::testing;

// Key bytes as a terminal sends them; the scripted source decodes them alike.
const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kDel = "\x1b[3~";
const std::string kIns = "\x1b[2~";
const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";
const std::string kEnter = "\r";
const std::string kEsc = "\x1b";

// The bytes a terminal sends for the PC character c (from 128 up: its glyph in
// UTF-8), so the key reader sees the plain character c.
std::string Typed(uint8_t c) {
  std::string bytes;
  platform::AppendCp437Glyph(c, bytes);
  return bytes;
}

std::string Repeat(const std::string& key, int times) {
  std::string keys;
  for (int i = 0; i < times; ++i) keys += key;
  return keys;
}

// A name that fills the field, no two neighbours alike: ABC..ZABC..
std::string FullName() {
  std::string name;
  for (int i = 0; i < platform::kNameCapacity; ++i) name.push_back(static_cast<char>('A' + i % 26));
  return name;
}

CharSet PromptAllowed() { return CharSet::Range(32, 127); }
CharSet PromptTerminators() {
  CharSet set;
  set.Add(13);
  set.Add(27);
  return set;
}

constexpr int kFieldColumn = 5;  // field place in the whole-screen window
constexpr int kFieldRow = 3;
constexpr int kWidth = platform::kNameCapacity;  // the file-name field

// The last state the observer saw, and the field's row of the screen then
// (for the terminating key: before the closing blanks).
ct::FieldState lastState{};
std::string lastFieldRow;
void RecordState(const ct::FieldState& state) {
  lastState = state;
  lastFieldRow = pt::ScreenRow(kFieldRow);
}

class FieldTest : public support::FreshTest<> {
 protected:
  void SetUp() override {
    support::FreshTest<>::SetUp();
    watch_.emplace(RecordState);
    lastState = ct::FieldState{};
    lastFieldRow.clear();
  }

  std::optional<ct::FieldWatch> watch_;  // the fields' observer of the test
  std::optional<ct::KeyCodeFeed> feed_;  // the fields' key codes, when not the keyboard's
};

// ---- the key reader ----------------------------------------------------------------

class ReadKeyCodeTest : public FieldTest {};

TEST_F(ReadKeyCodeTest, ExtendedKeysBecome128PlusScanCode) {
  struct Case {
    std::string bytes;
    uint8_t code;
  };
  const Case cases[] = {
      {"a", 'a'},   {"Z", 'Z'},      {"\x01", 1},   {"\b", 8},    {"\r", 13},  {"\x19", 25},
      {kLeft, 203}, {kRight, 205},   {kHome, 199},  {kEnd, 207},  {kDel, 211}, {kIns, 210},
      {kUp, 200},   {kDown, 208},
      {std::string("\0K", 2), 203},            // a zero character, then scan code 75
      {std::string("\0", 1) + Typed(130), 130},  // a scan code from 128 up is kept
      {Typed(199), 199}, {Typed(203), 203},     // plain characters from 128 up keep
      {Typed(128), 128}, {Typed(255), 255},     // their own codes
  };
  for (const Case& c : cases) {
    pt::ScriptKeys(c.bytes + "!");
    EXPECT_EQ(console::ReadKeyCode(), c.code) << "bytes " << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(console::ReadKeyCode(), '!') << "one key per sequence";
  }
}

TEST_F(ReadKeyCodeTest, AZeroWithNothingAfterItIsCodeZero) {
  pt::ScriptKeys(std::string("\0", 1));
  EXPECT_EQ(console::ReadKeyCode(), 0);
  EXPECT_FALSE(platform::KeyWaiting());
}

TEST_F(ReadKeyCodeTest, CtrlCStopsWithTheUsersMessage) {
  const auto end = RunInChild([] {
    pt::ScriptKeys("\x03");
    console::ReadKeyCode();
  });
  EXPECT_EQ(end.exitCode, 1) << end.errorText;
  EXPECT_EQ(DumpedRow(end, 25), "Program terminated by user");
}

// ---- the edit field on scripted keys -----------------------------------------------

struct EditCase {
  const char* name;
  std::string text;      // offered text
  std::string keys;      // scripted key bytes
  std::string wantText;  // text afterwards
  int wantIndex;         // cursor index when the terminating key came
  uint8_t wantKey = 13;  // returned key
  int wantTones = 0;     // beeps
  int pastEnd = 0;       // columns blanked beyond the field's right end (Ctrl-Y)
  std::string shown{};   // when given: the row from the field's column on, before the
                         // closing blanks ('#' where nothing was written)
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditLineTable : public FieldTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditLineTable, TextCursorKeyAndScreen) {
  const EditCase& c = GetParam();
  // Row 3 full of '#', so every blank the field writes shows.
  platform::PlaceCursor(1, kFieldRow);
  platform::ConsoleWrite(std::string(80, '#'));
  FileName text(c.text);
  pt::ScriptKeys(c.keys);
  uint8_t key = 0;
  console::EditLine(text, kWidth, kFieldColumn, kFieldRow, PromptAllowed(), PromptTerminators(),
                    key);

  EXPECT_EQ(std::string(text.View()), c.wantText);
  EXPECT_EQ(lastState.cursorIndex, c.wantIndex);
  EXPECT_EQ(key, c.wantKey);
  EXPECT_EQ(pt::ToneCount(), c.wantTones);
  EXPECT_FALSE(platform::KeyWaiting()) << "every scripted key was read";
  if (!c.shown.empty()) {
    EXPECT_EQ(lastFieldRow.substr(kFieldColumn - 1, c.shown.size()), c.shown);
  }

  // The field shows the text and blanks to its width; the rest of the row is
  // untouched but for Ctrl-Y's blanks past the end.
  std::string want = std::string(kFieldColumn - 1, '#') + c.wantText;
  want.resize(kFieldColumn - 1 + kWidth + c.pastEnd, ' ');
  want.resize(80, '#');
  EXPECT_EQ(pt::ScreenRow(kFieldRow), want);
  EXPECT_EQ(platform::CursorColumn(), kFieldColumn + kWidth);
  EXPECT_EQ(platform::CursorRow(), kFieldRow);
}

const std::string kFull = FullName();

INSTANTIATE_TEST_SUITE_P(
    Keys, EditLineTable,
    ::testing::Values(
        // The first-key rule.
        EditCase{"EnterAtOnceKeepsTheText", "OLD.TXT", kEnter, "OLD.TXT", 0},
        EditCase{"PrintableFirstKeyReplaces", "OLD.TXT", "new" + kEnter, "new", 3, 13, 0, 0,
                 "new" + std::string(63, ' ') + "#"},
        EditCase{"BlankFirstKeyReplacesToo", "OLD.TXT", " " + kEnter, " ", 1},
        EditCase{"EndFirstKeeps", "OLD.TXT", kEnd + "x" + kEnter, "OLD.TXTx", 8},
        EditCase{"HomeFirstKeeps", "OLD", kHome + "x" + kEnter, "xOLD", 1},
        EditCase{"RightFirstKeeps", "OLD", kRight + "x" + kEnter, "OxLD", 2},
        EditCase{"LeftFirstKeeps", "OLD", kLeft + "x" + kEnter, "xOLD", 1},
        EditCase{"CtrlFFirstKeeps", "OLD", "\x06x" + kEnter, "OLDx", 4},
        EditCase{"IgnoredArrowFirstEndsTheRule", "OLD", kUp + "x" + kEnter, "xOLD", 1},
        EditCase{"IgnoredControlFirstEndsTheRule", "OLD", "\tx" + kEnter, "xOLD", 1},
        EditCase{"DelFirstKeepsTheRest", "OLD", kDel + "x" + kEnter, "xLD", 1},
        // Insertion.
        EditCase{"InsertsAtTheCursor", "abc", kHome + kRight + "X" + kEnter, "aXbc", 2, 13, 0, 0,
                 "aXbc#"},
        EditCase{"LettersKeepTheirCase", "", "aBc" + kEnter, "aBc", 3},
        EditCase{"FullFieldLosesItsLastCharacter", kFull, kHome + kRight + "z" + kEnter,
                 kFull.substr(0, 1) + "z" + kFull.substr(1, 64), 2, 13, 0, 0,
                 kFull.substr(0, 1) + "z" + kFull.substr(1, 64) + "#"},
        EditCase{"FullFieldFirstKeyReplaces", kFull, "z" + kEnter, "z", 1},
        EditCase{"TypingAfterThe66thBeeps", kFull, kEnd + "z" + kEnter, kFull, 66, 13, 1},
        EditCase{"TypingStopsAtTheWidth", "", std::string(68, 'x') + kEnter, std::string(66, 'x'),
                 66, 13, 2},
        // Deleting.
        EditCase{"BackspaceInTheMiddle", "abcdef", kHome + Repeat(kRight, 3) + "\b" + kEnter,
                 "abdef", 2, 13, 0, 0, "abdef #"},
        EditCase{"BackspaceAtTheStartDoesNothing", "abc", kHome + "\b" + kEnter, "abc", 0},
        EditCase{"DelInTheMiddle", "abcdef", kHome + Repeat(kRight, 3) + kDel + kEnter, "abcef",
                 3, 13, 0, 0, "abcef #"},
        EditCase{"CtrlGInTheMiddle", "abcdef", kHome + Repeat(kRight, 3) + "\x07" + kEnter,
                 "abcef", 3, 13, 0, 0, "abcef #"},
        EditCase{"DelAtTheEndDoesNothing", "abc", kEnd + kDel + kEnter, "abc", 3},
        EditCase{"CtrlYCutsFromTheCursor", "abcdef", kHome + Repeat(kRight, 2) + "\x19" + kEnter,
                 "ab", 2, 13, 0, 2, "ab" + std::string(66, ' ') + "#"},
        EditCase{"CtrlYAtTheStartEmpties", "abcdef", kHome + "\x19" + kEnter, "", 0},
        EditCase{"CtrlYInAFullField", kFull, kEnd + Repeat(kLeft, 6) + "\x19" + kEnter,
                 kFull.substr(0, 60), 60, 13, 0, 60},
        // Moving.
        EditCase{"MovesStopAtBothEnds", "ab", kHome + kLeft + kEnd + kRight + "x" + kEnter, "abx",
                 3},
        EditCase{"ControlTwinsOfTheArrows", "ab", "\x06\x13\x13\x13x\x04\x04y\x01z" + kEnter,
                 "zxaby", 1},
        // Plain characters from 128 up: five act as editing keys, the rest are ignored.
        EditCase{"Plain199IsHome", "abcd", Typed(207) + Typed(199) + "x" + kEnter, "xabcd", 1},
        EditCase{"Plain203IsLeft", "abcd", Typed(207) + Typed(203) + "x" + kEnter, "abcxd", 4},
        EditCase{"Plain205IsRight", "abcd", Typed(205) + "x" + kEnter, "axbcd", 2},
        EditCase{"Plain207IsEnd", "abcd", Typed(207) + "x" + kEnter, "abcdx", 5},
        EditCase{"Plain211IsDel", "abcd", Typed(211) + kEnter, "bcd", 0},
        EditCase{"OtherPlainHighCodesIgnored", "abcd",
                 Typed(128) + Typed(198) + Typed(200) + Typed(210) + Typed(255) + "x" + kEnter,
                 "xabcd", 1},
        // Other extended keys are ignored.
        EditCase{"OtherExtendedCodesIgnored", "abc", kEnd + kIns + kUp + kDown + "x" + kEnter,
                 "abcx", 4},
        // Terminators.
        EditCase{"EscReturns27", "ab", kEnd + "x" + kEsc, "abx", 3, 27}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(FieldTest, RefusedFirstKeyBeepsAndEndsTheRule) {
  FileName text("old");
  pt::ScriptKeys("Xy" + kEnter);  // capitals are not allowed here
  uint8_t key = 0;
  console::EditLine(text, kWidth, 1, 1, CharSet::Range('a', 'z'), PromptTerminators(), key);
  EXPECT_EQ(std::string(text.View()), "yold");
  EXPECT_EQ(lastState.cursorIndex, 1);
  EXPECT_EQ(pt::ToneCount(), 1);
}

TEST_F(FieldTest, TerminatorsAreTestedUpperCasedAndNeverInserted) {
  CharSet terminators;
  terminators.Add('Q');
  terminators.Add('5');
  struct Case {
    std::string keys;
    std::string wantText;
    uint8_t wantKey;
  };
  const Case cases[] = {
      {"abq", "ab", 'Q'},  // lower-case typed, upper-case returned
      {"abQ", "ab", 'Q'},
      {"ab5", "ab", '5'},
      {"ab\r5", "ab", '5'},  // Enter is no terminator here: ignored
  };
  for (const Case& c : cases) {
    FileName text;
    pt::ScriptKeys(c.keys);
    uint8_t key = 0;
    console::EditLine(text, kWidth, 1, 1, PromptAllowed(), terminators, key);
    EXPECT_EQ(std::string(text.View()), c.wantText) << c.keys;
    EXPECT_EQ(key, c.wantKey) << c.keys;
  }
}

// ---- codes that only a key-code source can feed ----------------------------------------

std::vector<uint8_t> scriptedCodes;  // codes the stand-in keyboard hands out, in order
size_t nextCode = 0;                 // index of the next one
uint8_t NextScriptedCode() { return nextCode < scriptedCodes.size() ? scriptedCodes[nextCode++] : 13; }

class KeyCodeSourceTest : public FieldTest {
 protected:
  void Feed(std::vector<uint8_t> codes) {
    scriptedCodes = std::move(codes);
    nextCode = 0;
    feed_.reset();
    feed_.emplace(NextScriptedCode);
  }
};

// Codes that no scripted typing gives before a terminator: a zero that no key
// follows, and 127, which the keyboard reports as Backspace.
TEST_F(KeyCodeSourceTest, ZeroAnd127AreIgnoredAndEndTheFirstKeyRule) {
  const std::vector<uint8_t> leads[] = {{0}, {127}, {0, 0, 127}};
  for (const auto& lead : leads) {
    std::vector<uint8_t> codes = lead;
    codes.push_back('x');
    Feed(codes);
    FileName text("abcd");
    uint8_t key = 0;
    console::EditLine(text, kWidth, 1, 1, PromptAllowed(), PromptTerminators(), key);
    EXPECT_EQ(std::string(text.View()), "xabcd");
    EXPECT_EQ(lastState.cursorIndex, 1);
    EXPECT_EQ(pt::ToneCount(), 0);
  }
}

// ---- bounds that no caller passes ---------------------------------------------------------

TEST_F(FieldTest, WidthAboveTheCapacityIsTheCapacity) {
  BoundedString<4> text("ab");
  pt::ScriptKeys(kEnd + "cdef" + kEnter);
  uint8_t key = 0;
  console::EditLine(text, 10, 1, 1, PromptAllowed(), PromptTerminators(), key);
  EXPECT_EQ(std::string(text.View()), "abcd");
  EXPECT_EQ(lastState.limit, 4);
  EXPECT_EQ(pt::ToneCount(), 2);
  EXPECT_EQ(pt::ScreenRow(1).substr(0, 5), "abcd ");
  EXPECT_EQ(platform::CursorColumn(), 5) << "the field is 4 columns wide";
}

TEST_F(FieldTest, TextLongerThanTheWidthIsCutOnEntry) {
  FileName text("abcdefghij");
  pt::ScriptKeys(kEnd + "x" + kEnter);
  uint8_t key = 0;
  console::EditLine(text, 5, 1, 1, PromptAllowed(), PromptTerminators(), key);
  EXPECT_EQ(std::string(text.View()), "abcde");
  EXPECT_EQ(lastState.cursorIndex, 5);
  EXPECT_EQ(pt::ToneCount(), 1);
  EXPECT_EQ(pt::ScreenRow(1).substr(0, 6), "abcde ");
}

// Random key codes on fields of every bound: after every key the text stays
// within its limit and the cursor within the text. A printable code that the
// field would refuse is swapped for an editing key, since each beep really
// waits 200 ms.
std::mt19937 randomCodes(20240611);  // fixed seed: the same codes every run
int codesLeft = 0;                   // codes before the closing Enter
bool fieldFresh = true;              // no key of the current field observed yet
int unsoundStates = 0;               // observed states that broke the invariant

void CheckState(const ct::FieldState& s) {
  fieldFresh = false;
  lastState = s;
  const bool sound = s.limit >= 0 && s.limit <= s.capacity && s.length >= 0 &&
                     s.length <= s.limit && s.cursorIndex >= 0 && s.cursorIndex <= s.length;
  if (!sound) ++unsoundStates;
}

uint8_t RandomCode() {
  if (codesLeft-- <= 0) return 13;
  static const uint8_t editing[] = {1, 4, 6, 7, 8, 19, 25, 199, 203, 205, 207, 211};
  const int pick = static_cast<int>(randomCodes() % 10);
  uint8_t code = pick < 4   ? editing[randomCodes() % 12]
                 : pick < 9 ? static_cast<uint8_t>('a' + randomCodes() % 26)
                            : static_cast<uint8_t>(randomCodes() % 256);
  if (code == 13 || code == 27) code = 0;
  const bool wouldBeep = code >= 32 && code <= 126 &&
                         (fieldFresh ? lastState.limit == 0 : lastState.cursorIndex >= lastState.limit);
  return wouldBeep ? editing[code % 12] : code;
}

TEST_F(FieldTest, RandomCodesKeepTheFieldSound) {
  watch_.reset();
  watch_.emplace(CheckState);
  feed_.emplace(RandomCode);
  unsoundStates = 0;
  const uint8_t widths[] = {0, 1, 3, 8, 66, 255};
  const uint8_t columns[] = {1, 40, 80, 255};
  for (uint8_t width : widths) {
    for (uint8_t column : columns) {
      uint8_t key = 0;
      BoundedString<8> small("0123456");
      codesLeft = 500;
      fieldFresh = true;
      lastState.limit = width < 8 ? width : 8;
      console::EditLine(small, width, column, 25, PromptAllowed(), PromptTerminators(), key);
      EXPECT_LE(small.length, lastState.limit);

      LongText large(std::string(200, 'L'));
      codesLeft = 500;
      fieldFresh = true;
      lastState.limit = width;
      console::EditLine(large, width, column, 25, PromptAllowed(), PromptTerminators(), key);
      EXPECT_LE(large.length, width);
    }
  }
  EXPECT_EQ(unsoundStates, 0);
  EXPECT_EQ(pt::ToneCount(), 0);
}

// ---- the field in the prompt area ------------------------------------------------------------

// The prompt area is 44 columns wide and the name field starts at its column
// 20: 25 columns of the field lie inside, the rest runs onto the next row.
TEST_F(FieldTest, LongNameWrapsOntoTheNextRowOfThePromptArea) {
  platform::SetWindow(23, 13, 66, 25);
  for (int r = 3; r <= 4; ++r) {
    platform::PlaceCursor(1, r);
    platform::ConsoleWrite(std::string(44, '#'));
  }
  platform::PlaceCursor(1, 2);
  platform::ConsoleWrite("Text file to sort: ");
  const std::string typed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";  // 30 characters
  pt::ScriptKeys(typed + kEnter);
  FileName name;
  EXPECT_TRUE(console::PromptField(name, false));
  EXPECT_EQ(std::string(name.View()), typed);

  const std::string outside(22, ' ');
  // Screen row 14: the prompt, then the first 25 characters up to column 66.
  EXPECT_EQ(pt::ScreenRow(14), outside + "Text file to sort: " + typed.substr(0, 25) +
                                   std::string(14, ' '));
  // Row 15: the 26th character on, then the field's blanks (66 - 30 = 36), and
  // what the first-key clear did not reach (it also blanked 41 columns here).
  EXPECT_EQ(pt::ScreenRow(15), outside + typed.substr(25) + std::string(36, ' ') + "###" +
                                   std::string(14, ' '));
  EXPECT_EQ(pt::ScreenRow(16), outside + std::string(44, '#') + std::string(14, ' '));
  // The screen cursor stands just past the field: window column 42 of row 3.
  EXPECT_EQ(platform::CursorColumn(), 42);
  EXPECT_EQ(platform::CursorRow(), 3);
}

// On the window's last row the blanks that run past its edge scroll the
// window: once for the first-key clear, once for the closing blanks.
TEST_F(FieldTest, FieldOnTheLastRowOfTheWindowScrollsIt) {
  platform::SetWindow(23, 13, 66, 25);
  platform::PlaceCursor(1, 12);
  platform::ConsoleWrite("above");
  platform::PlaceCursor(20, 13);
  pt::ScriptKeys("name" + kEnter);
  FileName name("old");
  EXPECT_TRUE(console::PromptField(name, false));
  EXPECT_EQ(std::string(name.View()), "name");
  EXPECT_EQ(pt::ScreenRow(22).substr(22, 5), "above");
  EXPECT_EQ(pt::ScreenRow(24).substr(22, 44), std::string(19, ' ') + "name" + std::string(21, ' '));
  EXPECT_EQ(pt::ScreenRow(25).substr(22, 44), std::string(44, ' '));
}

// ---- the prompt field ------------------------------------------------------------------------

class PromptFieldTest : public FieldTest {
 protected:
  void SetUp() override {
    FieldTest::SetUp();
    support::WriteFile("exists.txt", "line\r\n");
  }
};

TEST_F(PromptFieldTest, RefusedEnterBeepsAndStartsAgainAtTheSamePlace) {
  platform::PlaceCursor(7, 4);
  FileName name("missing.txt");
  // Enter refused; the first key of the new pass replaces the name.
  pt::ScriptKeys(kEnter + "exists.txt" + kEnter);
  EXPECT_TRUE(console::PromptField(name, true));
  EXPECT_EQ(std::string(name.View()), "exists.txt");
  EXPECT_EQ(pt::ToneCount(), 1);
  std::string want = std::string(6, ' ') + "exists.txt";
  want.resize(80, ' ');
  EXPECT_EQ(pt::ScreenRow(4), want);
}

TEST_F(PromptFieldTest, TheNameIsTestedAsEditedNeitherTrimmedNorUpperCased) {
  FileName name;
  // "EXISTS.TXT" and "exists.txt " are refused; End then Backspace mends the
  // second, keeping the name as the restarted field's first key allows.
  pt::ScriptKeys("EXISTS.TXT" + kEnter + "exists.txt " + kEnter + kEnd + "\b" + kEnter);
  EXPECT_TRUE(console::PromptField(name, true));
  EXPECT_EQ(std::string(name.View()), "exists.txt");
  EXPECT_EQ(pt::ToneCount(), 2);
}

TEST_F(PromptFieldTest, EnterOnAnEmptyMustExistFieldIsAccepted) {
  FileName name;
  pt::ScriptKeys(kEnter);
  EXPECT_TRUE(console::PromptField(name, true));
  EXPECT_EQ(name.length, 0);
  EXPECT_EQ(pt::ToneCount(), 0);
}

TEST_F(PromptFieldTest, WithoutMustExistAnyNameIsAccepted) {
  FileName name("exists.txt");
  pt::ScriptKeys("new.txt" + kEnter);
  EXPECT_TRUE(console::PromptField(name, false));
  EXPECT_EQ(std::string(name.View()), "new.txt");
  EXPECT_EQ(pt::ToneCount(), 0);
}

TEST_F(PromptFieldTest, EscReturnsFalseWithTheNameAsEdited) {
  FileName name("missing.txt");
  pt::ScriptKeys(kEnd + "x" + kEsc);
  EXPECT_FALSE(console::PromptField(name, true));
  EXPECT_EQ(std::string(name.View()), "missing.txtx");
}

TEST_F(PromptFieldTest, CtrlCStopsTheProgramWithItsMessage) {
  const auto end = RunInChild([] {
    pt::ScriptKeys("ab\x03" "cd\r");
    FileName name;
    console::PromptField(name, false);
  });
  EXPECT_EQ(end.exitCode, 1) << end.errorText;
  EXPECT_EQ(DumpedRow(end, 25), "Program terminated by user");
}

}  // namespace
