// A terminal that cannot place the cursor (TERM=dumb): the screen is never
// drawn there. A run that asks nothing goes on as a run without a terminal
// (its messages on standard error, a key at the terminal still ending it);
// any other ends before anything is created, saying why. The answers of
// --help and --version, runs with no terminal and other TERM values are as
// they always are.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/tavix_fixture.h"

namespace e2etest {
namespace {

const std::string kThreeLines = "zeta\r\nalpha\r\nMike\r\n";
const std::string kThreeSorted = "alpha\r\nMike\r\nzeta\r\n\x1a";
const std::string kDumb = "TERM=dumb";
const std::string kNeedsCursor = "Tavix needs a terminal that can place the cursor (TERM=dumb)";

class DumbTerminalTest : public TavixTest {
 protected:
  // Starts the run at a terminal whose TERM is dumb.
  PtySession& StartDumb(const std::vector<std::string>& parameters, SessionOptions options = {}) {
    options.extraEnv.push_back(kDumb);
    return Start(parameters, options);
  }
  // Waits for the end: its exit code, the terminal's modes as they were.
  void ExpectEnd(int code) {
    std::optional<ExitStatus> status = Session().WaitForExit();
    ASSERT_TRUE(status.has_value()) << "tavix did not end";
    ASSERT_TRUE(status->exited);
    EXPECT_EQ(status->code, code) << support::Printable(Session().Output());
    EXPECT_TRUE(support::SameModes(Session().Modes(), Session().InitialModes()));
  }
  // Waits, a few seconds at most, until the run has set the terminal's modes
  // for single keys.
  bool AwaitKeyModes() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if ((Session().Modes().c_lflag & ICANON) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

// A run that asks nothing: no screen; what a run without a terminal writes
// on standard error (here the terminal, its line ends translated) is all
// that reaches it, and a clean sort writes nothing.
struct AsksNothingCase {
  const char* name;          // test label
  std::string input;         // the file to sort named
  std::string output;        // the output named: "" is the terminal, as plain text
  int code;                  // exit code
  std::string terminal;      // all that reaches the terminal
  friend void PrintTo(const AsksNothingCase& c, std::ostream* os) { *os << c.name; }
};

class DumbAsksNothingTest : public DumbTerminalTest,
                            public testing::WithParamInterface<AsksNothingCase> {};

TEST_P(DumbAsksNothingTest, GoesOnAsWithoutATerminal) {
  const AsksNothingCase& c = GetParam();
  Write("in.txt", kThreeLines);
  StartDumb({"--column=1", c.input, c.output});
  ExpectEnd(c.code);
  EXPECT_EQ(Session().Output(), c.terminal);
  if (c.code == 0 && !c.output.empty()) {
    EXPECT_EQ(Read(c.output), kThreeSorted);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DumbAsksNothingTest,
    testing::Values(
        AsksNothingCase{"SortsAndSaysNothing", "in.txt", "out.txt", 0, ""},
        AsksNothingCase{"AnInputThatCannotBeRead", "typo.txt", "out.txt", 1,
                        "tavix: Cannot read file: typo.txt\r\n"},
        // The terminal as the output: the lines as plain text, no 26.
        AsksNothingCase{"TheTerminalAsTheOutput", "in.txt", "", 0,
                        "alpha\r\nMike\r\nzeta\r\n"}),
    [](const testing::TestParamInfo<AsksNothingCase>& info) { return std::string(info.param.name); });

// A key at that terminal still ends the run (1), and the break key too (255,
// "^C" on standard error). The file to sort is a named pipe that no writer
// opens, so the reading waits until the key comes.
TEST_F(DumbTerminalTest, AKeyAtTheTerminalStillEndsTheRun) {
  struct Ending {
    std::string key;
    int code;
    std::string terminal;  // what reaches the terminal
  };
  for (const Ending& e : {Ending{"x", 1, ""}, Ending{std::string(keys::kBreak), 255, "tavix: ^C\r\n"}}) {
    SCOPED_TRACE(support::Printable(e.key));
    ASSERT_EQ(mkfifo(Path("in.fifo").c_str(), 0600), 0);
    StartDumb({"--column=1", "in.fifo", "out.txt"});
    // The run waits on the pipe once it has set the terminal's modes for keys.
    ASSERT_TRUE(AwaitKeyModes()) << "the keys are not read from the terminal";
    Session().Send(e.key);
    ExpectEnd(e.code);
    EXPECT_EQ(Session().Output(), e.terminal);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.fifo"});
    unlink(Path("in.fifo").c_str());
  }
}

// Every other run needs the screen: it ends at once with the one line on
// standard error, exit code 1, nothing created and the terminal untouched.
struct RefusedCase {
  const char* name;                      // test label
  std::vector<std::string> parameters;   // the command line
  bool standardOutputToAFile;            // the screen would go to the terminal by /dev/tty
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class DumbRefusedTest : public DumbTerminalTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(DumbRefusedTest, EndsBeforeAnythingIsCreated) {
  const RefusedCase& c = GetParam();
  Write("in.txt", kThreeLines);
  SessionOptions options;
  if (c.standardOutputToAFile) options.stdoutPath = Path("stdout.txt");
  StartDumb(c.parameters, options);
  ExpectEnd(1);
  EXPECT_EQ(Session().Output(), kNeedsCursor + "\r\n");
  std::vector<std::string> entries{"in.txt"};
  if (c.standardOutputToAFile) entries.push_back("stdout.txt");
  EXPECT_EQ(dir_.Entries(), entries);
  if (c.standardOutputToAFile) {
    EXPECT_EQ(Read("stdout.txt"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DumbRefusedTest,
    testing::Values(RefusedCase{"NoNames", {}, false},
                    RefusedCase{"OneName", {"in.txt"}, false},
                    RefusedCase{"TwoNamesNoColumn", {"in.txt", "out.txt"}, false},
                    RefusedCase{"AColumnAndOneName", {"--column=1", "in.txt"}, false},
                    RefusedCase{"StandardOutputToAFile", {"in.txt", "out.txt"}, true}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// --help and --version answer as at any terminal.
TEST_F(DumbTerminalTest, HelpAndVersionAnswerAsEver) {
  for (const std::string word : {"--help", "--version"}) {
    SCOPED_TRACE(word);
    Start({word});
    ExpectEnd(0);
    const std::string usual = Session().Output();
    StartDumb({word});
    ExpectEnd(0);
    EXPECT_EQ(Session().Output(), usual);
    EXPECT_NE(usual, "");
  }
}

// With no terminal at all TERM plays no part: a run that asks is answered by
// the keys of its pipe, as always.
TEST_F(DumbTerminalTest, WithoutATerminalTermPlaysNoPart) {
  Write("in.txt", kThreeLines);
  support::PlainRun run = support::RunWithoutTerminal({TAVIX_BINARY, "in.txt", "out.txt"},
                                                      dir_.Path(), "1\r", support::kDefaultWait,
                                                      {kDumb});
  ASSERT_FALSE(run.timedOut);
  EXPECT_TRUE(run.status.exited && run.status.code == 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Read("out.txt"), kThreeSorted);
}

// A TERM that is not "dumb", or none at all, gets the screen.
TEST_F(DumbTerminalTest, AnyOtherTermGetsTheScreen) {
  for (const std::string term : {"TERM", "TERM=vt100", "TERM=dumber", "TERM="}) {
    SCOPED_TRACE(term);
    Write("in.txt", kThreeLines);
    SessionOptions options;
    options.extraEnv = {term};
    Start({"in.txt", "out.txt"}, options);
    ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
    EXPECT_TRUE(PromptLineIs(Screen(), 2, "Text file to sort: in.txt"));
    Session().Send("1\r");
    ExpectExit(0);
    EXPECT_EQ(Read("out.txt"), kThreeSorted);
    unlink(Path("out.txt").c_str());
  }
}

}  // namespace
}  // namespace e2etest
