// The real binary taking its file names in edit fields, typed with the key
// sequences of a terminal: refused names, corrections, the offered output
// name, Esc and Ctrl-C, names longer than the visible part of the field.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/tavix_fixture.h"

namespace e2etest {
namespace {

const std::string kThreeLines = "zeta\r\nalpha\r\nMike\r\n";
const std::string kThreeSorted = "alpha\r\nMike\r\nzeta\r\n\x1a";

class NameFieldTest : public TavixTest {
 protected:
  // Enter on a name that names no file: one beep, and the field starts again
  // at its place with the name still shown.
  bool RefusedEnter(const std::string& shown) {
    int bells = Screen().BellCount();
    Session().Send(keys::kEnter);
    bool ok = Session().WaitForSettled([&](const VtScreen& s) {
      return s.BellCount() == bells + 1 && s.CursorVisible() &&
             s.CursorColumn() == kNameColumn && s.CursorRow() == PromptRow(2) &&
             TextAt(s, kNameColumn, PromptRow(2), shown + " ");
    });
    EXPECT_TRUE(ok) << "no refusal of \"" << shown << "\"\n" << Screen().Dump();
    return ok;
  }

  // From the column prompt to the end of a sort of in.txt into `output`.
  void FinishSort(const std::string& output) {
    ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
    Session().Send("1\r");
    ASSERT_TRUE(AwaitPrompt(10, "Writing the file: " + output));
    ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
    ExpectExit(0);
  }
};

// A missing name is refused with a beep and then corrected with the editing
// keys, as a terminal sends them.
struct CorrectionCase {
  const char* name;          // test label
  std::string typed;         // the first, missing name
  std::vector<std::string> fix;  // keys after the refusal that make it "in.txt"
  friend void PrintTo(const CorrectionCase& c, std::ostream* os) { *os << c.name; }
};

class CorrectionTest : public NameFieldTest, public testing::WithParamInterface<CorrectionCase> {};

TEST_P(CorrectionTest, RefusedNameIsCorrectedAndTheFileSorted) {
  const CorrectionCase& c = GetParam();
  Write("in.txt", kThreeLines);
  Start({});
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(2)));
  Session().Send(c.typed);
  ASSERT_TRUE(Await(kNameColumn, PromptRow(2), c.typed));
  ASSERT_TRUE(RefusedEnter(c.typed));
  EXPECT_TRUE(TextAt(Screen(), 23, 25, kHint)) << "the hint stays while the input is asked";
  for (const std::string& key : c.fix) Session().Send(key);
  ASSERT_TRUE(Await(kNameColumn, PromptRow(2), "in.txt "));
  Session().Send(keys::kEnter);

  // The output field offers the input name; the first typed key replaces it.
  ASSERT_TRUE(AwaitPrompt(3, "Output file name : in.txt"));
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(3)));
  EXPECT_TRUE(TextAt(Screen(), 23, 25, std::string(36, ' '))) << "the hint is blanked";
  Session().Send("sorted.txt");
  ASSERT_TRUE(Await(kNameColumn, PromptRow(3), "sorted.txt "));
  Session().Send(keys::kEnter);
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  EXPECT_TRUE(PromptLineIs(Screen(), 2, "Text file to sort: in.txt"));
  EXPECT_TRUE(PromptLineIs(Screen(), 3, "Output file name : sorted.txt"));
  FinishSort("sorted.txt");
  EXPECT_EQ(Read("sorted.txt"), kThreeSorted);
  EXPECT_EQ(Read("in.txt"), kThreeLines);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CorrectionTest,
    testing::Values(
        CorrectionCase{"BackspaceAfterEndAndLeftArrows", "inx.txt",
                       {std::string(keys::kEnd), std::string(keys::kLeft),
                        std::string(keys::kLeft), std::string(keys::kLeft),
                        std::string(keys::kLeft), std::string(keys::kBackspace)}},
        CorrectionCase{"DeleteAtHome", "xin.txt",
                       {std::string(keys::kHome), std::string(keys::kDelete)}},
        CorrectionCase{"VtHomeRightArrowAndDelete", "ixn.txt",
                       {std::string(keys::kHomeVt), std::string(keys::kRight),
                        std::string(keys::kDelete)}},
        CorrectionCase{"VtEndThenInsertInTheMiddle", "in.tx",
                       {std::string(keys::kEndVt), "t"}},
        CorrectionCase{"RetypedNameReplacesTheRefusedOne", "nope.txt", {"in.txt"}},
        CorrectionCase{"UpAndDownAreIgnored", "in.txtx",
                       {std::string(keys::kUp), std::string(keys::kDown), std::string(keys::kEnd),
                        std::string(keys::kBackspace)}}),
    [](const testing::TestParamInfo<CorrectionCase>& info) {
      return std::string(info.param.name);
    });

// Esc in a field ends the run with "User Terminated", Ctrl-C with "Program
// terminated by user"; both exit 0 and create nothing.
struct LeaveCase {
  const char* name;     // test label
  bool inOutputField;   // leave the output field (else the input field)
  std::string key;      // the key typed there
  std::string message;  // the fatal message
  friend void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }
};

class LeaveFieldTest : public NameFieldTest, public testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveFieldTest, EndsWithTheMessage) {
  const LeaveCase& c = GetParam();
  Write("in.txt", kThreeLines);
  Start({});
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(2)));
  if (c.inOutputField) {
    Session().Send("in.txt\r");
    ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(3)));
    Session().Send("out");
    ASSERT_TRUE(Await(kNameColumn, PromptRow(3), "out "));
  } else {
    Session().Send("in.t");
    ASSERT_TRUE(Await(kNameColumn, PromptRow(2), "in.t "));
  }
  Session().Send(c.key);
  ASSERT_TRUE(AwaitFatal(c.message));
  ExpectExit(1);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.txt"});
  EXPECT_EQ(Read("in.txt"), kThreeLines);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LeaveFieldTest,
    testing::Values(LeaveCase{"EscInInput", false, "\x1b", "User Terminated"},
                    LeaveCase{"EscInOutput", true, "\x1b", "User Terminated"},
                    LeaveCase{"CtrlCInInput", false, "\x03", "Program terminated by user"},
                    LeaveCase{"CtrlCInOutput", true, "\x03", "Program terminated by user"}),
    [](const testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

TEST_F(NameFieldTest, OneExistingParameterIsOfferedAsTheOutput) {
  // Enter on the offered name sorts the file onto itself.
  Write("in.txt", kThreeLines);
  Start({"in.txt"});
  ASSERT_TRUE(AwaitPrompt(2, "Text file to sort: in.txt"));
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(3)));
  EXPECT_TRUE(PromptLineIs(Screen(), 3, "Output file name : in.txt"));
  Session().Send(keys::kEnter);
  FinishSort("in.txt");
  EXPECT_EQ(Read("in.txt"), kThreeSorted);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.txt"});
}

TEST_F(NameFieldTest, OneMissingParameterStartsTheInputField) {
  Write("in.txt", kThreeLines);
  Start({"in.txtt"});
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(2)));
  EXPECT_TRUE(TextAt(Screen(), kNameColumn, PromptRow(2), "in.txtt "));
  ASSERT_TRUE(RefusedEnter("in.txtt"));
  Session().Send(std::string(keys::kEnd) + std::string(keys::kBackspace));
  ASSERT_TRUE(Await(kNameColumn, PromptRow(2), "in.txt "));
  Session().Send(keys::kEnter);
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(3)));
  Session().Send("out.txt\r");
  FinishSort("out.txt");
  EXPECT_EQ(Read("out.txt"), kThreeSorted);
}

TEST_F(NameFieldTest, AReadOnlyFileIsAcceptedAndADirectoryIsNot) {
  // The existence test asks for read access only.
  Write("ro.txt", kThreeLines);
  ASSERT_EQ(chmod(Path("ro.txt").c_str(), 0444), 0);
  ASSERT_EQ(mkdir(Path("dir").c_str(), 0755), 0);
  Start({"dir", "out.txt"});
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(2)));
  ASSERT_TRUE(RefusedEnter("dir"));
  Session().Send("ro.txt\r");  // a typed character first replaces the name
  FinishSort("out.txt");
  EXPECT_EQ(Read("out.txt"), kThreeSorted);
  EXPECT_EQ(Read("ro.txt"), kThreeLines);
}

// A name longer than the 25 columns the field has inside the PromptArea goes
// on at the start of the next row, and is used whole.
TEST_F(NameFieldTest, LongNameWrapsOntoTheNextRowAndIsUsedWhole) {
  Write("in.txt", kThreeLines);
  const std::string name = "a-rather-long-output-name-0123456789.txt";  // 40 characters
  Start({"in.txt"});
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(3)));
  Session().Send(name);
  ASSERT_TRUE(Await(kNameColumn, PromptRow(3), name.substr(0, 25)));
  ASSERT_TRUE(Await(kPromptColumn, PromptRow(4), name.substr(25) + " "));
  // Editing in the wrapped part: Left twice, Backspace, retype.
  Session().Send(std::string(keys::kLeft) + std::string(keys::kLeft) +
                 std::string(keys::kBackspace) + "X" + std::string(keys::kEnter));
  std::string edited = name.substr(0, 37) + "X" + name.substr(38);
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  ExpectExit(0);
  EXPECT_EQ(Read(edited), kThreeSorted);
}

// A 40-character name edited in the middle, on both sides of the PromptArea's
// edge: after every key the field's two rows show exactly the text, then the
// field's blanks, and the cursor stands on the cell of its position.
TEST_F(NameFieldTest, EditsInAWrappedNameShowTheTextExactly) {
  Write("in.txt", kThreeLines);
  for (const char* d : {"work-notes", "work-notes/old", "work-notes/old/sub"}) {
    ASSERT_EQ(mkdir(Path(d).c_str(), 0700), 0);
  }
  const std::string name = "work/notes/old/sub/../names-0123456X.txt";  // 40 characters
  ASSERT_EQ(name.size(), 40u);
  Start({"in.txt"});
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(3)));
  Session().Send(name);
  struct Step {
    std::string keys;  // sent
    std::string text;  // the name afterwards
    int index;         // the cursor's position in it
  };
  const std::string left(keys::kLeft), right(keys::kRight), home(keys::kHome);
  const std::vector<Step> steps = {
      {"", name, 40},
      {left + left + left + left, name, 36},
      {std::string(keys::kBackspace), "work/notes/old/sub/../names-0123456.txt", 35},
      {"Y", "work/notes/old/sub/../names-0123456Y.txt", 36},
      {std::string(keys::kDelete), "work/notes/old/sub/../names-0123456Ytxt", 36},
      {home + right + right + right + right, "work/notes/old/sub/../names-0123456Ytxt", 4},
      {std::string(keys::kDelete) + "-", "work-notes/old/sub/../names-0123456Ytxt", 5},
      {std::string(keys::kEnd) + left + left + left + left + left + left + left + left + left +
           left + left + left + left + left + left,
       "work-notes/old/sub/../names-0123456Ytxt", 24},
      {"ab", "work-notes/old/sub/../naabmes-0123456Ytxt", 26},
      {std::string(keys::kBackspace) + std::string(keys::kBackspace) +
           std::string(keys::kBackspace),
       "work-notes/old/sub/../nmes-0123456Ytxt", 23},
      {std::string(keys::kCtrlY), "work-notes/old/sub/../n", 23},
      {"ames.txt", "work-notes/old/sub/../names.txt", 31},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("after \"" + support::Printable(step.keys) + "\": " + step.text);
    Session().Send(step.keys);
    std::string field = step.text + std::string(66 - step.text.size(), ' ');
    const int offset = 19 + step.index;  // PromptArea columns before the cursor's cell
    const int cursorColumn = kPromptColumn + offset % kPromptWidth;
    const int cursorRow = PromptRow(3) + offset / kPromptWidth;
    ASSERT_TRUE(Session().WaitForSettled([&](const VtScreen& s) {
      return s.Text(kNameColumn, PromptRow(3), 25) == field.substr(0, 25) &&
             s.Text(kPromptColumn, PromptRow(4), 41) == field.substr(25) &&
             s.CursorColumn() == cursorColumn && s.CursorRow() == cursorRow;
    })) << Screen().Dump();
  }
  Session().Send(keys::kEnter);
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  ExpectExit(0);
  EXPECT_EQ(Read("work-notes/old/names.txt"), kThreeSorted);
}

// An empty output name is the standard output: with it redirected to a file
// the sorted lines go there, while the screen is drawn on the terminal.
TEST_F(NameFieldTest, EmptyOutputNameWritesToStandardOutput) {
  Write("in.txt", kThreeLines);
  SessionOptions options;
  options.stdoutPath = Path("stdout.txt");
  Start({"in.txt"}, options);
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(3)));
  Session().Send(keys::kCtrlY);
  ASSERT_TRUE(Await(kPromptColumn, PromptRow(3), "Output file name :       "));
  Session().Send(keys::kEnter);
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  ExpectExit(0);
  EXPECT_EQ(Read("stdout.txt"), kThreeSorted);
  EXPECT_EQ(Read("in.txt"), kThreeLines);
}

}  // namespace
}  // namespace e2etest
