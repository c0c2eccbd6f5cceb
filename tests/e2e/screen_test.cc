// The real binary on a pseudo-terminal: the screen it lays out, the column
// prompt's run-time error, the break key, small and resized terminals, and
// names that must never reach the terminal raw.
#include <signal.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/tavix_fixture.h"

namespace e2etest {
namespace {

constexpr int kTitleColumn = 30;
const std::string kThreeLines = "zeta\r\nalpha\r\nMike\r\n";

class ScreenTest : public TavixTest {};

TEST_F(ScreenTest, NoParametersDrawsHintTitleAndPromptInWhiteOnCyan) {
  Start({});
  ASSERT_TRUE(AwaitPrompt(2, "Text file to sort: "));
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(2)));
  const VtScreen& s = Screen();

  EXPECT_TRUE(TextAt(s, 23, 25, kHint));
  EXPECT_TRUE(SpanInAttribute(s, 23, 25, 36, kTextAttribute));
  EXPECT_TRUE(TextAt(s, kTitleColumn, 2, "Tavix "));
  EXPECT_TRUE(TextAt(s, kTitleColumn, 3, "      ver. 1.2 "));
  EXPECT_TRUE(SpanInAttribute(s, kTitleColumn, 2, 5, kTextAttribute));
  EXPECT_TRUE(SpanInAttribute(s, kTitleColumn + 6, 3, 8, kTextAttribute));
  // The makers' notice: box rows 3-7 hold text within 22 columns; box row 8
  // (screen row 9) stays blank.
  for (int row = 4; row <= 8; ++row) {
    EXPECT_NE(s.At(kTitleColumn, row).code, U' ') << s.Dump();
    EXPECT_TRUE(TextAt(s, kTitleColumn + 22, row, std::string(29 - 22, ' ')));
  }
  EXPECT_TRUE(TextAt(s, kTitleColumn, 9, std::string(29, ' ')));
  EXPECT_TRUE(PromptLineIs(s, 2, "Text file to sort:"));
  EXPECT_TRUE(SpanInAttribute(s, kPromptColumn, PromptRow(2), 18, kTextAttribute));
  EXPECT_TRUE(s.CursorVisible());

  // Everything the run did not write is as cleared: brown on cyan.
  EXPECT_TRUE(SpanInAttribute(s, 1, 1, 80, kClearedAttribute));
  EXPECT_TRUE(SpanInAttribute(s, 1, 12, 80, kClearedAttribute));
  for (int row = 1; row <= 25; ++row) {
    EXPECT_TRUE(SpanInAttribute(s, 1, row, 22, kClearedAttribute));
    EXPECT_TRUE(SpanInAttribute(s, 67, row, 14, kClearedAttribute));
  }

  Session().Send(keys::kEscape);
  ASSERT_TRUE(AwaitFatal("User Terminated"));
  ExpectExit(1);
}

TEST_F(ScreenTest, TwoNamesAreShownAndTheColumnIsAsked) {
  Write("in.txt", kThreeLines);
  Start({"in.txt", "out.txt"});
  ASSERT_TRUE(AwaitPrompt(4, "Starting sort with column: "));
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  const VtScreen& s = Screen();
  EXPECT_TRUE(PromptLineIs(s, 2, "Text file to sort: in.txt"));
  EXPECT_TRUE(PromptLineIs(s, 3, "Output file name : out.txt"));
  EXPECT_TRUE(SpanInAttribute(s, kPromptColumn, PromptRow(3), 26, kTextAttribute));
  // The hint is blanked once the input file is open, in the text colours.
  EXPECT_TRUE(TextAt(s, 23, 25, std::string(36, ' ')));
  EXPECT_TRUE(SpanInAttribute(s, 23, 25, 36, kTextAttribute));
  EXPECT_TRUE(TextAt(s, kTitleColumn, 2, "Tavix"));

  Session().Send(keys::kBreak);
  ASSERT_TRUE(Await(kColumnEntry, PromptRow(4), "^C"));
  ExpectExit(255);
  EXPECT_FALSE(Exists("out.txt"));
  EXPECT_EQ(Read("in.txt"), kThreeLines);
}

// Entries at the column prompt that hold no valid number end the run with the
// run-time error stop, on the row below the entry.
struct BadNumberCase {
  const char* name;   // test label
  std::string typed;  // keys typed at the column prompt, Enter included
  friend void PrintTo(const BadNumberCase& c, std::ostream* os) { *os << c.name; }
};

class BadColumnTest : public TavixTest, public testing::WithParamInterface<BadNumberCase> {};

TEST_P(BadColumnTest, EndsWithRuntimeError106) {
  Write("in.txt", kThreeLines);
  Start({"in.txt", "out.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  Session().Send(GetParam().typed);
  ASSERT_TRUE(Session().WaitForText("Runtime error")) << Screen().Dump();
  EXPECT_TRUE(HasRuntimeError(Screen(), 106, kPromptColumn, PromptRow(5)));
  ExpectExit(106);
  EXPECT_FALSE(Exists("out.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, BadColumnTest,
    testing::Values(BadNumberCase{"Letters", "abc\r"}, BadNumberCase{"DigitsThenLetter", "12x\r"},
                    BadNumberCase{"SignAlone", "+\r"}, BadNumberCase{"DollarAlone", "$\r"},
                    BadNumberCase{"BeyondThirtyTwoBits", "2147483648\r"},
                    BadNumberCase{"NineHexDigits", "$123456789\r"},
                    BadNumberCase{"BadWordAfterBlanks", "  -x 5\r"}),
    [](const testing::TestParamInfo<BadNumberCase>& info) { return std::string(info.param.name); });

// The break key, from the keyboard or as a signal, at the column prompt and in
// a name field: "^C" at the cursor, exit code 255, the terminal restored.
// Ctrl-C is the break key at the column prompt (in a field it is a key that
// ends the run with its own message, see the exit codes).
struct BreakCase {
  const char* name;       // test label
  bool inField;           // at the input-name field (no parameters) or at the column prompt
  std::string key;        // typed; empty to send the signal instead
  int signal;             // sent when key is empty
  friend void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }
};

class BreakTest : public TavixTest, public testing::WithParamInterface<BreakCase> {};

TEST_P(BreakTest, EndsWithCaretCAnd255) {
  const BreakCase& c = GetParam();
  Write("in.txt", kThreeLines);
  int column = c.inField ? kNameColumn : kColumnEntry;
  int row = c.inField ? PromptRow(2) : PromptRow(4);
  Start(c.inField ? std::vector<std::string>{} : std::vector<std::string>{"in.txt", "out.txt"});
  ASSERT_TRUE(AwaitCursor(column, row));
  if (c.key.empty()) {
    Session().Signal(c.signal);
  } else {
    Session().Send(c.key);
  }
  ASSERT_TRUE(Await(column, row, "^C"));
  ExpectExit(255);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BreakTest,
    testing::Values(BreakCase{"CtrlBackslashAtColumn", false, "\x1c", 0},
                    BreakCase{"SigintAtColumn", false, "", SIGINT},
                    BreakCase{"SigquitAtColumn", false, "", SIGQUIT},
                    BreakCase{"CtrlCAtColumn", false, std::string(keys::kCtrlC), 0},
                    BreakCase{"CtrlBackslashInField", true, "\x1c", 0},
                    BreakCase{"SigintInField", true, "", SIGINT}),
    [](const testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

// Keys typed before the break that the run has not read go with it and never
// reach the shell. The break comes as SIGINT, so the terminal does not flush
// them itself as it does for a typed break key. Caught while the file is
// read, where the break ends the run at once (a look for keys), and where it
// waits for the frame being sent (a write to the terminal).
struct TypedBeforeBreakCase {
  const char* name;  // test label
  bool atFrame;      // held at a frame's write, else at a look for keys
  friend void PrintTo(const TypedBeforeBreakCase& c, std::ostream* os) { *os << c.name; }
};

class KeysBeforeTheBreakTest : public TavixTest,
                               public testing::WithParamInterface<TypedBeforeBreakCase> {};

TEST_P(KeysBeforeTheBreakTest, NeverReachTheShell) {
  const TypedBeforeBreakCase& c = GetParam();
  Write("in.txt", RandomLines(4000, 100, 1861));
  Start({"in.txt", "out.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  ASSERT_TRUE(Session().Freeze()) << "the run could not be held\n" << Screen().Dump();
  if (!Session().Traced()) GTEST_SKIP() << "no tracer may hold the run while it reads the file";
  Session().Send("1\r");
  Session().AwaitTyped();
  const std::string reading = "Reading the file: in.txt";
  ASSERT_TRUE(Session().HoldAt([&](const VtScreen& s, const support::SystemCall& call) {
    if (s.Text(kPromptColumn, PromptRow(7), static_cast<int>(reading.size())) != reading) {
      return false;
    }
    return c.atFrame ? Session().WritesToTerminal(call) : Session().LooksForKeys(call);
  })) << Screen().Dump();
  Session().Send("abc");
  Session().AwaitTyped();
  Session().Signal(SIGINT);
  Session().Continue();
  ASSERT_TRUE(Session().WaitForText("^C")) << Screen().Dump();
  ExpectExit(255);
  EXPECT_EQ(Session().PendingInput(), 0) << "keys typed before the break reach the shell";
  EXPECT_FALSE(Exists("out.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Places, KeysBeforeTheBreakTest,
    testing::Values(TypedBeforeBreakCase{"AtALookForKeys", false},
                    TypedBeforeBreakCase{"WhileAFrameIsSent", true}),
    [](const testing::TestParamInfo<TypedBeforeBreakCase>& info) {
      return std::string(info.param.name);
    });

// 80 x 24, one row short of the screen, shows the screen without its top row.
TEST_F(ScreenTest, TerminalOf80By24ShowsTheBottomRows) {
  SessionOptions options;
  options.rows = 24;
  Start({}, options);
  // Screen row r is terminal row r - 1; columns keep their places.
  ASSERT_TRUE(Await(kPromptColumn, PromptRow(2) - 1, "Text file to sort: "));
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(2) - 1));
  const VtScreen& s = Screen();
  EXPECT_TRUE(TextAt(s, 23, 24, kHint));
  EXPECT_TRUE(TextAt(s, kTitleColumn, 1, "Tavix"));
  EXPECT_TRUE(SpanInAttribute(s, 1, 1, 22, kClearedAttribute));

  // Growing to 80x25 redraws the whole screen in its places.
  Session().Resize(80, 25);
  ASSERT_TRUE(Await(kTitleColumn, 2, "Tavix"));
  ASSERT_TRUE(Await(23, 25, kHint));
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(2)));
  Session().Send(keys::kEscape);
  ASSERT_TRUE(AwaitFatal("User Terminated"));
  ExpectExit(1);
}

// A terminal smaller than 80 x 24 shows one line in place of the form, and
// the form once a resize makes it fit. Keys typed meanwhile, unseen, are
// dropped; Esc, Ctrl-C in a field and the break key still end the run.
const std::string kSizeNote = "Tavix needs a terminal of 80 columns and 24 rows";

struct SmallCase {
  const char* name;                     // test label
  int columns, rows;                    // the terminal at the start
  std::vector<std::string> parameters;  // command line
  std::string typed;                    // keys typed while the note shows
  int grownColumns = 0, grownRows = 0;  // the resize then, 0: none
  int code = 0;                         // the exit code
  std::string shown;                    // on the screen at the end
  friend void PrintTo(const SmallCase& c, std::ostream* os) { *os << c.name; }
};

class SmallTerminalTest : public TavixTest, public testing::WithParamInterface<SmallCase> {};

TEST_P(SmallTerminalTest, ShowsTheNoteUntilTheFormFits) {
  const SmallCase& c = GetParam();
  Write("in.txt", kThreeLines);
  SessionOptions options;
  options.columns = c.columns;
  options.rows = c.rows;
  Start(c.parameters, options);
  const int first = std::min(c.columns, static_cast<int>(kSizeNote.size()));
  ASSERT_TRUE(Session().WaitForSettled([&](const VtScreen& s) {
    return TextAt(s, 1, 1, kSizeNote.substr(0, first));
  })) << Screen().Dump();
  EXPECT_FALSE(Screen().Contains("Text file to sort")) << "the form is drawn\n" << Screen().Dump();
  Session().Send(c.typed);
  if (c.grownColumns == 0) {
    ASSERT_TRUE(Session().WaitForText(c.shown)) << Screen().Dump();
    ExpectExit(c.code);
    return;
  }
  ASSERT_TRUE(Session().WaitForKeysRead()) << Screen().Dump();
  Session().Resize(c.grownColumns, c.grownRows);
  const int shift = c.grownRows < 25 ? 25 - c.grownRows : 0;
  const bool field = c.parameters.empty();
  ASSERT_TRUE(AwaitCursor(field ? kNameColumn : kColumnEntry, PromptRow(field ? 2 : 4) - shift));
  EXPECT_TRUE(TextAt(Screen(), kTitleColumn, 2 - shift, "Tavix") || shift > 0) << Screen().Dump();
  if (field) {
    EXPECT_TRUE(TextAt(Screen(), kPromptColumn, PromptRow(2) - shift,
                       "Text file to sort: " + std::string(25, ' ')))
        << "a key typed unseen reached the field\n" << Screen().Dump();
    Session().Send("in.txt\rout.txt\r");
    ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4) - shift));
  }
  Session().Send("1\r");
  ASSERT_TRUE(Await(kPromptColumn, PromptRow(11) - shift, c.shown));
  ExpectExit(c.code);
  EXPECT_EQ(Read("out.txt"), "alpha\r\nMike\r\nzeta\r\n\x1a");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SmallTerminalTest,
    testing::Values(
        SmallCase{.name = "SixtyByTwentyGrownToTheScreen", .columns = 60, .rows = 20,
                  .parameters = {}, .typed = "abc", .grownColumns = 80, .grownRows = 25,
                  .shown = "Sorted 3 lines"},
        SmallCase{.name = "FortyByTwelveGrownTo80By24", .columns = 40, .rows = 12,
                  .parameters = {"in.txt", "out.txt"}, .typed = "7\r", .grownColumns = 80,
                  .grownRows = 24, .shown = "Sorted 3 lines"},
        SmallCase{.name = "OneColumnShortGrown", .columns = 79, .rows = 25,
                  .parameters = {"in.txt", "out.txt"}, .typed = "7", .grownColumns = 100,
                  .grownRows = 30, .shown = "Sorted 3 lines"},
        SmallCase{.name = "EscInTheField", .columns = 80, .rows = 23, .parameters = {},
                  .typed = "x" + std::string(keys::kEscape), .code = 1,
                  .shown = "User Terminated"},
        SmallCase{.name = "CtrlCInTheField", .columns = 60, .rows = 20, .parameters = {},
                  .typed = std::string(keys::kCtrlC), .code = 1,
                  .shown = "Program terminated by user"},
        SmallCase{.name = "CtrlCAtTheColumnPrompt", .columns = 60, .rows = 20,
                  .parameters = {"in.txt", "out.txt"}, .typed = std::string(keys::kCtrlC),
                  .code = 255, .shown = "^C"},
        SmallCase{.name = "BreakKeyAtTheColumnPrompt", .columns = 40, .rows = 12,
                  .parameters = {"in.txt", "out.txt"}, .typed = std::string(keys::kBreak),
                  .code = 255, .shown = "^C"}),
    [](const testing::TestParamInfo<SmallCase>& info) { return std::string(info.param.name); });

// A resize from one size too small to another still too small draws the note
// again for the new size: on a screen wiped first, as a shell would leave it,
// the note stands cut to 40 columns, then whole on 70. The form comes once
// the terminal is large enough.
TEST_F(ScreenTest, AResizeBetweenTwoTooSmallSizesKeepsTheNote) {
  Write("in.txt", kThreeLines);
  SessionOptions options;
  options.columns = 60;
  options.rows = 20;
  Start({"in.txt", "out.txt"}, options);
  auto noteIn = [](int columns) {
    return [columns](const VtScreen& s) {
      return TextAt(s, 1, 1, kSizeNote.substr(0, static_cast<size_t>(columns))) &&
             !s.Contains("Starting sort");
    };
  };
  ASSERT_TRUE(Session().WaitForSettled(noteIn(60))) << Screen().Dump();
  for (const auto& [columns, rows] : {std::pair{40, 12}, std::pair{70, 20}}) {
    SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
    Session().DrawOver("\x1b[2J");
    Session().Resize(columns, rows);
    ASSERT_TRUE(Session().WaitForSettled(noteIn(columns))) << Screen().Dump();
  }
  Session().Resize(80, 25);
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  ExpectExit(0);
}

TEST_F(ScreenTest, ShrinkingBelowTheLeastSizeShowsTheNoteAndGrowingDrawsTheForm) {
  Write("in.txt", kThreeLines);
  Start({"in.txt", "out.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  Session().Send("2");
  ASSERT_TRUE(Await(kColumnEntry, PromptRow(4), "2"));
  Session().Resize(50, 15);
  ASSERT_TRUE(Session().WaitForSettled([](const VtScreen& s) {
    return TextAt(s, 1, 1, kSizeNote.substr(0, 48)) && !s.Contains("Starting sort");
  })) << Screen().Dump();
  Session().Resize(80, 25);
  // The form comes back whole, what was typed before the shrink with it.
  ASSERT_TRUE(Await(kTitleColumn, 2, "Tavix"));
  ASSERT_TRUE(AwaitPrompt(2, "Text file to sort: in.txt"));
  ASSERT_TRUE(AwaitCursor(kColumnEntry + 1, PromptRow(4)));
  EXPECT_TRUE(TextAt(Screen(), kColumnEntry, PromptRow(4), "2"));
  Session().Send("\r");
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  ExpectExit(0);
  EXPECT_EQ(Read("out.txt"), "zeta\r\nMike\r\nalpha\r\n\x1a");  // from column 2
}

// Started as its session's own command (as `tmux new-window 'tavix ...'`
// does), Tavix is a process group that no shell watches: the kernel discards
// the stop of Ctrl-Z. The terminal, left for the stop, is taken back at once
// and the screen redrawn, so the column is typed as before.
TEST_F(ScreenTest, CtrlZThatCannotStopTakesTheTerminalBack) {
  Write("in.txt", kThreeLines);
  Start({"in.txt", "out.txt"});  // the session leader: an orphaned process group
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  const termios raw = Session().Modes();
  Session().Send("\x1a");
  // The leave puts the cursor below the screen; the redraw brings all back.
  ASSERT_TRUE(Session().WaitFor([](const VtScreen& s) {
    return s.CursorRow() == 25 && s.CursorColumn() == 1;
  })) << Screen().Dump();
  ASSERT_TRUE(Session().WaitForSettled([](const VtScreen& s) {
    return TextAt(s, kTitleColumn, 2, "Tavix") && s.CursorVisible() &&
           s.CursorColumn() == kColumnEntry && s.CursorRow() == PromptRow(4) &&
           TextAt(s, kPromptColumn, PromptRow(4), "Starting sort with column: ");
  })) << Screen().Dump();
  EXPECT_TRUE(support::SameModes(Session().Modes(), raw)) << "the terminal stayed in line mode";
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  ExpectExit(0);
  EXPECT_EQ(Read("out.txt"), "alpha\r\nMike\r\nzeta\r\n\x1a");
}

// Ctrl-Z suspends: the terminal is given back as it was while tavix is
// stopped, and on resume it takes the terminal again and redraws all of it.
TEST_F(ScreenTest, CtrlZSuspendsAndResumeRedrawsTheWholeScreen) {
  Write("in.txt", kThreeLines);
  SessionOptions options;
  options.jobControl = true;  // a process group that the terminal may stop
  Start({"in.txt", "out.txt"}, options);
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  EXPECT_FALSE(support::SameModes(Session().Modes(), Session().InitialModes()));
  Session().Send("\x1a");
  ASSERT_TRUE(Session().WaitForStop()) << Screen().Dump();
  EXPECT_TRUE(support::SameModes(Session().Modes(), Session().InitialModes()))
      << "the terminal is not restored while stopped";
  EXPECT_TRUE(Screen().CursorVisible());
  EXPECT_EQ(Screen().CurrentStyle(), support::Style{});

  // The shell draws meanwhile; resuming brings every cell back.
  Session().DrawOver("\x1b[0m\x1b[2J\x1b[1;1Hshell$ fg\r\n");
  Session().Signal(SIGCONT);
  ASSERT_TRUE(Await(kTitleColumn, 2, "Tavix"));
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  const VtScreen& s = Screen();
  EXPECT_TRUE(PromptLineIs(s, 2, "Text file to sort: in.txt"));
  EXPECT_TRUE(PromptLineIs(s, 4, "Starting sort with column:"));
  EXPECT_TRUE(SpanInAttribute(s, 1, 1, 80, kClearedAttribute));
  EXPECT_TRUE(SpanInAttribute(s, 1, 2, 29, kClearedAttribute));
  EXPECT_FALSE(support::SameModes(Session().Modes(), Session().InitialModes()))
      << "raw mode not taken again";
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  ExpectExit(0);
  EXPECT_EQ(Read("out.txt"), "alpha\r\nMike\r\nzeta\r\n\x1a");
}

// A file name is shown as its code page 437 glyphs: no byte of it reaches the
// terminal raw, so the 8-bit CSI (155) cannot start a sequence.
TEST_F(ScreenTest, HighBytesInANameAreShownAsGlyphs) {
  const std::string name = "in\x9b" "31m\x80\xff.txt";
  Write(name, kThreeLines);
  Start({name, "out.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  EXPECT_TRUE(PromptLineIs(Screen(), 2, "Text file to sort: in¢31mÇ\u00a0.txt"));
  EXPECT_EQ(Session().Output().find("\x9b" "31m"), std::string::npos);
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(7, "Reading the file: in¢31mÇ\u00a0.txt"));
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  ExpectExit(0);
  EXPECT_EQ(Read("out.txt"), "alpha\r\nMike\r\nzeta\r\n\x1a");
}

// UTF-8 names are shown as their characters, on the terminal and in the
// screen a run without one writes to standard error; each row keeps its 80
// columns, a character taking its cells whatever its bytes, and the cursor
// stands where its cell is drawn.
struct Utf8NameCase {
  const char* name;     // test label
  std::string file;     // the name, in UTF-8
  int givenBack;        // the name's bytes less its cells
  friend void PrintTo(const Utf8NameCase& c, std::ostream* os) { *os << c.name; }
};

class Utf8NameTest : public ScreenTest, public testing::WithParamInterface<Utf8NameCase> {};

TEST_P(Utf8NameTest, IsShownAsItsCharacters) {
  const Utf8NameCase& c = GetParam();
  Write(c.file, kThreeLines);
  Start({c.file, "out.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  EXPECT_TRUE(TextAt(Screen(), kPromptColumn, PromptRow(2), "Text file to sort: " + c.file + " "));
  EXPECT_TRUE(TextAt(Screen(), kPromptColumn, PromptRow(3), "Output file name : out.txt "));
  // The cleared colours run to the terminal's last column on the name's row.
  EXPECT_TRUE(SpanInAttribute(Screen(), 67, PromptRow(2), 14, kClearedAttribute));
  EXPECT_EQ(support::DisplayColumns(Screen().RowText(PromptRow(2))), 80);
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(7, "Reading the file: " + c.file));
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  ExpectExit(0);
  EXPECT_EQ(Read("out.txt"), "alpha\r\nMike\r\nzeta\r\n\x1a");

  // With no terminal a message names it as its characters too.
  support::PlainRun run = support::RunWithoutTerminal({TAVIX_BINARY, c.file + "-missing"},
                                                      dir_.Path(), "in.txt\r");
  ASSERT_TRUE(run.status.exited && run.status.code == 1) << run.err;
  EXPECT_EQ(run.err, "tavix: Cannot read file: " + c.file + "-missing\n");
}

// A name offered in the input field: the cursor stands on the cell where the
// field's text goes on, past the characters that take fewer cells than bytes.
TEST_P(Utf8NameTest, FieldCursorStandsWhereItsCellIsDrawn) {
  const Utf8NameCase& c = GetParam();
  Start({c.file + "-missing"});
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(2)));
  EXPECT_TRUE(TextAt(Screen(), kNameColumn, PromptRow(2), c.file + "-missing "));
  Session().Send(keys::kEnd);
  const int bytes = static_cast<int>(c.file.size()) + 8;
  ASSERT_TRUE(AwaitCursor(kNameColumn + bytes - c.givenBack, PromptRow(2)));
  Session().Send(keys::kEscape);
  ASSERT_TRUE(AwaitFatal("User Terminated"));
  ExpectExit(1);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Utf8NameTest,
    testing::Values(Utf8NameCase{"Accents", "r\u00e9sum\u00e9.txt", 2},
                    Utf8NameCase{"WideCharacters", "\u65e5\u672c.txt", 2},
                    Utf8NameCase{"FourBytes", "\U0001F600.txt", 2}),
    [](const testing::TestParamInfo<Utf8NameCase>& info) { return std::string(info.param.name); });

// ESC and BEL in a parameter are characters of the one name it is: they are
// drawn as their PC glyphs, so nothing of the name reaches the terminal as a
// sequence or a bell.
TEST_F(ScreenTest, EscapeBytesInAParameterNeverReachTheTerminal) {
  const std::string name = "in\x1b]0;owned\x07\x1b[2J.txt";
  Write(name, kThreeLines);
  Start({name, "out.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  EXPECT_TRUE(PromptLineIs(Screen(), 2, "Text file to sort: in←]0;owned•←[2J.txt"));
  EXPECT_TRUE(PromptLineIs(Screen(), 3, "Output file name : out.txt"));
  EXPECT_EQ(Session().Output().find("\x1b]0;owned"), std::string::npos);
  EXPECT_EQ(Session().Output().find("\x1b[2J.txt"), std::string::npos);
  EXPECT_EQ(Screen().BellCount(), 0);
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  ExpectExit(0);
  EXPECT_EQ(Read("out.txt"), "alpha\r\nMike\r\nzeta\r\n\x1a");
}

}  // namespace
}  // namespace e2etest
