// The program run on the screen model: the layout and colours, the name
// prompts from the command line and from the fields, the column prompt with
// its refusal of columns outside 1..141, and the status messages.
#include "app/program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run_state.h"
#include "app/run_state_testing.h"
#include "console/line_edit_testing.h"
#include "engine/sort.h"
#include "platform/process/io_error.h"
#include "platform/process/process.h"
#include "platform/process/process_testing.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_testing.h"
#include "tests/app/app_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace apptest {
namespace {

using support::DumpedRow;
using support::RunInChild;
using support::WriteFile;
namespace pt = platform::testing;

// The text is 36 characters long and so fills columns 23 to 58 exactly. The tests read that span
// for it and expect 36 blanks there once it is gone.
const std::string kHint = "Press <Esc> to exit without sorting.";

// The platform keeps argv as given, so the words live as long as the test.
std::vector<std::string> argumentWords;
// These pointers lead into the strings of argumentWords, so any change to that vector makes them
// stale until SetParameters rebuilds both.
std::vector<char*> argumentVector;

// Takes the parameters without the program name and puts "tavix" in front as argument 0. Two words
// therefore give a count of 3 and a vector of 4 entries, because the closing null pointer is not
// counted.
void SetParameters(const std::vector<std::string>& words) {
  argumentWords = words;
  argumentWords.insert(argumentWords.begin(), "tavix");
  argumentVector.clear();
  // The pointers are taken only after the insert above, which may move the strings and leave
  // earlier pointers dangling.
  for (std::string& w : argumentWords) argumentVector.push_back(w.data());
  argumentVector.push_back(nullptr);
  platform::SetCommandLine(static_cast<int>(argumentWords.size()), argumentVector.data());
}

// Lets a test call the status reporter alone, without the screen start and the name prompts before
// it. Cursor positions then count from the window's own corner, which is why the status tests
// expect row 1 and not kPromptTop.
void OpenPromptArea() {
  platform::SetWindow(kPromptLeft, kPromptTop, kPromptRight,
                      kPromptBottom);
}

// Screen text of absolute columns first..last of a row.
std::string Span(int row, int first, int last) {
  // Columns count from 1 and string positions from 0, so Span(25, 23, 58) becomes substr(22, 36).
  // A row shorter than first - 1 characters would make substr throw.
  return pt::ScreenRow(row).substr(first - 1, last - first + 1);
}

// ---- Status messages -------------------------------------------------------------

struct StatusCase {
  engine::SortStatus status;
  std::string message;  // "" for none
};

// The last three rows are plain numbers that must produce no text at all, so a catch-all message
// for other codes would fail here.
const StatusCase kStatusCases[] = {
    {engine::SortOk, ""},
    {engine::SortNoMemory, "Error:  not enough memory to sort"},
    {engine::SortBadItemLength, "Error:  illegal item length."},
    {engine::SortTooManyRecords, "Error:  can only sort 32767 records."},
    {engine::SortWriteFailed, "Error:  disk full or disk write error."},
    {engine::SortReadFailed, "Error:  disk error during read."},
    {engine::SortCreateFailed, "Error:  directory full or invalid path name"},
    {1, ""},
    {-1, ""},
    {13, ""},
};

// A message takes row 1 of the window and its line end moves the cursor to column 1 of row 2. A
// status without a message must not write even the line end, so the cursor stays on row 1.
TEST_F(AppTest, StatusMessagesLandAtTheCursorWithALineEnd) {
  for (const StatusCase& c : kStatusCases) {
    SCOPED_TRACE(c.status);
    // Without the reset, the text and cursor position of the previous case would still be there
    // when the next one is compared.
    pt::ResetConsoleModel();
    OpenPromptArea();
    app::ReportSortStatus(c.status);
    EXPECT_EQ(PromptRow(1), c.message);
    EXPECT_EQ(platform::CursorColumn(), 1);
    EXPECT_EQ(platform::CursorRow(), c.message.empty() ? 1 : 2);
  }
}

// With no terminal each message is the run's one line on standard error, and
// a status with no message leaves nothing there.
TEST_F(AppTest, StatusMessagesAreTheLineAnEndWithoutATerminalWrites) {
  for (const StatusCase& c : kStatusCases) {
    SCOPED_TRACE(c.status);
    support::ChildEnd end = RunInChild([&c] {
      pt::EndWithMessages();
      OpenPromptArea();
      app::ReportSortStatus(c.status);
      // ReportSortStatus is expected to return here, so the child ends itself with a code that the
      // parent can recognise.
      platform::EndProcess(platform::kExitStopped);
    });
    EXPECT_EQ(end.exitCode, platform::kExitStopped);
    // The program name and the newline appear only together with a message. Status 13, for
    // example, must give an empty text and not a bare "tavix: ".
    EXPECT_EQ(end.errorText, c.message.empty() ? "" : "tavix: " + c.message + "\n");
  }
}

// A console write that fails stops the run at its own place: a page fault of
// the sort leaves its code pending, so the status message's first write stops.
// Two messages written from two lines of the module report two places.
TEST_F(AppTest, FailingStatusWritesReportTheirOwnPlaces) {
  // Only the first 25 characters are kept for comparison. The rest of the report may vary, and the
  // last check of this test needs it to.
  const std::string module = pt::RunTimeErrorText(152, "program.cc", 0).substr(0, 25);
  std::vector<std::string> reports;
  for (engine::SortStatus status : {engine::SortNoMemory, engine::SortReadFailed}) {
    SCOPED_TRACE(status);
    support::ChildEnd end = RunInChild([status] {
      OpenPromptArea();
      // The error is set before the call, so the reporter meets it at its first write. The same
      // 152 must come back as the exit code, and no part of the message may reach the error text.
      platform::SetIoError(152);
      app::ReportSortStatus(status);
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exitCode, 152);
    reports.push_back(RunTimeReport(end.errorText));
    EXPECT_EQ(reports.back().substr(0, 25), module) << "a place in the program run\n" << end.errorText;
    EXPECT_EQ(end.errorText.find("Error:  "), std::string::npos) << "the message was not written";
  }
  // Both reports have been checked for the same first 25 characters, so a difference can only come
  // from what follows them. The checks in the loop do not abort the test, so both entries exist
  // here.
  EXPECT_NE(reports[0], reports[1]);
}

// ---- Layout and names from the command line ----------------------------------

TEST_F(AppTest, ScreenLayoutWithBothNamesOnTheCommandLine) {
  WriteFile("in.txt", "a\r\n");
  // Only in.txt is created, since an input name has to exist to be accepted. The directory nodir
  // does not exist, yet the output name is taken as it stands, and the third word must have no
  // effect.
  SetParameters({"in.txt", "nodir/out.txt", "third"});
  app::StartScreen();
  // This has to be checked between the two calls, because AskFileNames blanks the hint.
  EXPECT_EQ(Span(25, 23, 58), kHint);
  // ScreenCell takes the column first and then the row, the reverse of Span, so this is column 23
  // of row 25.
  EXPECT_EQ(pt::ScreenCell(23, 25).attr, 0x3F);
  app::AskFileNames();

  EXPECT_EQ(pt::ToneCount(), 0);
  EXPECT_EQ(app::Run().InputName.View(), "in.txt");
  EXPECT_EQ(app::Run().OutputName.View(), "nodir/out.txt") << "the second name is not tested";
  // The names stand on rows 2 and 3 of the prompt area, which leaves row 4 for the column prompt.
  EXPECT_EQ(app::Run().RowCursor, 4);
  EXPECT_EQ(PromptRow(2), "Text file to sort: in.txt");
  EXPECT_EQ(PromptRow(3), "Output file name : nodir/out.txt");
  EXPECT_EQ(Span(25, 23, 58), std::string(36, ' ')) << "the hint is blanked";
  // Blanking replaces the characters but keeps the colour of the hint's cells.
  EXPECT_EQ(pt::ScreenCell(58, 25).attr, 0x3F);

  // The title box: seven lines from column 30 of row 2, none past 22 columns.
  EXPECT_EQ(Cut(Span(2, 30, 58)), "Tavix");
  EXPECT_EQ(Cut(Span(3, 30, 58)), "      ver. 1.2");
  for (int row = 4; row <= 8; ++row) {
    SCOPED_TRACE(row);
    EXPECT_NE(Cut(Span(row, 30, 58)), "") << "a line of the makers' notice";
    // A box 22 columns wide that starts at column 30 ends at column 51, so 52 to 58 must be blank.
    EXPECT_EQ(Span(row, 52, 58), std::string(7, ' '));
  }
  EXPECT_EQ(Cut(Span(9, 30, 58)), "");
  EXPECT_EQ(pt::ScreenCell(30, 2).attr, 0x3F);
  EXPECT_EQ(pt::ScreenCell(1, 1).attr, 0x36) << "the cleared screen";
  EXPECT_EQ(pt::ScreenCell(80, 12).attr, 0x36);
  EXPECT_EQ(Cut(pt::ScreenRow(1)), "");
}

// Blanks inside a name do not split it, 66 characters still fit, and an empty word counts as a
// given name, so it does not open a field. The cases share one process, so each call must replace
// the names left by the one before.
TEST_F(AppTest, NamesFromTheCommandLineAreUsedWhole) {
  WriteFile("my file.txt", "a\r\n");
  WriteFile(std::string(66, 'i'), "a\r\n");
  struct Case {
    std::vector<std::string> parameters;
    std::string input, output;
  };
  const Case cases[] = {
      {{"my file.txt", "out file.txt"}, "my file.txt", "out file.txt"},
      {{std::string(66, 'i'), std::string(66, 'o')}, std::string(66, 'i'), std::string(66, 'o')},
      {{"", ""}, "", ""},  // the standard streams
      {{"my file.txt", ""}, "my file.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters[0]);
    SetParameters(c.parameters);
    app::AskFileNames();
    EXPECT_EQ(pt::ToneCount(), 0) << "no field was offered";
    EXPECT_EQ(app::Run().InputName.View(), c.input);
    EXPECT_EQ(app::Run().OutputName.View(), c.output);
  }
}

TEST_F(AppTest, ANameLongerThan66CharactersEndsTheRun) {
  // The file carries exactly the first 66 characters of the overlong input name. If the program
  // cut the name instead of stopping, it would find this file and carry on.
  WriteFile(std::string(66, 'i'), "a\r\n");
  const std::vector<std::vector<std::string>> cases = {
      {std::string(66, 'i') + "more", "out.txt"},
      {std::string(66, 'i'), std::string(66, 'o') + "more"},
  };
  for (const std::vector<std::string>& parameters : cases) {
    support::ChildEnd end = RunInChild([&parameters] {
      SetParameters(parameters);
      app::AskFileNames();
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_EQ(DumpedRow(end, 25), "File name longer than 66 bytes");
    // The file written above must be the only entry, which shows that the run stopped before
    // creating any output, even when the input name was valid.
    EXPECT_EQ(support::DirectoryEntries(), std::vector<std::string>{std::string(66, 'i')});
  }
}

// ---- Names from the fields ---------------------------------------------------------

struct FieldCase {
  // The name becomes part of the test's name, so GoogleTest needs it to be unique in its table and
  // made of letters, digits and underscores.
  const char* name;
  std::vector<std::string> parameters;
  std::string keys;
  std::string input;   // InputName afterwards
  std::string output;  // OutputName afterwards
  int tones;           // refusals
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FieldCase. Without it a failure would print the raw bytes of the case.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

// AppTest already brings in the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class FieldPathTest : public AppTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldPathTest, SetsTheNames) {
  const FieldCase& c = GetParam();
  WriteFile("in.txt", "a\r\n");
  WriteFile("other.txt", "b\r\n");
  SetParameters(c.parameters);
  // AskFileNames handles both fields before it returns, so the keys for the whole dialogue are
  // queued beforehand.
  pt::ScriptKeys(c.keys);
  app::AskFileNames();
  EXPECT_EQ(app::Run().InputName.View(), c.input);
  EXPECT_EQ(app::Run().OutputName.View(), c.output);
  EXPECT_EQ(pt::ToneCount(), c.tones);
  EXPECT_FALSE(platform::KeyWaiting()) << "every key was used";
  // Both prompts are 19 characters long. The input row is compared only that far, while the output
  // row must also show the name; text after it is ignored.
  EXPECT_EQ(Cut(PromptRow(2)).substr(0, 19), "Text file to sort: ");
  EXPECT_EQ(Cut(PromptRow(3)).substr(0, 19 + c.output.size()), "Output file name : " + c.output);
}

// The accepted input name is offered as the output name: a lone return takes it, typing replaces
// it, and \x06 first makes the typing append, so in.txt becomes in.txt.bak. A refused name stays
// editable: in the last case three control keys and an n turn ix.txt into in.txt. Characters after
// a \x escape must not be hex digits, or the compiler would read them as part of it.
const FieldCase kFieldCases[] = {
    {"NoParametersBothTypedOutputOffered", {}, "in.txt\r\r", "in.txt", "in.txt", 0},
    {"NoParametersOutputReplacedByTyping", {}, "in.txt\rout.txt\r", "in.txt", "out.txt", 0},
    {"OneExistingParameterOutputOffered", {"in.txt"}, "\r", "in.txt", "in.txt", 0},
    {"OneExistingParameterOutputEditedAtItsEnd", {"in.txt"}, "\x06.bak\r", "in.txt",
     "in.txt.bak", 0},
    {"OneMissingParameterRefusedThenReplaced", {"nope.txt"}, "\r\rother.txt\r\r", "other.txt",
     "other.txt", 2},
    {"MissingTypedNameRefusedThenCorrected", {}, "ix.txt\r\x01\x04\x07n\r\r", "in.txt", "in.txt",
     1},
};

INSTANTIATE_TEST_SUITE_P(Paths, FieldPathTest, ::testing::ValuesIn(kFieldCases),
                         [](const ::testing::TestParamInfo<FieldCase>& info) {
                           return std::string(info.param.name);
                         });

// Row 25 as each key of a field was handled: the hint stays while the input
// name is asked for and is gone during the output field.
std::vector<std::string> hintSnapshots;
// Only the screen matters here, so the field state passed in is ignored.
void RecordHint(const console::testing::FieldState&) {
  hintSnapshots.push_back(Span(25, 23, 58));
}

TEST_F(AppTest, HintIsVisibleDuringTheInputFieldAndBlankDuringTheOutputField) {
  WriteFile("in.txt", "a\r\n");
  // With no parameters both fields are opened, which the test needs in order to watch the hint in
  // each.
  SetParameters({});
  app::StartScreen();
  pt::ScriptKeys("in.txt\r\r");
  hintSnapshots.clear();
  {
    // The inner block limits the watch to this one call.
    const console::testing::FieldWatch watch(RecordHint);
    app::AskFileNames();
  }
  // This must be an ASSERT, because the checks below index up to entry 7 and would read past the
  // end of a shorter vector.
  ASSERT_EQ(hintSnapshots.size(), 8u);  // 7 keys of the input field, 1 of the output field
  for (int k = 0; k < 7; ++k) EXPECT_EQ(hintSnapshots[k], kHint) << "key " << k;
  EXPECT_EQ(hintSnapshots[7], std::string(36, ' '));
}

struct StopCase {
  const char* name;
  std::vector<std::string> parameters;
  std::string keys;
  std::string message;  // on screen row 25
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class FieldStopTest : public AppTest, public ::testing::WithParamInterface<StopCase> {};

// Either stop key ends the process, so the dialogue runs in a child and the parent reads the
// message from its final screen.
TEST_P(FieldStopTest, EndsWithItsMessageAndExitCodeOne) {
  const StopCase& c = GetParam();
  WriteFile("in.txt", "a\r\n");
  support::ChildEnd end = RunInChild([&c] {
    SetParameters(c.parameters);
    pt::ScriptKeys(c.keys);
    app::AskFileNames();
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(DumpedRow(end, 25), c.message);
}

// Esc and Ctrl-C share exit code 1 and differ only in their message. Both must work in either
// field, and Esc also after a refusal.
const StopCase kStopCases[] = {
    {"EscInTheInputField", {}, "in\x1b", "User Terminated"},
    {"EscInTheOutputField", {"in.txt"}, "\x1b", "User Terminated"},
    {"EscAfterARefusedMissingName", {"nope.txt"}, "\r\x1b", "User Terminated"},
    {"CtrlCInTheInputField", {}, "in\x03", "Program terminated by user"},
    {"CtrlCInTheOutputField", {"in.txt"}, "x\x03", "Program terminated by user"},
};

INSTANTIATE_TEST_SUITE_P(Stops, FieldStopTest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- The column ---------------------------------------------------------------------

struct ColumnCase {
  const char* name;
  std::string keys;
  int16_t column;    // SortColumn afterwards
  int tones;         // refused entries
  std::string row4;  // PromptArea row 4 afterwards
};
void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.name; }

class ColumnTest : public AppTest, public ::testing::WithParamInterface<ColumnCase> {};

// Both names come from the command line, so the prompt lands on row 4. A refusal must return to
// that same row, and the blank rows 6 to 13 show that no refused text is left further down.
TEST_P(ColumnTest, AcceptsOnly1To141OnTheSameRow) {
  const ColumnCase& c = GetParam();
  WriteFile("in.txt", "a\r\n");
  SetParameters({"in.txt", "out.txt"});
  app::AskFileNames();
  pt::ScriptKeys(c.keys);
  app::AskSortColumn();
  EXPECT_EQ(app::Run().SortColumn, c.column);
  // The accepted number is kept in the run state and also handed to the sort settings; the two
  // must agree.
  EXPECT_EQ(app::SortSettings().StartColumn, c.column);
  EXPECT_EQ(pt::ToneCount(), c.tones);
  EXPECT_EQ(PromptRow(4), c.row4);
  EXPECT_EQ(PromptRow(5), "Sorting in asending order");
  for (int row = 6; row <= 13; ++row) EXPECT_EQ(PromptRow(row), "") << "row " << row;
  // The stored row and the real cursor are checked separately, since one could move without the
  // other.
  EXPECT_EQ(app::Run().RowCursor, 6);
  EXPECT_EQ(platform::CursorColumn(), 1);
  EXPECT_EQ(platform::CursorRow(), 6);
}

// The accepted number is written over the typed text: " 12" covers three cells, "12" replaces two
// of them, and the leftover 2 makes the row read 122 although the column is 12. The entry 65548 is
// 65536 + 12, so a range check made after cutting it to 16 bits would wrongly accept 12. Empty
// lines are skipped without a tone, so in the case with 500 only that number counts as refused.
const ColumnCase kColumnCases[] = {
    {"Twelve", "12\r", 12, 0, "Starting sort with column: 12"},
    {"BlankThenTwelveLeavesTheTypedTail", " 12\r", 12, 0, "Starting sort with column: 122"},
    {"OneAndLast", "141\r", 141, 0, "Starting sort with column: 141"},
    {"ZeroRefusedThenTwelve", "0\r12\r", 12, 1, "Starting sort with column: 12"},
    {"AboveTheLastRefused", "142\r1\r", 1, 1, "Starting sort with column: 1"},
    {"NegativeRefused", "-5\r7\r", 7, 1, "Starting sort with column: 7"},
    {"LowSixteenBitsInRangeStillRefused", "65548\r3\r", 3, 1, "Starting sort with column: 3"},
    {"LongRefusedEntryClearedWhereItWrapped", "+000000000000000000001000\r9\r", 9, 1,
     "Starting sort with column: 9"},
    {"RefusedAfterSkippedEmptyLinesClearedBelow", "\r\r500\r20\r", 20, 1,
     "Starting sort with column: 20"},
    {"TwoRefusals", "999\r0\r5\r", 5, 2, "Starting sort with column: 5"},
};

INSTANTIATE_TEST_SUITE_P(Entries, ColumnTest, ::testing::ValuesIn(kColumnCases),
                         [](const ::testing::TestParamInfo<ColumnCase>& info) {
                           return std::string(info.param.name);
                         });

// A number out of range is refused with a tone and asked for again, but text that is no number
// ends the process, hence the child. The exit code and the error text must both carry 106.
TEST_F(AppTest, ColumnThatIsNoNumberIsTheRunTimeError106) {
  WriteFile("in.txt", "a\r\n");
  support::ChildEnd end = RunInChild([] {
    SetParameters({"in.txt", "out.txt"});
    app::AskFileNames();
    pt::ScriptKeys("abc\r");
    app::AskSortColumn();
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.exitCode, 106);
  EXPECT_NE(end.errorText.find("Runtime error 106"), std::string::npos) << end.errorText;
}

}  // namespace
}  // namespace apptest
