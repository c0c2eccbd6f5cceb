// The end-to-end fixture: each test runs the built tavix in its own scratch
// directory on a pseudo-terminal (or with none) and checks what a user sees:
// screen text and colours, exit status, files, the terminal as it was found.
// Places are absolute screen positions (column, row) from 1; the PromptArea
// starts at column 23, row 13, so its row n is screen row 12 + n.
#ifndef TAVIX_TESTS_E2E_TAVIX_FIXTURE_H_
#define TAVIX_TESTS_E2E_TAVIX_FIXTURE_H_

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/line_rules.h"
#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/vt_screen.h"

namespace e2etest {

using support::ExitStatus;
using support::PtySession;
using support::ReadTextLines;
using support::SessionOptions;
using support::SortedOutput;
using support::VtScreen;
namespace keys = support::keys;

constexpr int kPromptColumn = 23;  // screen column of PromptArea column 1
constexpr int kPromptWidth = 44;   // PromptArea columns 23-66
constexpr int PromptRow(int n) { return 12 + n; }  // screen row of PromptArea row n
constexpr int kNameColumn = kPromptColumn + 19;    // where a name follows its 19-character prompt
constexpr int kColumnEntry = kPromptColumn + 27;   // where the column is typed (PromptArea 28)
constexpr uint8_t kClearedAttribute = 0x36;  // brown on cyan: the screen as cleared
constexpr uint8_t kTextAttribute = 0x3F;     // bright white on cyan: every text of the run
constexpr uint8_t kFatalAttribute = 0x07;    // grey on black: the fatal message

inline const std::string kHint = "Press <Esc> to exit without sorting.";

// The PC attribute of a cell, 0x100 when it has none (default or other colours).
inline int AttributeAt(const VtScreen& screen, int column, int row) {
  std::optional<uint8_t> a = support::PcAttribute(screen.At(column, row).style);
  return a ? *a : 0x100;
}

// Every cell of the span is drawn in the attribute.
inline testing::AssertionResult SpanInAttribute(const VtScreen& screen, int column, int row,
                                                int length, uint8_t attribute) {
  for (int c = column; c < column + length && c <= screen.Columns(); ++c) {
    int got = AttributeAt(screen, c, row);
    if (got != attribute) {
      return testing::AssertionFailure()
             << "cell (" << c << ", " << row << ") has attribute 0x" << std::hex << got
             << ", not 0x" << int{attribute} << "\n"
             << screen.Dump();
    }
  }
  return testing::AssertionSuccess();
}

// The text starts at (column, row) of the screen.
inline testing::AssertionResult TextAt(const VtScreen& screen, int column, int row,
                                       std::string_view utf8) {
  std::string got = screen.Text(column, row, support::DisplayColumns(utf8));
  if (got == utf8) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "at (" << column << ", " << row << ") expected \"" << utf8
                                     << "\", found \"" << got << "\"\n"
                                     << screen.Dump();
}

// A PromptArea row holds exactly the text (then blanks to the area's edge;
// a wide character takes two of its columns).
inline testing::AssertionResult PromptLineIs(const VtScreen& screen, int n, std::string_view utf8) {
  const int blanks = kPromptWidth - support::DisplayColumns(utf8);
  const std::string want = std::string(utf8) + std::string(blanks > 0 ? blanks : 0, ' ');
  std::string got = screen.Text(kPromptColumn, PromptRow(n), kPromptWidth);
  if (got == want) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "PromptArea row " << n << " is \"" << got
                                     << "\", expected \"" << utf8 << "\"\n"
                                     << screen.Dump();
}

// The output holds the input's lines, each once, in non-decreasing key order
// (equal keys in any order), in the output format.
inline testing::AssertionResult IsSortedOutputOf(std::string_view output, std::string_view input,
                                                 int column) {
  const std::string problem = support::SortedOutputProblem(output, input, column);
  if (problem.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << problem;
}

// Two byte strings are equal; on failure says where they part (the strings
// may be megabytes long).
// The start of a sorted output of input, as a file written in place holds it
// when a kill cut the writing short: its whole lines in key order, each a line
// of input at most as often as input has it.
inline testing::AssertionResult IsPartOfSortedOutput(const std::string& output,
                                                    const std::string& input) {
  std::vector<std::string> got;
  size_t at = 0;
  for (size_t end; (end = output.find("\r\n", at)) != std::string::npos; at = end + 2) {
    got.push_back(output.substr(at, end - at));
    if (got.size() > 1 && support::KeyLess(support::SortKey(got.back(), 1),
                                           support::SortKey(got[got.size() - 2], 1))) {
      return testing::AssertionFailure() << "a line out of order at byte " << at;
    }
  }
  std::vector<std::string> want = support::ReadTextLines(input).lines;
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  if (!std::includes(want.begin(), want.end(), got.begin(), got.end())) {
    return testing::AssertionFailure() << "lines the input lacks, or more often than it has them";
  }
  return testing::AssertionSuccess();
}

inline testing::AssertionResult SameBytes(const std::optional<std::string>& got,
                                          const std::string& want) {
  if (!got) return testing::AssertionFailure() << "the file cannot be read";
  if (*got == want) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < got->size() && at < want.size() && (*got)[at] == want[at]) ++at;
  return testing::AssertionFailure() << got->size() << " bytes where " << want.size()
                                     << " were expected, first difference at offset " << at;
}

// Lines of printable text of 0..maxLength characters from a fixed seed, each
// ended by CR LF.
inline std::string RandomLines(int count, int maxLength, uint32_t seed) {
  std::string out;
  uint32_t x = seed;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int i = 0; i < count; ++i) {
    int length = static_cast<int>(next() % static_cast<uint32_t>(maxLength + 1));
    for (int k = 0; k < length; ++k) out += static_cast<char>(' ' + next() % 95);
    out += "\r\n";
  }
  return out;
}

// One sort of in.txt to output by the program over the faulting env, with
// the faults listed in faults (as TAVIX_FAULTS lists them), in dir, without a
// terminal, the column 1 typed on standard input.
inline support::PlainRun RunFaulting(const std::string& dir, const std::string& faults,
                                     const std::string& output) {
  support::PlainRunOptions options;
  options.argv = {TAVIX_FAULTING_BINARY, "in.txt", output};
  options.cwd = dir;
  options.input = "1\r";
  options.extraEnv = {"TAVIX_FAULTS=" + faults};
  return support::RunWithoutTerminal(options);
}

// A run started as a shell pipeline starts it (`printf '1\r' | tavix ...`):
// in dir, standard input a pipe holding keys and then closed, no terminal,
// its screen sent nowhere.
class PipedRun {
 public:
  PipedRun(const std::string& dir, const std::vector<std::string>& parameters,
           std::string_view keys = "1\r") {
    std::vector<std::string> words = {TAVIX_BINARY};
    words.insert(words.end(), parameters.begin(), parameters.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    if (write(ends[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      close(ends[0]);
      close(ends[1]);
      return;
    }
    close(ends[1]);
    // Spawned, not forked: a copy of a large test process costs more than
    // the run itself.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
  }
  PipedRun(const PipedRun&) = delete;
  PipedRun& operator=(const PipedRun&) = delete;
  ~PipedRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool Started() const { return pid_ > 0; }
  void Kill() const {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  // The wait status once the run ends, within the bound (a few seconds); a
  // run still going then is killed and gives nullopt.
  std::optional<int> Wait(int seconds = 10) {
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return status;
      }
      if (done < 0 || std::chrono::steady_clock::now() > deadline) return std::nullopt;
      struct timespec pause = {0, 200 * 1000};
      nanosleep(&pause, nullptr);
    }
  }

 private:
  pid_t pid_ = -1;  // the run, -1 before the start and once reaped
};

class TavixTest : public testing::Test {
 protected:
  // Starts tavix with the parameters in the scratch directory; options may set
  // the window size, limits or an stdout file (its argv and cwd are filled in).
  PtySession& Start(const std::vector<std::string>& parameters, SessionOptions options = {}) {
    options.argv = {binary_};
    options.argv.insert(options.argv.end(), parameters.begin(), parameters.end());
    if (options.cwd.empty()) options.cwd = dir_.Path();
    session_ = std::make_unique<PtySession>(options);
    EXPECT_TRUE(session_->Started()) << session_->Error();
    return *session_;
  }

  // For a run as another user: the program is started from a copy in a
  // directory anyone may enter, since the tree may be cloned under a home of
  // mode 0700.
  void UseBinaryReachableByAnyone() {
    if (binaryDir_) return;
    binaryDir_ = std::make_unique<support::ScratchDir>();
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    std::error_code ec;
    std::filesystem::copy_file(TAVIX_BINARY, *binaryDir_ / "tavix", ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(chmod(binaryDir_->Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((*binaryDir_ / "tavix").c_str(), 0755), 0);
    binary_ = *binaryDir_ / "tavix";
  }

  PtySession& Session() { return *session_; }
  const VtScreen& Screen() { return session_->Screen(); }
  std::string Path(std::string_view name) const { return dir_ / name; }
  void Write(std::string_view name, std::string_view bytes) {
    support::WriteFile(Path(name), bytes);
  }
  std::optional<std::string> Read(std::string_view name) const {
    return support::ReadFile(Path(name));
  }
  bool Exists(std::string_view name) const { return support::PathExists(Path(name)); }

  // The scratch files a run makes have hidden names where they have any (a
  // replacing temporary beside its target, the work file's fallback): true
  // when the directory holds none.
  bool NoScratchFilesLeft() const {
    for (const std::string& name : dir_.Entries()) {
      if (name[0] == '.') return false;
    }
    return true;
  }

  // True when the running program holds open a file with no name in the
  // test's directory (the work file, a new output, a replacing temporary).
  bool ProgramHoldsAnUnnamedFile() {
    const std::string fds = "/proc/" + std::to_string(session_->Pid()) + "/fd";
    const std::string prefix = dir_.Path() + "/";
    for (const std::string& fd : support::DirectoryEntries(fds)) {
      char target[PATH_MAX + 16] = {};
      ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
      std::string link(target, n > 0 ? static_cast<size_t>(n) : 0);
      if (link.rfind(prefix, 0) == 0 && link.ends_with(" (deleted)")) return true;
    }
    return false;
  }

  // Waits for the text at the place, failing the test with the screen if it
  // does not come.
  bool Await(int column, int row, std::string_view utf8) {
    bool ok = session_->WaitForTextAt(column, row, utf8);
    EXPECT_TRUE(ok) << "waiting for \"" << utf8 << "\" at (" << column << ", " << row << ")\n"
                    << Screen().Dump() << "output: " << support::Printable(session_->Output());
    return ok;
  }
  bool AwaitPrompt(int n, std::string_view utf8) {
    return Await(kPromptColumn, PromptRow(n), utf8);
  }
  // The cursor is shown at the place and the output has settled: the program
  // waits for a key there.
  bool AwaitCursor(int column, int row) {
    bool ok = session_->WaitForSettled([&](const VtScreen& s) {
      return s.CursorVisible() && s.CursorColumn() == column && s.CursorRow() == row;
    });
    EXPECT_TRUE(ok) << "waiting for the cursor at (" << column << ", " << row << ")\n"
                    << Screen().Dump() << "output: " << support::Printable(session_->Output());
    return ok;
  }
  // The fatal stop's picture: the message from column 1 of row 25, the rest of
  // the row blank, the whole row grey on black.
  bool AwaitFatal(std::string_view message) {
    std::u32string row = support::DecodeUtf8(message);
    row.resize(80, U' ');
    std::string want = support::Utf8(row);
    bool ok = session_->WaitFor([&](const VtScreen& s) {
      return s.RowText(25) == want && SpanInAttribute(s, 1, 25, 80, kFatalAttribute);
    });
    EXPECT_TRUE(ok) << "waiting for the fatal message \"" << message << "\"\n"
                    << Screen().Dump() << "output: " << support::Printable(session_->Output());
    return ok;
  }

  // Waits for the end and checks the exit code and that the terminal was left
  // as it was found: the same modes, the cursor shown after the last time it
  // was hidden, colours reset. (Any other mode, such as another screen, is a
  // sequence the test terminal does not know: it failed the test as it came.)
  void ExpectExit(int code) {
    std::optional<ExitStatus> status = session_->WaitForExit();
    ASSERT_TRUE(status.has_value()) << "tavix did not end\n" << Screen().Dump();
    ASSERT_TRUE(status->exited) << "tavix died of signal " << status->signal << "\n"
                                << Screen().Dump();
    EXPECT_EQ(status->code, code) << Screen().Dump();
    ExpectTerminalRestored();
  }

  void ExpectTerminalRestored() {
    const std::string& out = session_->Output();
    std::string tail = support::Printable(out.substr(out.size() > 200 ? out.size() - 200 : 0));
    EXPECT_TRUE(support::SameModes(session_->Modes(), session_->InitialModes()))
        << "the terminal modes were not restored; output ends " << tail;
    size_t shown = out.rfind("\x1b[?25h");
    size_t hidden = out.rfind("\x1b[?25l");
    EXPECT_NE(shown, std::string::npos) << "the cursor was never shown";
    if (hidden != std::string::npos && shown != std::string::npos) {
      EXPECT_GT(shown, hidden) << "the cursor is left hidden; output ends " << tail;
    }
    EXPECT_TRUE(Screen().Idle()) << "the output ends inside a sequence; it ends " << tail;
    EXPECT_TRUE(Screen().CursorVisible());
    EXPECT_EQ(Screen().CurrentStyle(), support::Style{})
        << "colours not reset at the end; output ends " << tail;
  }

  support::ScratchDir dir_;              // the test's own directory, tavix's cwd
  std::unique_ptr<support::ScratchDir> binaryDir_;  // holds the copy of the program, or null
  std::string binary_ = TAVIX_BINARY;    // the program Start runs
  std::unique_ptr<PtySession> session_;  // the run started last, null before Start
};

// "Runtime error NNN at SSSS:OOOO." as the run-time error stop writes it.
inline testing::AssertionResult HasRuntimeError(const VtScreen& screen, int code, int column,
                                                int row) {
  char head[32];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", code);
  std::string text = screen.Text(column, row, 31);
  std::regex form(std::string(head) + "[0-9A-F]{4}:[0-9A-F]{4}\\.");
  if (std::regex_match(text, form)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "no \"" << head << "SSSS:OOOO.\" at (" << column << ", "
                                     << row << "): \"" << text << "\"\n"
                                     << screen.Dump();
}

}  // namespace e2etest

#endif  // TAVIX_TESTS_E2E_TAVIX_FIXTURE_H_
