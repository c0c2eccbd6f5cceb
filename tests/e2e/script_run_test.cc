// Runs that scripts make, end to end: --column=N answers the column prompt
// (or is refused before anything starts); a run given both names and the
// column waits for no key and reads keys from a terminal only; and keys that
// are not typed at a terminal never fill the input field, so a file to sort
// that cannot be read ends the run saying so.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/tavix_fixture.h"

namespace e2etest {
namespace {

const std::string kThreeLines = "zeta\r\nalpha\r\nMike\r\n";
const std::string kRefusal = "Column must be a number from 1 to 141";

// Lines whose order differs from one column to the next.
const std::string kLines = RandomLines(40, 30, 11);

// The run with no terminal at all; input nullopt: standard input is /dev/null.
support::PlainRun RunScript(const std::vector<std::string>& parameters, const std::string& dir,
                            const std::optional<std::string>& input) {
  std::vector<std::string> argv = {TAVIX_BINARY};
  argv.insert(argv.end(), parameters.begin(), parameters.end());
  if (!input) {
    argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$@\" </dev/null", "sh"});
  }
  return support::RunWithoutTerminal(argv, dir, input.value_or(""));
}

// ---- The column from the command line ----------------------------------------------

struct GivenCase {
  const char* name;                  // test label
  std::vector<std::string> parameters;
  std::optional<std::string> input;  // standard input, a pipe holding these bytes; nullopt: /dev/null
  int column;                        // the column sorted on
  std::string output = "out.txt";    // where the sorted lines go
  friend void PrintTo(const GivenCase& c, std::ostream* os) { *os << c.name; }
};

class GivenColumnTest : public TavixTest, public testing::WithParamInterface<GivenCase> {};

// The column is shown as a typed one is, the lines are sorted on it, and no
// key is read for it: standard input holds no column (it is empty, /dev/null
// or stray bytes), and a key read at its end would be the break key.
TEST_P(GivenColumnTest, AnswersTheColumnPrompt) {
  const GivenCase& c = GetParam();
  Write("in.txt", kLines);
  support::PlainRun run = RunScript(c.parameters, dir_.Path(), c.input);
  ASSERT_FALSE(run.timedOut) << run.err;
  ASSERT_TRUE(run.status.exited) << "signal " << run.status.signal;
  EXPECT_EQ(run.status.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "") << "a complete sort with no terminal writes nothing";
  std::optional<std::string> sorted = Read(c.output);
  ASSERT_TRUE(sorted.has_value()) << run.err;
  EXPECT_TRUE(IsSortedOutputOf(*sorted, kLines, c.column));
  std::vector<std::string> entries = {"in.txt"};
  if (c.output != "in.txt") entries.push_back(c.output);
  EXPECT_EQ(dir_.Entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, GivenColumnTest,
    testing::Values(
        GivenCase{"First", {"--column=20", "in.txt", "out.txt"}, "", 20},
        GivenCase{"BetweenTheNames", {"in.txt", "--column=+20", "out.txt"}, "stray keys\r", 20},
        GivenCase{"Last", {"in.txt", "out.txt", "--column=020"}, std::nullopt, 20},
        GivenCase{"Hexadecimal", {"--column=$14", "in.txt", "out.txt"}, "x", 20},
        GivenCase{"One", {"in.txt", "out.txt", "--column=1"}, "1\r", 1},
        GivenCase{"OneHundredFortyOne", {"in.txt", "out.txt", "--column=$8D"}, std::nullopt, 141},
        // The text to sort on standard input is all text: none of it is a key.
        GivenCase{"DataOnStandardInput", {"--column=3", "", "out.txt"}, kLines, 3},
        // One name: the output field is still asked, the Enter taking the name
        // offered, and no key is read for the column.
        GivenCase{"OneNameOutputAsked", {"--column=2", "in.txt"}, "\r", 2, "in.txt"}),
    [](const testing::TestParamInfo<GivenCase>& info) { return std::string(info.param.name); });

// Anything but one number from 1 to 141 is refused on standard error before
// the console starts: no screen, no key read, nothing created.
TEST_F(TavixTest, ABadColumnOptionIsRefusedBeforeAnythingStarts) {
  const std::vector<std::vector<std::string>> options = {
      {"--column=0"},      {"--column=142"},      {"--column=-20"},   {"--column="},
      {"--column"},        {"--column=abc"},      {"--column=20x"},   {"--column= 20"},
      {"--column=$"},      {"--column=65556"},    {"--column=2147483648"},
      {"--column=" + std::string(31, '0') + "20"},  // longer than the prompt looks at
      {"--column=20", "--column=20"},             {"--column=20", "--column=0"},
  };
  Write("in.txt", kThreeLines);
  for (const std::vector<std::string>& words : options) {
    SCOPED_TRACE(testing::PrintToString(words));
    std::vector<std::string> parameters = {"in.txt"};
    parameters.insert(parameters.end(), words.begin(), words.end());
    parameters.push_back("out.txt");
    support::PlainRun run = RunScript(parameters, dir_.Path(), "1\r");
    ASSERT_FALSE(run.timedOut) << run.err;
    EXPECT_TRUE(run.status.exited);
    EXPECT_EQ(run.status.code, 1);
    EXPECT_EQ(run.err, kRefusal + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.txt"});
  }
}

// On a terminal the refusal is the one line, and the terminal is not set up.
TEST_F(TavixTest, ABadColumnOptionAtATerminalIsOneLine) {
  Write("in.txt", kThreeLines);
  Start({"--column=0", "in.txt", "out.txt"});
  std::optional<ExitStatus> status = Session().WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 1);
  EXPECT_EQ(Session().Output(), kRefusal + "\r\n");  // the terminal's own line-end translation
  EXPECT_TRUE(support::SameModes(Session().Modes(), Session().InitialModes()));
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.txt"});
}

// A file named like the option is a name when given with its directory.
TEST_F(TavixTest, AFileNamedLikeTheOptionIsGivenWithItsDirectory) {
  Write("--column=5", kLines);
  support::PlainRun run =
      RunScript({"./--column=5", "out.txt", "--column=2"}, dir_.Path(), std::nullopt);
  ASSERT_FALSE(run.timedOut) << run.err;
  EXPECT_EQ(run.status.code, 0) << run.err;
  std::optional<std::string> sorted = Read("out.txt");
  ASSERT_TRUE(sorted.has_value()) << run.err;
  EXPECT_TRUE(IsSortedOutputOf(*sorted, kLines, 2));
  EXPECT_EQ(Read("--column=5"), kLines);
}

// ---- Option words and names ------------------------------------------------------------

// Any word before "--" that starts with "-" and is no option ends the run
// before anything starts, naming the word: a typo is never taken for a file.
TEST_F(TavixTest, AnUnknownOptionIsRefusedBeforeAnythingStarts) {
  const std::vector<std::string> words = {"-x",       "--colum=5", "-H",     "--help=1",
                                          "--versions", "-hx",     "---",    "-column=5",
                                          "--Column=5", "-\t"};
  Write("in.txt", kThreeLines);
  for (const std::string& word : words) {
    SCOPED_TRACE(support::Printable(word));
    // Before the names, between them, and after a good column option.
    for (const std::vector<std::string>& parameters :
         {std::vector<std::string>{word, "in.txt", "out.txt"},
          std::vector<std::string>{"in.txt", word, "out.txt", "--"},
          std::vector<std::string>{"--column=2", "in.txt", "out.txt", word}}) {
      support::PlainRun run = RunScript(parameters, dir_.Path(), "1\r");
      ASSERT_FALSE(run.timedOut) << run.err;
      EXPECT_EQ(run.status.code, 1);
      EXPECT_EQ(run.err, "Unknown option: " + word + " (tavix --help shows the usage)\n");
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.txt"});
    }
  }
  // The first unknown word is named; a refused column after it is not looked at.
  support::PlainRun run = RunScript({"-a", "--column=0", "-b", "in.txt"}, dir_.Path(), "1\r");
  EXPECT_EQ(run.err, "Unknown option: -a (tavix --help shows the usage)\n");
}

struct NamesCase {
  const char* name;                   // test label
  std::vector<std::string> parameters;
  std::string input;                  // the file the run is to sort (written as kLines)
  std::string output;                 // the file the sorted lines go to; empty: standard output
  std::optional<std::string> stdinData = std::nullopt;  // nullopt: /dev/null
  friend void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }
};

class NamesTest : public TavixTest, public testing::WithParamInterface<NamesCase> {};

// After "--" every word is a name, and "-" is standard input or output as the
// empty name is: a file named "-" is given as ./- and left alone otherwise.
TEST_P(NamesTest, SortsTheFilesTheWordsName) {
  const NamesCase& c = GetParam();
  const std::string untouched = "not to be read or written\r\n";
  Write("-", untouched);
  if (!c.input.empty()) Write(c.input, kLines);
  support::PlainRun run = RunScript(c.parameters, dir_.Path(), c.stdinData);
  ASSERT_FALSE(run.timedOut) << run.err;
  EXPECT_EQ(run.status.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::optional<std::string> sorted = c.output.empty() ? run.out : Read(c.output);
  ASSERT_TRUE(sorted.has_value());
  EXPECT_TRUE(IsSortedOutputOf(*sorted, kLines, 2));
  if (!c.output.empty()) {
    EXPECT_EQ(run.out, "");
  }
  if (!c.input.empty()) {
    EXPECT_EQ(Read(c.input), kLines);
  }
  if (c.input != "-" && c.output != "-") {
    EXPECT_EQ(Read("-"), untouched);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Words, NamesTest,
    testing::Values(
        NamesCase{"AfterTheEndOfOptions", {"--column=2", "--", "-odd.txt", "out.txt"}, "-odd.txt",
                  "out.txt"},
        NamesCase{"OptionNamesAfterTheEnd", {"--column=2", "--", "--help", "--column=5"},
                  "--help", "--column=5"},
        NamesCase{"ASecondEndIsAName", {"--column=2", "--", "--", "-"}, "--", ""},
        NamesCase{"DashReadsStandardInput", {"--column=2", "-", "out.txt"}, "", "out.txt", kLines},
        NamesCase{"DashWritesStandardOutput", {"--column=2", "in.txt", "-"}, "in.txt", ""},
        NamesCase{"DashAfterTheEnd", {"--column=2", "in.txt", "--", "-"}, "in.txt", ""},
        NamesCase{"AFileNamedDash", {"--column=2", "./-", "out.txt"}, "-", "out.txt"}),
    [](const testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.name); });

// ---- The common forms ------------------------------------------------------------------

// The text from a pipe while the screen and the keys are the terminal's:
// "-" is the pipe, and the run asks nothing.
TEST_F(TavixTest, TheTextFromAPipeAtATerminal) {
  SessionOptions options;
  options.stdinData = kLines;
  Start({"--column=20", "-", "out.txt"}, options);
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 40 lines"));
  ExpectExit(0);
  const std::optional<std::string> sorted = Read("out.txt");
  ASSERT_TRUE(sorted.has_value());
  EXPECT_TRUE(IsSortedOutputOf(*sorted, kLines, 20));
}

// The sorted text into a pipe ("-" is standard output) while the screen is
// on the terminal.
TEST_F(TavixTest, TheSortedTextIntoAPipeAtATerminal) {
  Write("in.txt", kLines);
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  const int reader = open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  SessionOptions options;
  options.stdoutPath = Path("pipe");
  Start({"--column=20", "in.txt", "-"}, options);
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 40 lines"));
  ExpectExit(0);
  std::string sorted;
  char buffer[4096];
  for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) {
    sorted.append(buffer, static_cast<size_t>(n));
  }
  close(reader);
  EXPECT_TRUE(IsSortedOutputOf(sorted, kLines, 20)) << support::Printable(sorted);
}

// The key is the line from a character column on, whatever separates the
// fields: at column 3, "x,b" sorts on "B" and "xxxx,a" on "XX,A".
TEST_F(TavixTest, TheKeyIsACharacterColumnNotAField) {
  Write("in.csv", "xxxx,a\r\nx,b\r\n");
  support::PlainRun run = RunScript({"--column=3", "in.csv", "out.csv"}, dir_.Path(), std::nullopt);
  ASSERT_FALSE(run.timedOut) << run.err;
  EXPECT_EQ(run.status.code, 0) << run.err;
  EXPECT_EQ(Read("out.csv"), "x,b\r\nxxxx,a\r\n\x1a");
}

// ---- A run that asks nothing, at a terminal ------------------------------------------

struct QuietCase {
  const char* name;                  // test label
  std::optional<std::string> input;  // a pipe holding these bytes; nullopt: the terminal
  friend void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }
};

class AsksNothingTest : public TavixTest, public testing::WithParamInterface<QuietCase> {};

// No key is typed and none is waited for; a standard input that is no
// terminal (the keys then come from the terminal) is not read as keys.
TEST_P(AsksNothingTest, SortsWithoutAKey) {
  Write("in.txt", kThreeLines);
  SessionOptions options;
  options.stdinData = GetParam().input;
  Start({"--column=1", "in.txt", "out.txt"}, options);
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  EXPECT_TRUE(PromptLineIs(Screen(), 4, "Starting sort with column: 1"));
  ExpectExit(0);
  EXPECT_EQ(Read("out.txt"), "alpha\r\nMike\r\nzeta\r\n\x1a");
}

// At a terminal a key while the file is read still ends the run (1), and the
// break key works (255). The file to sort is a named pipe that no writer
// opens, so the reading waits until the key comes.
TEST_P(AsksNothingTest, AKeyOrTheBreakWhileReadingEndsIt) {
  struct Ending {
    std::string key;
    int code;
  };
  for (const Ending& e : {Ending{"x", 1}, Ending{std::string(keys::kBreak), 255}}) {
    SCOPED_TRACE(support::Printable(e.key));
    ASSERT_EQ(mkfifo(Path("in.fifo").c_str(), 0600), 0);
    SessionOptions options;
    options.stdinData = GetParam().input;
    Start({"--column=1", "in.fifo", "out.txt"}, options);
    ASSERT_TRUE(AwaitPrompt(7, "Reading the file: in.fifo"));
    ASSERT_TRUE(Session().WaitForSettled([](const VtScreen&) { return true; }));
    Session().Send(e.key);
    ExpectExit(e.code);
    if (e.code == 255) {
      EXPECT_TRUE(Screen().Contains("^C")) << Screen().Dump();
    }
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.fifo"});
    unlink(Path("in.fifo").c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AsksNothingTest,
    testing::Values(QuietCase{"StandardInputIsTheTerminal", std::nullopt},
                    QuietCase{"EmptyPipe", ""},
                    QuietCase{"PipeWithKeys", "20\rx\x1b"}),
    [](const testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

// On a terminal too small for the form the note shows in its place, and the
// run goes on without a key to its end: the sort, or the stop for an input
// that cannot be read.
TEST_F(TavixTest, ASmallTerminalShowsItsNoteAndTheRunGoesOn) {
  const std::string note = "Tavix needs a terminal of 80 columns and 24 rows";
  struct Small {
    int columns, rows;
    std::string input;  // the file to sort named
    int code;
  };
  for (const Small& t : {Small{60, 20, "in.txt", 0}, Small{40, 12, "in.txt", 0},
                         Small{79, 25, "in.txt", 0}, Small{60, 20, "typo.txt", 1}}) {
    SCOPED_TRACE(std::to_string(t.columns) + "x" + std::to_string(t.rows) + " " + t.input);
    Write("in.txt", kThreeLines);
    SessionOptions options;
    options.columns = t.columns;
    options.rows = t.rows;
    Start({"--column=1", t.input, "out.txt"}, options);
    const int shown = std::min(t.columns, static_cast<int>(note.size()));
    ASSERT_TRUE(Session().WaitFor([&](const VtScreen& s) {
      return TextAt(s, 1, 1, note.substr(0, shown));
    })) << Screen().Dump();
    ExpectExit(t.code);
    if (t.code == 0) {
      EXPECT_EQ(Read("out.txt"), "alpha\r\nMike\r\nzeta\r\n\x1a");
      unlink(Path("out.txt").c_str());
    } else {
      EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.txt"});
    }
  }
}

// ---- An input that cannot be read -------------------------------------------------------

struct UnreadableCase {
  const char* name;                    // test label
  std::vector<std::string> parameters;
  std::optional<std::string> input;    // standard input: a pipe of keys; nullopt: the terminal
  std::string shown;                   // the name in "Cannot read file: "
  friend void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }
};

class UnreadableInputTest : public TavixTest,
                            public testing::WithParamInterface<UnreadableCase> {};

// No field is offered: the run ends at once with the name, nothing created.
TEST_P(UnreadableInputTest, EndsTheRunWithItsName) {
  const UnreadableCase& c = GetParam();
  Write("in.txt", kThreeLines);
  ASSERT_EQ(mkdir(Path("adir").c_str(), 0755), 0);
  SessionOptions options;
  options.stdinData = c.input;
  Start(c.parameters, options);
  ASSERT_TRUE(AwaitFatal("Cannot read file: " + c.shown));
  ExpectExit(1);
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"adir", "in.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UnreadableInputTest,
    testing::Values(
        // Both names and the column: at a terminal too.
        UnreadableCase{"AsksNothingMissing", {"--column=20", "typo.txt", "out.txt"}, std::nullopt,
                       "typo.txt"},
        UnreadableCase{"AsksNothingDirectory", {"adir", "out.txt", "--column=20"}, std::nullopt,
                       "adir"},
        // Keys from a pipe, the screen on the terminal.
        UnreadableCase{"PipedKeysTwoNames", {"typo.txt", "out.txt"}, "20\r", "typo.txt"},
        UnreadableCase{"PipedKeysOneName", {"typo.txt"}, "in.txt\r\r20\r", "typo.txt"},
        UnreadableCase{"PipedKeysDirectory", {"adir", "out.txt"}, "in.txt\r20\r", "adir"}),
    [](const testing::TestParamInfo<UnreadableCase>& info) {
      return std::string(info.param.name);
    });

// With no terminal at all the message is the one line on standard error.
TEST_F(TavixTest, PipedKeysAndAMissingInputEndWithoutATerminal) {
  Write("in.txt", kThreeLines);
  for (const std::vector<std::string>& parameters :
       {std::vector<std::string>{"typo.txt", "out.txt"}, std::vector<std::string>{"typo.txt"}}) {
    SCOPED_TRACE(parameters.size());
    support::PlainRun run = RunScript(parameters, dir_.Path(), "in.txt\r20\r");
    ASSERT_FALSE(run.timedOut) << run.err;
    EXPECT_EQ(run.status.code, 1) << run.err;
    EXPECT_EQ(run.err, "tavix: Cannot read file: typo.txt\n");
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.txt"});
  }
}

}  // namespace
}  // namespace e2etest
