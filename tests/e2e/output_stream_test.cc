// Where the sorted text goes, end to end: the terminal the screen is drawn on
// (the text drawn as the screen's own lines, every later message on the rows
// after it), and a named pipe that keeps the writing waiting (no reader yet, a
// reader that comes late, a reader that stalls), where a key and the break
// key still end the run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/tavix_fixture.h"

namespace e2etest {
namespace {

constexpr int kStopExitCode = 1;  // a key pressed while the file is written

const std::string kFruit = "pear\r\napple\r\nfig\r\n";
const std::string kFruitSorted = "apple\r\nfig\r\npear\r\n\x1a";

// ------------------------------------------------ the terminal as the output

// The sorted text starts where "Writing the file: " left the cursor,
// PromptArea row 11 (screen row 23, column 23), and goes on as a teletype
// over the whole screen: each further line from column 1, a line wrapping
// after column 80 (a line of 80 cells ends its row, and its line end then
// leaves the next one empty), the screen scrolling once the bottom row's line
// has ended. What follows the text comes on the rows after it, at column 23:
// the count, then the notes, and the cursor at the end on a fresh row below,
// where the shell goes on; no line of the text is overwritten.
struct ScreenCase {
  const char* name;                   // test label
  std::string input;                  // bytes of in.txt
  std::string outputName;             // the output parameter: "" or a name of this terminal
  bool standardOutputToAFile;         // standard output redirected: the screen is /dev/tty's
  std::vector<std::string> shown;     // the sorted lines as the screen shows them (UTF-8)
  std::vector<std::string> notes;     // the lines after the count
  friend void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }
};

class ScreenTextTest : public TavixTest, public testing::WithParamInterface<ScreenCase> {};

// The rows from "Writing the file: " on, as they are left: the text laid out
// as a teletype from column 23 of the row after that line, then the count
// and the notes from column 23, each on the next row, then an empty row, the
// whole screen scrolled up as far as they need. Each entry is a screen row
// and its trimmed text; the rows scrolled off the top are not listed.
std::vector<std::pair<int, std::string>> ExpectedRows(const ScreenCase& c) {
  std::vector<std::u32string> rows{support::DecodeUtf8("Writing the file: " + c.outputName),
                                   std::u32string()};
  rows[0].insert(0, kPromptColumn - 1, U' ');
  int column = kPromptColumn;  // where the text's next cell goes, on rows.back()
  rows.back().assign(kPromptColumn - 1, U' ');
  for (const std::string& line : c.shown) {
    for (char32_t code : support::DecodeUtf8(line)) {
      const int width = support::CharacterColumns(code) == 2 ? 2 : 1;
      if (width == 2 && column == 80) {
        rows.back() += U' ';
        rows.emplace_back(), column = 1;
      }
      rows.back() += code;
      if (width == 2) rows.back() += support::kRightHalf;
      column += width;
      if (column > 80) rows.emplace_back(), column = 1;
    }
    rows.emplace_back(), column = 1;  // the line end
  }
  std::vector<std::string> after = c.notes;
  after.insert(after.begin(),
               "Sorted " + std::to_string(c.shown.size()) + " lines");
  for (const std::string& text : after) {
    rows.back().assign(kPromptColumn - 1, U' ');
    rows.back().append(support::DecodeUtf8(text));
    rows.emplace_back();
  }
  // "Writing the file: " is on screen row 22 before the text scrolls it.
  const int scrolled = std::max(0, 21 + static_cast<int>(rows.size()) - 25);
  std::vector<std::pair<int, std::string>> want;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int row = 22 + static_cast<int>(i) - scrolled;
    if (row < 1) continue;
    std::u32string text;
    for (char32_t code : rows[i]) {
      if (code != support::kRightHalf) text += code;
    }
    while (!text.empty() && text.back() == U' ') text.pop_back();
    want.emplace_back(row, support::Utf8(text));
  }
  return want;
}

TEST_P(ScreenTextTest, SortedTextReadsAsLinesOnTheScreen) {
  const ScreenCase& c = GetParam();
  Write("in.txt", c.input);
  SessionOptions options;
  options.rows = 26;  // the row below the screen shows where the end leaves the cursor
  if (c.standardOutputToAFile) options.stdoutPath = Path("stdout.txt");
  Start({"in.txt", c.outputName}, options);
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  Session().Send("1\r");
  // The screen test terminal fails the test on any byte it does not know,
  // the end character 26 included.
  ExpectExit(0);
  for (const auto& [row, text] : ExpectedRows(c)) {
    EXPECT_EQ(Screen().TrimmedRow(row), text) << "row " << row << "\n" << Screen().Dump();
  }
  EXPECT_EQ(Screen().TrimmedRow(26), "") << "the end leaves the cursor on a fresh row";
  EXPECT_EQ(Screen().CursorColumn(), 1);
  EXPECT_EQ(Screen().CursorRow(), 26);
  if (c.standardOutputToAFile) {
    EXPECT_EQ(Read("stdout.txt"), "") << "standard output is not the screen";
  }
  EXPECT_TRUE(NoScratchFilesLeft());
}

// n lines "line01".."line<n>", each of `width` characters (the number, then
// letters), in reverse order, each followed by the line end; and the same
// sorted.
std::string NumberedLines(int n, int width, const std::string& lineEnd) {
  std::string text;
  for (int i = n; i >= 1; --i) {
    std::string line = "line" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    line.resize(static_cast<size_t>(std::max(width, 6)), static_cast<char>('a' + i % 26));
    text += line + lineEnd;
  }
  return text;
}
std::vector<std::string> NumberedSorted(int n, int width) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) {
    std::string line = "line" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    line.resize(static_cast<size_t>(std::max(width, 6)), static_cast<char>('a' + i % 26));
    lines.push_back(line.substr(0, 140));
  }
  return lines;
}

const std::vector<std::string> kFruitShown = {"apple", "fig", "pear"};

std::string Times(int n, const std::string& piece) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ScreenTextTest,
    testing::Values(
        ScreenCase{.name = "StandardOutput",
                   .input = kFruit,
                   .outputName = "",
                   .standardOutputToAFile = false,
                   .shown = kFruitShown,
                   .notes = {}},
        ScreenCase{.name = "DevTty",
                   .input = kFruit,
                   .outputName = "/dev/tty",
                   .standardOutputToAFile = false,
                   .shown = kFruitShown,
                   .notes = {}},
        ScreenCase{.name = "DevTtyWithStandardOutputRedirected",
                   .input = kFruit,
                   .outputName = "/dev/tty",
                   .standardOutputToAFile = true,
                   .shown = kFruitShown,
                   .notes = {}},
        ScreenCase{.name = "DevStdoutAtTheTerminal",
                   .input = kFruit,
                   .outputName = "/dev/stdout",
                   .standardOutputToAFile = false,
                   .shown = kFruitShown,
                   .notes = {}},
        // Two lines: the first is not lost under the count.
        ScreenCase{.name = "TwoLinesCrLf",
                   .input = "zeta\r\nalpha\r\n",
                   .outputName = "",
                   .standardOutputToAFile = false,
                   .shown = {"alpha", "zeta"},
                   .notes = {}},
        // Bare line feeds: each line from column 1 all the same.
        ScreenCase{.name = "TwoLinesLf",
                   .input = "zeta\nalpha\n",
                   .outputName = "",
                   .standardOutputToAFile = false,
                   .shown = {"alpha", "zeta"},
                   .notes = {}},
        ScreenCase{.name = "ThirtyLinesCrLf",
                   .input = NumberedLines(30, 30, "\r\n"),
                   .outputName = "",
                   .standardOutputToAFile = false,
                   .shown = NumberedSorted(30, 30),
                   .notes = {}},
        ScreenCase{.name = "ThirtyLinesLf",
                   .input = NumberedLines(30, 30, "\n"),
                   .outputName = "",
                   .standardOutputToAFile = false,
                   .shown = NumberedSorted(30, 30),
                   .notes = {}},
        ScreenCase{.name = "SixtyLinesCrLf",
                   .input = NumberedLines(60, 12, "\r\n"),
                   .outputName = "",
                   .standardOutputToAFile = false,
                   .shown = NumberedSorted(60, 12),
                   .notes = {}},
        // Lines that fill their rows: 80 cells each.
        ScreenCase{.name = "LinesOfEightyCellsLf",
                   .input = NumberedLines(30, 80, "\n"),
                   .outputName = "",
                   .standardOutputToAFile = false,
                   .shown = NumberedSorted(30, 80),
                   .notes = {}},
        // Longer lines wrap at column 80; 150 characters are cut to 140, and
        // the note comes after the count.
        ScreenCase{.name = "LongLinesCrLf",
                   .input = NumberedLines(30, 150, "\r\n"),
                   .outputName = "",
                   .standardOutputToAFile = false,
                   .shown = NumberedSorted(30, 150),
                   .notes = {"Lines cut to 140 characters: 30"}},
        ScreenCase{.name = "LongLinesLf",
                   .input = NumberedLines(2, 100, "\n"),
                   .outputName = "",
                   .standardOutputToAFile = false,
                   .shown = NumberedSorted(2, 100),
                   .notes = {}},
        // Control bytes are their PC glyphs (tab, backspace, bell, Esc), never
        // moves; UTF-8 is shown as its characters, a cell each, wide ones two.
        ScreenCase{.name = "ControlBytesAsGlyphsAndUtf8AsCharacters",
                   .input = "c\xc3\xa9t\xc3\xa9\r\nb\tx\bz\x1b\r\na\x07\r\n",
                   .outputName = "",
                   .standardOutputToAFile = false,
                   .shown = {"a\u2022", "b\u25cbx\u25d8z\u2190", "c\u00e9t\u00e9"},
                   .notes = {}},
        // Two-byte and wide characters keep the count after them: the
        // lines of the example, one row each.
        ScreenCase{.name = "AccentsAndWideCharacters",
                   .input = "\xc3\x89" "cole\r\n\xe6\x9d\xb1\xe4\xba\xac Tokyo\r\n",
                   .outputName = "",
                   .standardOutputToAFile = false,
                   .shown = {"\u00c9cole", "\u6771\u4eac Tokyo"},
                   .notes = {}},
        // A wide character that the row's last cell cannot hold starts the
        // next row; a C1 control and a bidi control are their bytes' glyphs.
        ScreenCase{.name = "WideAtTheEdgeAndControls",
                   .input = std::string(79, 'a') + "\xe6\x9d\xb1x\r\n" + std::string(78, 'b') +
                            "\xe6\x9d\xb1y\r\nc\xc2\x9b" "d\xe2\x80\xae" "e\r\n" +
                            std::string(20, 'c') + Times(40, "\xe6\x9d\xb1") + "\r\n0\r\n",
                   .outputName = "",
                   .standardOutputToAFile = false,
                   .shown = {"0", std::string(79, 'a') + "\u6771x", std::string(78, 'b') + "\u6771y",
                             std::string(20, 'c') + Times(40, "\u6771"),
                             "c\u252c\u00a2d\u0393\u00c7\u00abe"},
                   .notes = {}}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

// -------------------------------------------------- a named pipe as the output

// Reads fd (a pipe's read end, non-blocking) until its writer has gone, for at
// most a few seconds; fails the test with what it got on timeout.
std::string ReadToEnd(int fd) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "the pipe's writer did not end; got " << got.size() << " bytes";
      return got;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return got;  // poll saw the writer go
    }
  }
}

// Waits, a few seconds at most, until the pipe read through fd holds as much
// as it can: a writer can then put nothing more into it.
testing::AssertionResult AwaitPipeFull(int fd) {
  const int capacity = fcntl(fd, F_GETPIPE_SZ);
  int held = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ioctl(fd, FIONREAD, &held) == 0 && held >= capacity) return testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return testing::AssertionFailure() << "the pipe holds " << held << " of " << capacity << " bytes";
}

class NamedPipeOutputTest : public TavixTest {
 protected:
  void TearDown() override {
    if (reader_ >= 0) close(reader_);
  }
  // Makes the named pipe "q" and a run that sorts in.txt into it, up to the
  // column typed.
  void StartIntoPipe(const std::string& input) {
    ASSERT_EQ(mkfifo(Path("q").c_str(), 0600), 0);
    Write("in.txt", input);
    Start({"in.txt", "q"});
    ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  }
  void OpenReader() {
    reader_ = open(Path("q").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
  }
  int reader_ = -1;  // the test's read end of the pipe, -1 none
};

// How the test ends a run that waits on its output.
enum class Ending : uint8_t { kKey, kBreakKey, kSigint, kSigquit };

struct WaitCase {
  const char* name;  // test label
  bool reader;       // a reader that reads nothing, else none at all
  Ending ending;     // what the test does once the run waits
  friend void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }
};

class OutputWaitTest : public NamedPipeOutputTest, public testing::WithParamInterface<WaitCase> {};

// The open waits for a reader, the write for room in the pipe; either way a
// key ends the run (exit 1, the key left for the shell), and the break key,
// typed or sent as SIGINT or SIGQUIT, ends it with "^C".
TEST_P(OutputWaitTest, KeysEndTheWait) {
  const WaitCase& c = GetParam();
  // More than the pipe and one piece of the output hold, so that a piece waits.
  const std::string input = RandomLines(4000, 100, 2718);
  StartIntoPipe(input);
  if (c.reader) OpenReader();
  Session().Send("1\r");
  if (c.reader) {
    ASSERT_TRUE(AwaitPrompt(10, "Writing the file: q"));
    ASSERT_TRUE(AwaitPipeFull(reader_));
  } else {
    ASSERT_TRUE(AwaitPrompt(9, "Sort completed"));
  }
  switch (c.ending) {
    case Ending::kKey:
      Session().Send("x");
      break;
    case Ending::kBreakKey:
      Session().Send(keys::kBreak);
      break;
    case Ending::kSigint:
      Session().Signal(SIGINT);
      break;
    case Ending::kSigquit:
      Session().Signal(SIGQUIT);
      break;
  }
  ExpectExit(c.ending == Ending::kKey ? kStopExitCode : 255);
  if (c.ending == Ending::kKey) {
    EXPECT_EQ(Session().PendingInput(), 1) << "the key is left for the shell";
  } else {
    EXPECT_TRUE(Screen().Contains("^C")) << Screen().Dump();
  }
  EXPECT_EQ(Screen().Contains("Writing the file: q"), c.reader) << Screen().Dump();
  EXPECT_FALSE(Screen().Contains("Sorted")) << Screen().Dump();
  struct stat st;
  ASSERT_EQ(lstat(Path("q").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
  EXPECT_TRUE(NoScratchFilesLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Pipes, OutputWaitTest,
    testing::Values(WaitCase{"NoReaderKey", false, Ending::kKey},
                    WaitCase{"NoReaderBreakKey", false, Ending::kBreakKey},
                    WaitCase{"NoReaderSigint", false, Ending::kSigint},
                    WaitCase{"NoReaderSigquit", false, Ending::kSigquit},
                    WaitCase{"StalledReaderKey", true, Ending::kKey},
                    WaitCase{"StalledReaderBreakKey", true, Ending::kBreakKey},
                    WaitCase{"StalledReaderSigint", true, Ending::kSigint},
                    WaitCase{"StalledReaderSigquit", true, Ending::kSigquit}),
    [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// A reader that comes once the run waits for it gets the whole sorted text.
TEST_F(NamedPipeOutputTest, ReaderThatComesLateGetsTheWholeText) {
  StartIntoPipe(kFruit);
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(9, "Sort completed"));
  Session().WaitForQuiet();  // the run waits for its reader
  EXPECT_FALSE(Session().Ended());
  OpenReader();
  EXPECT_EQ(ReadToEnd(reader_), kFruitSorted);
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  ExpectExit(0);
}

// A reader that stalls with the pipe full, then reads on: the run waits for
// it, then writes the rest, every byte once and in order.
TEST_F(NamedPipeOutputTest, ReaderThatStallsThenReadsOnGetsTheWholeText) {
  const std::string input = RandomLines(4000, 100, 3141);
  StartIntoPipe(input);
  OpenReader();
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(10, "Writing the file: q"));
  ASSERT_TRUE(AwaitPipeFull(reader_));
  EXPECT_FALSE(Session().Ended());
  const std::string got = ReadToEnd(reader_);
  EXPECT_TRUE(IsSortedOutputOf(got, input, 1));
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 4000 lines"));
  ExpectExit(0);
}

// Writes bytes into the named pipe at path as the run reads them, then
// closes it: the run's input. The pipe must be open for reading already.
testing::AssertionResult FeedPipe(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return testing::AssertionFailure() << "the run does not hold the pipe open";
  size_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
  }
  close(fd);
  if (done == bytes.size()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the run took " << done << " of " << bytes.size()
                                      << " bytes";
}

// A named pipe sorted onto itself: read to its end, then written in place as
// any pipe is. A key pressed while the writing waits ends the run with 1,
// never 0: while the open waits for a reader, while the text waits for room
// before the count is shown, and while the end character waits as the output
// is kept, the count on the screen by then. The pipe is made to hold one
// page: some 12 KiB of text wait in it, and a text of exactly a page goes in
// whole and leaves its end character waiting.
enum class PipeWait : uint8_t { kNoReader, kText, kEndCharacter };

struct OntoItselfCase {
  const char* name;  // test label
  PipeWait wait;     // where the writing waits for the key
  friend void PrintTo(const OntoItselfCase& c, std::ostream* os) { *os << c.name; }
};

class PipeOntoItselfTest : public NamedPipeOutputTest,
                           public testing::WithParamInterface<OntoItselfCase> {};

TEST_P(PipeOntoItselfTest, AKeyWhileTheWritingWaitsDoesNotEndWithZero) {
  const OntoItselfCase& c = GetParam();
  constexpr int kPage = 4096;
  std::string input;  // 64 lines of 62 characters and CR LF: a page
  for (int i = 0; i < 64; ++i) {
    input += "k" + std::to_string(100 + i * 37 % 64) + std::string(58, '.') + "\r\n";
  }
  if (c.wait == PipeWait::kText) input = RandomLines(400, 60, 1213);
  ASSERT_EQ(mkfifo(Path("q").c_str(), 0600), 0);
  Start({"q", "q"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  if (c.wait != PipeWait::kNoReader) {
    OpenReader();
    ASSERT_EQ(fcntl(reader_, F_SETPIPE_SZ, kPage), kPage);
  }
  Session().Send("1\r");
  ASSERT_TRUE(FeedPipe(Path("q"), input));
  const std::string sorted =
      "Sorted " + std::to_string(ReadTextLines(input).lines.size()) + " lines";
  switch (c.wait) {
    case PipeWait::kNoReader:
      ASSERT_TRUE(AwaitPrompt(9, "Sort completed"));
      break;
    case PipeWait::kText:
      ASSERT_TRUE(AwaitPrompt(10, "Writing the file: q"));
      ASSERT_TRUE(AwaitPipeFull(reader_));
      break;
    case PipeWait::kEndCharacter:
      ASSERT_EQ(input.size(), static_cast<size_t>(kPage));
      ASSERT_TRUE(AwaitPrompt(11, sorted));
      ASSERT_TRUE(AwaitPipeFull(reader_));
      break;
  }
  Session().WaitForQuiet();  // the run waits
  EXPECT_FALSE(Session().Ended());
  Session().Send("x");
  ExpectExit(kStopExitCode);
  EXPECT_EQ(Session().PendingInput(), 1) << "the key is left for the shell";
  EXPECT_EQ(Screen().Contains(sorted), c.wait == PipeWait::kEndCharacter) << Screen().Dump();
  struct stat st;
  ASSERT_EQ(lstat(Path("q").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
  EXPECT_TRUE(NoScratchFilesLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Waits, PipeOntoItselfTest,
    testing::Values(OntoItselfCase{"NoReader", PipeWait::kNoReader},
                    OntoItselfCase{"StalledReaderAtTheText", PipeWait::kText},
                    OntoItselfCase{"StalledReaderAtTheEndCharacter", PipeWait::kEndCharacter}),
    [](const testing::TestParamInfo<OntoItselfCase>& info) {
      return std::string(info.param.name);
    });

// Standard output a pipe whose reader takes every byte at once: no write of
// the text waits for room, and a resize meanwhile is still drawn while the
// text goes out, not only once it is written. The screen, wiped as a shell
// would leave it, shows the form again by a later piece of the text.
TEST_F(TavixTest, AResizeWhileAnAlwaysReadyPipeIsWrittenIsRedrawn) {
  constexpr int kTitleColumn = 30;
  const std::string input = RandomLines(4000, 100, 1729);
  Write("in.txt", input);
  ASSERT_EQ(mkfifo(Path("out.pipe").c_str(), 0600), 0);
  const int reader = open(Path("out.pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string got;
  std::jthread drain([reader, &got] {
    got = ReadToEnd(reader);
    close(reader);
  });
  SessionOptions options;
  options.stdoutPath = Path("out.pipe");
  Start({"in.txt", ""}, options);
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  ASSERT_TRUE(Session().Freeze()) << "the run could not be held\n" << Screen().Dump();
  if (!Session().Traced()) {
    Session().Continue();
    Session().Send("1\r");
    ExpectExit(0);
    GTEST_SKIP() << "no tracer may hold the run between two pieces of the text";
  }
  Session().Send("1\r");
  Session().AwaitTyped();
  int pieces = 0;  // writes of the text since the last hold
  auto piece = [&pieces](int n) {
    return [&pieces, n](const VtScreen&, const support::SystemCall& call) {
      return call.number == SYS_write && call.args[0] == STDOUT_FILENO && ++pieces == n;
    };
  };
  ASSERT_TRUE(Session().HoldAt(piece(1))) << Screen().Dump();
  Session().DrawOver("\x1b[2J");
  Session().Resize(100, 30);
  pieces = 0;
  ASSERT_TRUE(Session().HoldAt(piece(8))) << Screen().Dump();
  EXPECT_TRUE(PromptLineIs(Screen(), 10, "Writing the file:")) << Screen().Dump();
  EXPECT_TRUE(TextAt(Screen(), kTitleColumn, 2, "Tavix")) << Screen().Dump();
  Session().Continue();
  ExpectExit(0);
  drain.join();
  EXPECT_TRUE(IsSortedOutputOf(got, input, 1));
}

}  // namespace
}  // namespace e2etest
