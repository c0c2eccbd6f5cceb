// The real binary sorting files named on the command line: the progress lines,
// the output bytes, the column prompt's entries, a key that stops the reading,
// an output that cannot be created, and the run with no terminal at all.
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/tavix_fixture.h"

namespace e2etest {
namespace {

const std::string kThreeLines = "zeta\r\nalpha\r\nMike\r\n";

class SortRunTest : public TavixTest {
 protected:
  // Runs `tavix in.txt out.txt` to its end with the column typed, checking
  // every line of the PromptArea, the final cursor and the exit code.
  void SortAndCheck(const std::string& input, const std::string& typedColumn,
                    const std::string& shownColumn, int lines) {
    Write("in.txt", input);
    Start({"in.txt", "out.txt"});
    ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
    Session().Send(typedColumn);
    std::string sorted = "Sorted " + std::to_string(lines) + " lines";
    // A normal end leaves the cursor at PromptArea (1, 1), after the last
    // line; the note of cut lines, when there were any, stands there and
    // ends with a line end.
    const int cut = ReadTextLines(input).CutCount();
    const std::string note = cut == 0 ? "" : "Lines cut to 140 characters: " + std::to_string(cut);
    ASSERT_TRUE(Session().WaitFor([&](const VtScreen& s) {
      return s.CursorColumn() == kPromptColumn && s.CursorRow() == PromptRow(cut == 0 ? 1 : 2) &&
             TextAt(s, kPromptColumn, PromptRow(11), sorted);
    })) << Screen().Dump();
    const VtScreen& s = Screen();
    EXPECT_TRUE(PromptLineIs(s, 1, note));
    EXPECT_TRUE(PromptLineIs(s, 2, "Text file to sort: in.txt"));
    EXPECT_TRUE(PromptLineIs(s, 3, "Output file name : out.txt"));
    EXPECT_TRUE(PromptLineIs(s, 4, "Starting sort with column: " + shownColumn));
    EXPECT_TRUE(PromptLineIs(s, 5, "Sorting in asending order"));
    EXPECT_TRUE(PromptLineIs(s, 6, "Please stand by..."));
    EXPECT_TRUE(PromptLineIs(s, 7, "Reading the file: in.txt"));
    EXPECT_TRUE(PromptLineIs(s, 8, "Sorting the file: in.txt"));
    EXPECT_TRUE(PromptLineIs(s, 9, "Sort completed"));
    EXPECT_TRUE(PromptLineIs(s, 10, "Writing the file: out.txt"));
    EXPECT_TRUE(PromptLineIs(s, 11, sorted));
    // Text after a 26 that was not sorted is said on the free row below.
    EXPECT_TRUE(PromptLineIs(
        s, 12, ReadTextLines(input).textAfterEnd ? "Text after character 26 not sorted" : ""));
    EXPECT_TRUE(PromptLineIs(s, 13, ""));
    for (int n = 2; n <= 11; ++n) {
      EXPECT_TRUE(SpanInAttribute(s, kPromptColumn, PromptRow(n), 14, kTextAttribute));
    }
    ExpectExit(0);
    EXPECT_TRUE(NoScratchFilesLeft());
    EXPECT_EQ(Read("in.txt"), input) << "the input changed";
  }
};

// Whole runs that differ only in the file and the column.
struct RunCase {
  const char* name;    // test label
  std::string input;   // bytes of in.txt
  std::string typed;   // keys at the column prompt
  std::string shown;   // what row 4 shows from column 28 at the end
  int column;          // the column the sort must use
  int lines;           // the count in "Sorted N lines"
  std::string output;  // expected bytes of out.txt
  friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
};

class SortRunCaseTest : public SortRunTest, public testing::WithParamInterface<RunCase> {};

TEST_P(SortRunCaseTest, SortsAndReports) {
  const RunCase& c = GetParam();
  SortAndCheck(c.input, c.typed, c.shown, c.lines);
  EXPECT_EQ(Read("out.txt"), c.output);
  EXPECT_EQ(SortedOutput(c.input, c.column), c.output) << "the case disagrees with the rules";
}

INSTANTIATE_TEST_SUITE_P(
    Files, SortRunCaseTest,
    testing::Values(
        RunCase{"ThreeLinesColumnOne", kThreeLines, "1\r", "1", 1, 3,
                "alpha\r\nMike\r\nzeta\r\n\x1a"},
        RunCase{"ColumnThreeBlanksTheStart", "zzB\r\naaA\r\nx\r\n", "3\r", "3", 3, 3,
                "x\r\naaA\r\nzzB\r\n\x1a"},
        RunCase{"EmptyFile", "", "1\r", "1", 1, 0, "\x1a"},
        RunCase{"CarriageReturnAloneEndsALine", "b\rz\r\na", "1\r", "1", 1, 3,
                "a\r\nb\r\nz\r\n\x1a"},
        // Text of bare line feeds stays so, without the 26; the first line end
        // decides for a mixed file.
        RunCase{"BareLineFeedsStayBare", "b\nz\ra\r\n", "1\r", "1", 1, 3, "a\nb\nz\n"},
        RunCase{"LastBareLineWithoutLineEnd", "zeta\nalpha\nMike", "1\r", "1", 1, 3,
                "alpha\nMike\nzeta\n"},
        RunCase{"CutBeforeACharacterAcrossByte140", std::string(139, 'y') + "\xc3\xa9s\nx\n",
                "1\r", "1", 1, 2, "x\n" + std::string(139, 'y') + "\n"},
        RunCase{"InvalidUtf8CutAtByte140", std::string(139, 'y') + "\xe9\xe9\r\nx\r\n", "1\r",
                "1", 1, 2, "x\r\n" + std::string(139, 'y') + "\xe9\r\n\x1a"},
        RunCase{"EndCharacterStopsTheInput", "b\r\na\r\n\x1azzz\r\n", "1\r", "1", 1, 2,
                "a\r\nb\r\n\x1a"},
        RunCase{"LastLineWithoutLineEnd", "b\r\na", "1\r", "1", 1, 2, "a\r\nb\r\n\x1a"},
        RunCase{"HighBytesAfterAscii", "\xe9t\xe9\r\nzoo\r\n\x80\r\n", "1\r", "1", 1, 3,
                "zoo\r\n\x80\r\n\xe9t\xe9\r\n\x1a"},
        // The column prompt's entries: the number is written over the start of
        // what was typed.
        RunCase{"BlankThenNumberLeavesTheTypedTail", "1a3\r\n2b2\r\n3c1\r\n", " 3\r", "33", 3, 3,
                "3c1\r\n2b2\r\n1a3\r\n\x1a"},
        RunCase{"PlusSign", "1a3\r\n2b2\r\n3c1\r\n", "+2\r", "22", 2, 3,
                "1a3\r\n2b2\r\n3c1\r\n\x1a"},
        RunCase{"HexNumber", "10\r\n01\r\n", "$2\r", "22", 2, 2, "10\r\n01\r\n\x1a"},
        RunCase{"RestOfTheLineDropped", "ab\r\nba\r\n", "2 9 x\r", "2 9 x", 2, 2,
                "ba\r\nab\r\n\x1a"},
        RunCase{"BackspaceWhileTyping", "ab\r\nba\r\n", "9\x7f" "2\r", "2", 2, 2,
                "ba\r\nab\r\n\x1a"},
        RunCase{"EmptyLineIsSkipped", "ab\r\nba\r\n", "\r2\r", "2", 2, 2, "ba\r\nab\r\n\x1a"}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// A column outside 1..141 would blank memory beyond the key: it is refused with
// a beep and asked again on the same row, the typed text cleared.
struct RefusedColumnCase {
  const char* name;   // test label
  std::string typed;  // the refused entry, Enter included
  friend void PrintTo(const RefusedColumnCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedColumnTest : public SortRunTest,
                          public testing::WithParamInterface<RefusedColumnCase> {};

TEST_P(RefusedColumnTest, BeepsAndAsksAgain) {
  Write("in.txt", kThreeLines);
  Start({"in.txt", "out.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  int bells = Screen().BellCount();
  Session().Send(GetParam().typed);
  ASSERT_TRUE(Session().WaitFor([&](const VtScreen& s) {
    return s.BellCount() > bells && s.CursorVisible() && s.CursorColumn() == kColumnEntry &&
           s.CursorRow() == PromptRow(4);
  })) << Screen().Dump();
  EXPECT_EQ(Screen().BellCount(), bells + 1);
  EXPECT_TRUE(PromptLineIs(Screen(), 4, "Starting sort with column:"));
  EXPECT_TRUE(PromptLineIs(Screen(), 5, ""));
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  EXPECT_TRUE(PromptLineIs(Screen(), 4, "Starting sort with column: 1"));
  ExpectExit(0);
  EXPECT_EQ(Read("out.txt"), "alpha\r\nMike\r\nzeta\r\n\x1a");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, RefusedColumnTest,
    testing::Values(RefusedColumnCase{"Zero", "0\r"}, RefusedColumnCase{"Negative", "-5\r"},
                    RefusedColumnCase{"JustPastTheKey", "142\r"},
                    RefusedColumnCase{"LowByteWouldBeOne", "257\r"},
                    RefusedColumnCase{"HugeNumber", "2147483647\r"}),
    [](const testing::TestParamInfo<RefusedColumnCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(SortRunTest, ColumnOneHundredFortyOneGivesBlankKeys) {
  // The largest column accepted: every key is blanks, so the run still ends
  // in order with every line written.
  SortAndCheck(kThreeLines, "141\r", "141", 3);
  EXPECT_TRUE(IsSortedOutputOf(*Read("out.txt"), kThreeLines, 141));
}

TEST_F(SortRunTest, LargeFileSpillsToTheWorkFileAndComesBackInOrder) {
  const std::string input = RandomLines(32767, 180, 12345);
  SortAndCheck(input, "20\r", "20", 32767);
  EXPECT_TRUE(IsSortedOutputOf(*Read("out.txt"), input, 20));
}

TEST_F(SortRunTest, SortOntoItselfReplacesTheInput) {
  Write("in.txt", kThreeLines);
  Start({"in.txt", "./in.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  ExpectExit(0);
  EXPECT_EQ(Read("in.txt"), "alpha\r\nMike\r\nzeta\r\n\x1a");
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.txt"});
}

// A key that waits while the input is read ends the run at once: exit 1, no
// message, no output file, the input untouched. The key is typed right behind
// the column's Enter, so it is waiting when the reading of the large file
// starts, whatever the machine's speed.
TEST_F(SortRunTest, KeyDuringReadingEndsTheRunAtOnce) {
  const std::string input = RandomLines(32767, 100, 777);
  Write("in.txt", input);
  Start({"in.txt", "out.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  Session().Send("20\rx");
  ASSERT_TRUE(AwaitPrompt(7, "Reading the file: in.txt"));
  ExpectExit(1);
  EXPECT_FALSE(Screen().Contains("Sorting the file")) << "the run went on to sort";
  EXPECT_FALSE(Screen().Contains("Sorted"));
  EXPECT_FALSE(Exists("out.txt"));
  EXPECT_EQ(Read("in.txt"), input);
}

TEST_F(SortRunTest, OutputInAMissingDirectoryCannotBeCreated) {
  Write("in.txt", kThreeLines);
  Start({"in.txt", "nodir/out.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  Session().Send("1\r");
  ASSERT_TRUE(AwaitFatal("Could not create nodir/out.txt"));
  EXPECT_TRUE(PromptLineIs(Screen(), 9, "Sort completed"));
  EXPECT_FALSE(Screen().Contains("Writing the file"));
  ExpectExit(1);
  EXPECT_EQ(Read("in.txt"), kThreeLines);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.txt"});
}

// A fatal message of 80 characters or more reaches the bottom-right cell and
// scrolls the screen one row: its first 80 characters stand on row 24, the
// rest at the start of row 25, the row cleared to its end in grey on black.
struct LongMessageCase {
  const char* name;  // test label
  int nameLength;    // characters of the output name (in a missing directory)
  friend void PrintTo(const LongMessageCase& c, std::ostream* os) { *os << c.name; }
};

class LongMessageTest : public SortRunTest, public testing::WithParamInterface<LongMessageCase> {};

TEST_P(LongMessageTest, ScrollsTheScreenOneRow) {
  Write("in.txt", kThreeLines);
  const std::string output = "nodir/" + std::string(GetParam().nameLength - 6, 'n');
  const std::string message = "Could not create " + output;
  Start({"in.txt", output});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  Session().Send("1\r");
  std::u32string last = support::DecodeUtf8(message.substr(80));
  last.resize(80, U' ');
  ASSERT_TRUE(Session().WaitFor([&](const VtScreen& s) {
    return s.RowText(24) == message.substr(0, 80) && s.RowText(25) == support::Utf8(last) &&
           SpanInAttribute(s, 1, 24, 80, kFatalAttribute) &&
           SpanInAttribute(s, 1, 25, 80, kFatalAttribute);
  })) << Screen().Dump();
  // Everything above moved up with it.
  EXPECT_TRUE(TextAt(Screen(), 30, 1, "Tavix"));
  EXPECT_TRUE(TextAt(Screen(), kPromptColumn, PromptRow(9) - 1, "Sort completed"));
  ExpectExit(1);
  EXPECT_EQ(Read("in.txt"), kThreeLines);
}

INSTANTIATE_TEST_SUITE_P(Names, LongMessageTest,
                         testing::Values(LongMessageCase{"EightyCharacters", 63},
                                         LongMessageCase{"LongestName", 66}),
                         [](const testing::TestParamInfo<LongMessageCase>& info) {
                           return std::string(info.param.name);
                         });

// LF-only text sorted onto itself stays LF-only and keeps every line.
TEST_F(SortRunTest, LineFeedFileOntoItselfStaysLineFeedAndWhole) {
  std::string input;
  for (int i = 100; i >= 1; --i) input += "item " + std::to_string(i) + "\n";
  Write("notes.txt", input);
  Start({"notes.txt", "notes.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 100 lines"));
  ExpectExit(0);
  EXPECT_TRUE(SameBytes(Read("notes.txt"), SortedOutput(input, 1)));
  EXPECT_EQ(Read("notes.txt")->size(), input.size());
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"notes.txt"});
}

// A line cut to 140 characters is reported when the output is another file;
// it refuses a sort onto the input, which stays byte for byte as it was.
TEST_F(SortRunTest, CutLinesAreReportedOrRefuseToReplaceTheInput) {
  const std::string input = "b\r\n" + std::string(150, 'a') + "\r\nc\r\n";
  SortAndCheck(input, "1\r", "1", 3);
  EXPECT_EQ(Read("out.txt"), std::string(140, 'a') + "\r\nb\r\nc\r\n\x1a");

  Start({"in.txt", "in.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  Session().Send("1\r");
  ASSERT_TRUE(AwaitFatal("Lines longer than 140 characters: file not replaced"));
  EXPECT_TRUE(PromptLineIs(Screen(), 9, "Sort completed"));
  EXPECT_FALSE(Screen().Contains("Writing the file"));
  ExpectExit(1);
  EXPECT_TRUE(SameBytes(Read("in.txt"), input));
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"in.txt", "out.txt"}));
}

// Each parameter is one name, used whole: a blank does not split it, and a
// name of 66 characters is the longest the run takes.
TEST_F(SortRunTest, ParametersAreNamesUsedWhole) {
  const std::string input = "my file.txt";
  const std::string output = std::string(62, 'o') + ".txt";  // 66 characters
  Write(input, kThreeLines);
  Write("file.txt", "unrelated\r\n");
  Start({input, output});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  EXPECT_TRUE(PromptLineIs(Screen(), 2, "Text file to sort: my file.txt"));
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  ExpectExit(0);
  EXPECT_EQ(Read(output), "alpha\r\nMike\r\nzeta\r\n\x1a");
  EXPECT_EQ(Read("file.txt"), "unrelated\r\n");
  EXPECT_EQ(Read(input), kThreeLines);
}

// A name of more than 66 characters is never cut into another name: the run
// ends before anything is created.
TEST_F(SortRunTest, ANameLongerThan66CharactersEndsTheRun) {
  const std::string name = std::string(66, 'f') + ".txt";  // 70 characters
  for (const std::vector<std::string>& parameters :
       {std::vector<std::string>{"in.txt", name}, std::vector<std::string>{name, "out.txt"}}) {
    SCOPED_TRACE(parameters[0]);
    Write("in.txt", kThreeLines);
    Write(name, kThreeLines);
    Start(parameters);
    ASSERT_TRUE(AwaitFatal("File name longer than 66 bytes"));
    ExpectExit(1);
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{name, "in.txt"}));
    EXPECT_EQ(Read(name), kThreeLines);
  }
}

// With no terminal at all (a script: keys from a pipe, no controlling
// terminal) the run works the same and shows no screen: a run that sorted
// completely writes nothing on standard error, a note is one line there, and
// so is the message of every other end, "tavix: " first.
struct PlainCase {
  const char* name;                       // test label
  std::string keys;                       // standard input
  int exitCode;                           // expected
  std::string errorText;                  // all of standard error, "tavix: " lines
  std::optional<std::string> output;      // expected out.txt; nullopt: it must not exist
  std::string input = kThreeLines;        // in.txt
  std::string outputName = "out.txt";     // the second name
  friend void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.name; }
};

class NoTerminalTest : public TavixTest, public testing::WithParamInterface<PlainCase> {};

const std::string kSortedThree = "alpha\r\nMike\r\nzeta\r\n\x1a";
const std::string kLongLine = std::string(150, 'y') + "\r\nb\r\n";
// A run-time error's report; its place is the program's.
const std::string kReport106 = "tavix: Runtime error 106 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n";

TEST_P(NoTerminalTest, WritesOnlyItsMessages) {
  const PlainCase& c = GetParam();
  Write("in.txt", c.input);
  if (c.outputName != "out.txt") Write("out.txt", "untouched");
  support::PlainRun run = support::RunWithoutTerminal({TAVIX_BINARY, "in.txt", c.outputName},
                                                      dir_.Path(), c.keys);
  ASSERT_FALSE(run.timedOut) << run.err;
  ASSERT_TRUE(run.status.exited) << "signal " << run.status.signal;
  EXPECT_EQ(run.status.code, c.exitCode) << run.err;
  EXPECT_EQ(run.out, "");
  if (c.errorText == kReport106) {
    EXPECT_TRUE(std::regex_match(run.err, std::regex(c.errorText))) << run.err;
  } else {
    EXPECT_EQ(run.err, c.errorText);
  }
  if (!c.output) {
    EXPECT_TRUE(!Exists("out.txt") || Read("out.txt") == "untouched");
  } else {
    EXPECT_EQ(Read("out.txt"), *c.output);
  }
  EXPECT_EQ(Read("in.txt"), c.input);
  EXPECT_TRUE(NoScratchFilesLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, NoTerminalTest,
    testing::Values(
        PlainCase{"Sorts", "1\r", 0, "", kSortedThree},
        PlainCase{"LineFeedEndsTheEntryToo", "1\n", 0, "", kSortedThree},
        // The notes of a complete sort: one line each, exit code 0.
        PlainCase{"LinesCut", "1\r", 0, "tavix: Lines cut to 140 characters: 1\n",
                  "b\r\n" + std::string(140, 'y') + "\r\n\x1a", kLongLine},
        PlainCase{"TextAfterTheEnd", "1\r", 0, "tavix: Text after character 26 not sorted\n",
                  kSortedThree, kThreeLines + "\x1a" "more\r\n"},
        PlainCase{"BothNotes", "1\r", 0,
                  "tavix: Text after character 26 not sorted\n"
                  "tavix: Lines cut to 140 characters: 1\n",
                  "b\r\n" + std::string(140, 'y') + "\r\n\x1a", kLongLine + "\x1a" "more"},
        // The failures: the message, as the screen shows it, on one line.
        PlainCase{"SortError", "1\r", 1, "tavix: Error:  can only sort 32767 records.\n",
                  std::nullopt, RandomLines(32768, 3, 5)},
        PlainCase{"CouldNotCreate", "1\r", 1, "tavix: Could not create missing/out.txt\n",
                  std::nullopt, kThreeLines, "missing/out.txt"},
        PlainCase{"RefusedReplacement", "1\r", 1,
                  "tavix: Lines longer than 140 characters: file not replaced\n", std::nullopt,
                  kLongLine, "in.txt"},
        PlainCase{"NotANumber", "x\r", 106, kReport106, std::nullopt},
        // A key after the column is a key pressed while the file is read: the
        // run ends at once, as at a terminal, with no message to write.
        PlainCase{"AKeyWhileReading", "1\rx", 1, "", std::nullopt},
        // The keys run out before the column is complete: the break, not a hang.
        PlainCase{"KeysEndBeforeTheColumn", "1", 255, "tavix: ^C\n", std::nullopt}),
    [](const testing::TestParamInfo<PlainCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2etest
