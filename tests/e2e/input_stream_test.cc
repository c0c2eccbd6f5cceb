// Where the keys and the text come from, end to end: keys and then the data in
// one pipe, the data on a pipe with the keys at the terminal, the terminal
// itself as the file to sort, input that never ends or never comes (the keys
// and the break key still end the run, and the key that ends it is left for
// the shell), a named pipe written before the sort, and keys that a terminal
// or a slow link sends in pieces or with Alt.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/tavix_fixture.h"

namespace e2etest {
namespace {

// The exit code of an orderly stop: a key pressed while the file is read,
// "User Terminated".
constexpr int kStopExitCode = 1;

const std::string kFruit = "pear\r\napple\r\nfig\r\n";
const std::string kFruitSorted = "apple\r\nfig\r\npear\r\n\x1a";

// ---------------------------------------------------------------- one stream

// Standard input that is no terminal gives the keys and then, for the empty
// input name, the text, in order: nothing read for the keys is lost to it.
struct StreamCase {
  const char* name;   // test label
  std::string keys;   // the two Enters on the empty names and the column
  std::string data;   // the text that follows them in the same stream
  int column;         // the column typed
  friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

class OneStreamTest : public TavixTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(OneStreamTest, KeysThenDataInOnePipe) {
  const StreamCase& c = GetParam();
  support::PlainRun run = support::RunWithoutTerminal({TAVIX_BINARY}, dir_.Path(), c.keys + c.data);
  ASSERT_FALSE(run.timedOut) << run.err;
  ASSERT_TRUE(run.status.exited) << "signal " << run.status.signal;
  EXPECT_EQ(run.status.code, 0) << run.err;
  EXPECT_TRUE(IsSortedOutputOf(run.out, c.data, c.column)) << support::Printable(run.out);
  EXPECT_EQ(run.err, "") << "a complete sort with no terminal writes nothing";
  EXPECT_TRUE(dir_.Entries().empty()) << "nothing is left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Pipes, OneStreamTest,
    testing::Values(
        StreamCase{"EntersAsCarriageReturns", "\r\r1\r", kFruit, 1},
        StreamCase{"EntersAsCrLf", "\r\n\r\n1\r\n", kFruit, 1},
        StreamCase{"EntersAsLineFeeds", "\n\n1\n", kFruit, 1},
        // A line feed right after the column's CR belongs to that Enter; any
        // other byte is the text's, an empty first line included.
        StreamCase{"EmptyFirstLineAfterACarriageReturn", "\r\r2\r", "\r\nxb\r\nya\r\n", 2},
        StreamCase{"EmptyFirstLineAfterACrLf", "\r\n\r\n2\r\n", "\r\nxb\r\nya\r\n", 2},
        // More than any key read could take in at once, and a spill to the work file.
        StreamCase{"ThousandsOfLines", "\r\r3\r", RandomLines(3000, 60, 4711), 3}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------- data on a pipe, keys at the terminal

TEST_F(TavixTest, DataOnAPipeAndKeysFromTheTerminal) {
  SessionOptions options;
  options.stdinData = kFruit;
  Start({"", "out.txt"}, options);
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  EXPECT_TRUE(PromptLineIs(Screen(), 2, "Text file to sort: "));
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  ExpectExit(0);
  EXPECT_EQ(Read("out.txt"), kFruitSorted);
}

// ---------------------------------------------------------- the terminal as the file

// The empty input name at a terminal: the lines typed are the text, echoed
// where the reading line leaves the cursor (PromptArea row 8).
struct TypedCase {
  const char* name;      // test label
  std::string typed;     // keys typed once the reading has begun
  std::string echo;      // PromptArea row 8 then, from column 1
  std::string last;      // the key typed after that
  int exitCode;          // expected
  std::string output;    // out.txt afterwards; empty: it must not exist
  friend void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }
};

class TypedTextTest : public TavixTest, public testing::WithParamInterface<TypedCase> {};

TEST_P(TypedTextTest, TypedLinesAreTheText) {
  const TypedCase& c = GetParam();
  Start({});
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(2)));
  Session().Send(keys::kEnter);  // the empty name: standard input, this terminal
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(3)));
  Session().Send("out.txt\r");
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(7, "Reading the file: "));
  ASSERT_TRUE(AwaitCursor(kPromptColumn, PromptRow(8)));
  Session().Send(c.typed);
  ASSERT_TRUE(AwaitPrompt(8, c.echo));
  // Once it waits again (for more text, or has gone on and ended), the text
  // must still be open.
  ASSERT_TRUE(Session().WaitForSettled([](const VtScreen&) { return true; }));
  EXPECT_FALSE(Screen().Contains("Sorting the file")) << "a typed key ended the text\n"
                                                      << Screen().Dump();
  Session().Send(c.last);
  if (c.exitCode == 255) {
    ASSERT_TRUE(Session().WaitForText("^C")) << Screen().Dump();
  } else {
    ASSERT_TRUE(AwaitPrompt(11, "Sorted " + std::to_string(ReadTextLines(c.output).lines.size()) +
                                    " lines"));
  }
  ExpectExit(c.exitCode);
  if (c.output.empty()) {
    EXPECT_FALSE(Exists("out.txt"));
  } else {
    EXPECT_EQ(Read("out.txt"), c.output);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TypedTextTest,
    testing::Values(
        TypedCase{"CtrlDEndsTheText", "pear\rapple\r", "pear", "\x04", 0, "apple\r\npear\r\n\x1a"},
        TypedCase{"CtrlZEndsTheText", "pear\rapple\r", "pear", "\x1a", 0, "apple\r\npear\r\n\x1a"},
        TypedCase{"BackspaceTakesBackTheLastCharacter", "peax\x7fr\r", "pear", "\x04", 0,
                  "pear\r\n\x1a"},
        // Only at the start of a line do they end the text; other keys are text.
        TypedCase{"EndKeysInsideALineAreNoEnd", "pe\x04\x1a" "ar\x1b[D\r", "pear", "\x04", 0,
                  "pear\r\n\x1a"},
        TypedCase{"NothingTyped", "", "", "\x04", 0, "\x1a"},
        TypedCase{"BreakKeyEndsTheRun", "pe", "pe", std::string(keys::kBreak), 255, ""},
        TypedCase{"CtrlCIsTheBreakKey", "pe", "pe", std::string(keys::kCtrlC), 255, ""}),
    [](const testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------- input that never ends

// Input whose reading never ends on its own: an endless line, a huge sparse
// file, a pipe whose writer writes nothing, a pipe that no writer opens. A key
// or the break key ends the run at once; the key is not taken but stays for
// the shell.
enum class Endless : uint8_t { kDevZero, kSparseFile, kSilentPipe, kPipeWithoutWriter };

struct EndlessCase {
  const char* name;  // test label
  Endless input;     // what is sorted
  bool breakKey;     // the break key, else a plain key
  friend void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }
};

class EndlessInputTest : public TavixTest, public testing::WithParamInterface<EndlessCase> {
 protected:
  void TearDown() override {
    if (writer_ >= 0) close(writer_);
  }
  int writer_ = -1;  // the silent pipe's write end, held open by the test
};

TEST_P(EndlessInputTest, KeysStillEndTheRun) {
  const EndlessCase& c = GetParam();
  std::string name = "input";
  switch (c.input) {
    case Endless::kDevZero:
      name = "/dev/zero";
      break;
    case Endless::kSparseFile: {
      int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, static_cast<off_t>(10) << 30), 0) << "10 GB of holes";
      close(fd);
      break;
    }
    case Endless::kSilentPipe:
      ASSERT_EQ(mkfifo(Path(name).c_str(), 0600), 0);
      writer_ = open(Path(name).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // a writer, silent
      ASSERT_GE(writer_, 0);
      break;
    case Endless::kPipeWithoutWriter:
      ASSERT_EQ(mkfifo(Path(name).c_str(), 0600), 0);
      break;
  }
  Start({name, "out.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4))) << "opening the input waited";
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(7, "Reading the file: " + name));
  // The key comes once the reading is under way: held by its tracer at its
  // first call after the line that is not drawing, inside the endless line
  // or in the read that waits.
  ASSERT_TRUE(Session().Freeze());
  if (Session().Traced()) {
    ASSERT_TRUE(Session().HoldAt([&](const VtScreen&, const support::SystemCall& call) {
      return !Session().WritesToTerminal(call);
    })) << Screen().Dump();
  }
  Session().Continue();
  Session().Send(c.breakKey ? keys::kBreak : "x");
  ExpectExit(c.breakKey ? 255 : kStopExitCode);
  EXPECT_FALSE(Screen().Contains("Sorting the file")) << Screen().Dump();
  if (c.breakKey) {
    EXPECT_TRUE(Screen().Contains("^C")) << Screen().Dump();
  } else {
    EXPECT_EQ(Session().PendingInput(), 1) << "the key is left for the shell";
  }
  EXPECT_FALSE(Exists("out.txt"));
  EXPECT_TRUE(NoScratchFilesLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, EndlessInputTest,
    testing::Values(EndlessCase{"DevZeroKey", Endless::kDevZero, false},
                    EndlessCase{"DevZeroBreakKey", Endless::kDevZero, true},
                    EndlessCase{"SparseFileKey", Endless::kSparseFile, false},
                    EndlessCase{"SparseFileBreakKey", Endless::kSparseFile, true},
                    EndlessCase{"SilentPipeKey", Endless::kSilentPipe, false},
                    EndlessCase{"SilentPipeBreakKey", Endless::kSilentPipe, true},
                    EndlessCase{"PipeWithoutWriterKey", Endless::kPipeWithoutWriter, false},
                    EndlessCase{"PipeWithoutWriterBreakKey", Endless::kPipeWithoutWriter, true}),
    [](const testing::TestParamInfo<EndlessCase>& info) { return std::string(info.param.name); });

// The path a descriptor of the running program leads to, or "".
std::string PathOfDescriptor(pid_t pid, uint64_t fd) {
  char target[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// A regular file whose text ends at an early 26 is read on to its end, to
// learn whether text follows; over a megabyte of 26s and line ends that takes
// many reads, and a key pressed between two of them ends the run as a key
// does while the lines are read: exit 1, the key left for the shell.
TEST_F(TavixTest, AKeyWhileTheFileIsReadOnPastItsEndCharacterEndsTheRun) {
  std::string input = "b\r\na\r\n\x1a";
  for (int i = 0; i < (1 << 19); ++i) input += i % 2 == 0 ? "\r\n" : "\x1a\x1a";
  Write("in.txt", input);
  Start({"in.txt", "out.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  ASSERT_TRUE(Session().Freeze()) << "the run could not be held\n" << Screen().Dump();
  if (!Session().Traced()) GTEST_SKIP() << "no tracer may hold the run between two reads";
  Session().Send("1\r");
  Session().AwaitTyped();
  // The first read of the sort's own open takes the lines and the 26; the
  // second is past it.
  int reads = 0;
  const std::string path = std::filesystem::canonical(Path("in.txt")).string();
  ASSERT_TRUE(Session().HoldAt([&](const VtScreen&, const support::SystemCall& call) {
    if (call.number != SYS_read || PathOfDescriptor(Session().Pid(), call.args[0]) != path) {
      return false;
    }
    return ++reads == 2;
  })) << Screen().Dump();
  Session().Send("x");
  Session().AwaitTyped();
  // The run looks for keys at most once a tick of the coarse clock: held for
  // two ticks, its next read looks.
  timespec tick{};
  ASSERT_EQ(clock_getres(CLOCK_MONOTONIC_COARSE, &tick), 0);
  std::this_thread::sleep_for(2 * (std::chrono::seconds(tick.tv_sec) +
                                   std::chrono::nanoseconds(tick.tv_nsec)));
  Session().Continue();
  ExpectExit(kStopExitCode);
  EXPECT_FALSE(Screen().Contains("Sorting the file")) << Screen().Dump();
  EXPECT_EQ(Session().PendingInput(), 1) << "the key is left for the shell";
  EXPECT_FALSE(Exists("out.txt"));
}

// A named pipe whose writer has written everything and gone before the sort
// starts: the run holds the pipe open from the name's test on, so its data is
// still there for the reading.
TEST_F(TavixTest, NamedPipeWrittenBeforeTheSortIsSorted) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  Start({"pipe", "out.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  int writer = open(Path("pipe").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0) << "the run does not hold the pipe open";
  ASSERT_EQ(write(writer, kFruit.data(), kFruit.size()), static_cast<ssize_t>(kFruit.size()));
  close(writer);
  Session().Send("1\r");
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 3 lines"));
  ExpectExit(0);
  EXPECT_EQ(Read("out.txt"), kFruitSorted);
}

// ------------------------------------------------------------- keys in pieces

// Keys typed in the output field (offered "in.txt"), piece by piece: Alt
// combinations are dropped whole, a key split by a slow link is still one key.
// The field shows the text, and Esc then still leaves.
struct Piece {
  std::string bytes;  // sent as one write
  bool afterRead;     // sent once the program has read all before it, as a
                      // read of its own, well inside the time that keeps a
                      // key whole
};

struct StrayCase {
  const char* name;            // test label
  std::vector<Piece> pieces;   // typed in order
  std::string field;           // the field's text afterwards
  int cursor;                  // the cursor's index in it
  friend void PrintTo(const StrayCase& c, std::ostream* os) { *os << c.name; }
};

class StrayKeyTest : public TavixTest, public testing::WithParamInterface<StrayCase> {};

TEST_P(StrayKeyTest, FieldShowsWhatWasMeant) {
  const StrayCase& c = GetParam();
  Write("in.txt", kFruit);
  Start({"in.txt"});
  ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(3)));
  for (const Piece& piece : c.pieces) {
    if (piece.afterRead) {
      ASSERT_TRUE(Session().WaitForKeysRead()) << Screen().Dump();
    }
    Session().Send(piece.bytes);
  }
  ASSERT_TRUE(AwaitCursor(kNameColumn + c.cursor, PromptRow(3)));
  EXPECT_TRUE(TextAt(Screen(), kNameColumn, PromptRow(3), c.field + " "));
  EXPECT_FALSE(Screen().Contains("User Terminated"));
  Session().Send(keys::kEscape);
  ASSERT_TRUE(AwaitFatal("User Terminated"));
  ExpectExit(kStopExitCode);
}

constexpr bool kSlowLink = true;  // the piece comes as a read of its own

INSTANTIATE_TEST_SUITE_P(
    Keys, StrayKeyTest,
    testing::Values(
        StrayCase{"AltLetterIsDropped", {{"ab", false}, {"\x1bx", false}, {"c", false}}, "abc",
                  3},
        StrayCase{"AltEnterIsDropped", {{"ab", false}, {"\x1b\r", false}, {"c", false}}, "abc",
                  3},
        StrayCase{"AltWithACharacterIsDropped",
                  {{"ab", false}, {"\x1b\xc3\xa9", false}, {"c", false}}, "abc", 3},
        StrayCase{"AltArrowIsDropped", {{"ab", false}, {"\x1b\x1b[D", false}, {"c", false}},
                  "abc", 3},
        StrayCase{"ArrowSplitAfterItsBracket",
                  {{"abc", false}, {"\x1b[", false}, {"D", kSlowLink}, {"X", false}}, "abXc", 3},
        StrayCase{"ArrowSplitAfterItsEsc",
                  {{"abc", false}, {"\x1b", false}, {"[D", kSlowLink}, {"X", false}}, "abXc", 3},
        StrayCase{"HomeSplitInThree",
                  {{"abc", false}, {"\x1b", false}, {"O", kSlowLink}, {"H", kSlowLink},
                   {"X", false}},
                  "Xabc", 1}),
    [](const testing::TestParamInfo<StrayCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2etest
