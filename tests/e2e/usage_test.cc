// --help and --version, end to end: answered on standard output with exit code
// 0 and no screen, with or without a terminal and with standard input closed;
// a failed write is reported on standard error; files of those names are
// sorted when named as ./--help and ./--version.

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/tavix_fixture.h"

namespace e2etest {
namespace {

using support::PlainOutput;

const std::string kVersion = "Tavix 1.2\n";
const std::string kUsageHead = "Usage: tavix [--column=N] [--] [FILE-TO-SORT [OUTPUT-FILE]]\n";
const std::string kThreeLines = "zeta\r\nalpha\r\nMike\r\n";

struct Standalone {
  int code = -1;    // exit code; -1 when a signal ended it
  std::string out;  // standard output, when it was a pipe
  std::string err;  // standard error
};

// Runs tavix with no controlling terminal and standard input closed, so any
// attempt at a screen or a key read would show (the screen would go to
// standard error, a key read would end with 255).
Standalone StandaloneRun(const std::vector<std::string>& parameters, const std::string& cwd,
                         PlainOutput out) {
  support::PlainRunOptions options;
  options.argv = {TAVIX_BINARY};
  options.argv.insert(options.argv.end(), parameters.begin(), parameters.end());
  options.cwd = cwd;
  options.stdinKind = support::PlainInput::kClosed;
  options.stdoutKind = out;
  const support::PlainRun run = support::RunWithoutTerminal(options);
  EXPECT_FALSE(run.timedOut) << "tavix did not end; it wrote: " << run.out << run.err;
  return {run.status.exited ? run.status.code : -1, run.out, run.err};
}

class UsageTest : public TavixTest {};

// The first word that asks decides, wherever it stands; the names beside it
// are not used, so nothing is created and the input is left alone.
TEST_F(UsageTest, AnswersOnStandardOutputWithoutTerminalOrInput) {
  struct Case {
    std::vector<std::string> parameters;
    bool usage;  // the usage is expected, else the version line
  };
  const Case cases[] = {
      {{"--help"}, true},
      {{"--version"}, false},
      {{"in.txt", "--help"}, true},
      {{"in.txt", "out.txt", "--version"}, false},
      {{"--version", "--help"}, false},
      {{"--help", "--version"}, true},
      {{"--column=0", "in.txt", "--help"}, true},  // answered before the column is refused
      {{"--column=20", "--version", "in.txt", "out.txt"}, false},
      {{"-h"}, true},
      {{"in.txt", "-h", "--version"}, true},
      {{"-x", "--help"}, true},          // answered before the unknown option is refused
      {{"--version", "--", "--help"}, false},  // after "--" a name, not an option
  };
  Write("in.txt", kThreeLines);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.parameters));
    Standalone run = StandaloneRun(c.parameters, dir_.Path(), PlainOutput::kPipe);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (c.usage) {
      EXPECT_EQ(run.out.substr(0, kUsageHead.size()), kUsageHead) << run.out;
      EXPECT_EQ(run.out.back(), '\n');
      EXPECT_EQ(run.out.find_first_of("\r\x1b"), std::string::npos);
    } else {
      EXPECT_EQ(run.out, kVersion);
    }
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.txt"});
    EXPECT_EQ(Read("in.txt"), kThreeLines);
  }
}

// Every line of the usage fits an 80-column terminal with room for the cursor.
TEST_F(UsageTest, UsageLinesFitTheTerminal) {
  Standalone run = StandaloneRun({"--help"}, dir_.Path(), PlainOutput::kPipe);
  ASSERT_EQ(run.code, 0) << run.err;
  size_t start = 0;
  for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << run.out.substr(start, end - start);
  }
  EXPECT_EQ(start, run.out.size());
}

// On a terminal the answer is plain text: the terminal is not set up at all
// (no escape sequence, the modes as they were), and no key is waited for.
TEST_F(UsageTest, OnATerminalNothingButTheText) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    Start({option});
    std::optional<ExitStatus> status = Session().WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    const std::string& out = Session().Output();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << support::Printable(out);
    // The terminal's own line-end translation makes each 10 a 13, 10.
    if (std::string(option) == "--version") {
      EXPECT_EQ(out, "Tavix 1.2\r\n");
    } else {
      std::string head = kUsageHead;
      head.insert(head.size() - 1, "\r");
      EXPECT_EQ(out.substr(0, head.size()), head) << support::Printable(out);
    }
    EXPECT_TRUE(support::SameModes(Session().Modes(), Session().InitialModes()));
  }
}

// A write that fails is no answer: its run-time error code, and the report on
// standard error (a full disk gives 101; a closed standard output a failure
// of the device, 162).
TEST_F(UsageTest, FailedWriteEndsWithItsCode) {
  struct Case {
    PlainOutput out;
    int code;
  };
  for (const Case& c : {Case{PlainOutput::kFullDevice, 101}, Case{PlainOutput::kClosed, 162}}) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(option) + " code " + std::to_string(c.code));
      Standalone run = StandaloneRun({option}, dir_.Path(), c.out);
      EXPECT_EQ(run.code, c.code);
      char head[32];
      std::snprintf(head, sizeof head, "Runtime error %03d at ", c.code);
      EXPECT_TRUE(std::regex_match(run.err, std::regex(std::string(head) +
                                                       "[0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
          << run.err;
      EXPECT_TRUE(dir_.Entries().empty());
    }
  }
}

// Files named like the options are sorted when their names do not read as
// options: ./--help to sort, ./--version to write.
TEST_F(UsageTest, FilesOfThoseNamesAreGivenWithADirectory) {
  Write("--help", kThreeLines);
  support::PlainRun run =
      support::RunWithoutTerminal({TAVIX_BINARY, "./--help", "./--version"}, dir_.Path(), "1\r");
  ASSERT_FALSE(run.timedOut) << run.err;
  EXPECT_EQ(run.status.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Read("--version"), "alpha\r\nMike\r\nzeta\r\n\x1a");
  EXPECT_EQ(Read("--help"), kThreeLines);
}

}  // namespace
}  // namespace e2etest
