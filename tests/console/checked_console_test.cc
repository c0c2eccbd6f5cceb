// The checked console calls: each does its console work and returns while no
// I/O code is pending, and with one pending it stops the run with that code,
// reporting the line of its own call. The stops run in a child each.
#include "console/checked_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <set>
#include <string>

#include "platform/process/io_error.h"
#include "platform/process/process_testing.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_testing.h"
#include "tests/support/child_process.h"

namespace {

using support::RunInChild;
namespace pt = platform::testing;

constexpr int kWriteFault = 160;  // what a failing terminal write leaves pending

TEST(CheckedConsoleTest, EachCallDoesItsWorkWhileNoCodeIsPending) {
  pt::ResetConsoleModel();
  pt::ScriptKeys("k12\r");
  console::Write("ab");
  console::WriteChar('c');
  console::WriteNumber(57);
  console::WriteBlanks(2);
  console::WriteBlanks(0);
  console::Write("d");
  EXPECT_EQ(pt::ScreenRow(1).substr(0, 9), "abc57  d ");
  console::WriteLineEnd();
  EXPECT_EQ(platform::CursorColumn(), 1);
  EXPECT_EQ(platform::CursorRow(), 2);
  EXPECT_EQ(console::TakeKey(), 'k');
  EXPECT_EQ(console::ReadNumber(), 12);
  platform::PlaceCursor(3, 1);
  console::ClearToLineEnd();
  EXPECT_EQ(pt::ScreenRow(1).substr(0, 9), "ab       ");
  console::ClearWindow();
  EXPECT_EQ(pt::ScreenRow(1), std::string(80, ' '));
  EXPECT_EQ(platform::TakeIoError(), 0);
}

TEST(CheckedConsoleTest, NoBlanksWriteNothingAndCheckNothing) {
  pt::ResetConsoleModel();
  platform::SetIoError(kWriteFault);
  console::WriteBlanks(0);
  console::WriteBlanks(-3);
  EXPECT_EQ(platform::TakeIoError(), kWriteFault) << "left for the next check";
}

// One checked call; `line` is the line it stands on.
struct CheckedCase {
  const char* name;
  void (*call)();
  int line;
};

const CheckedCase kCases[] = {
    {"Write", [] { console::Write("text"); }, __LINE__},
    {"WriteNumber", [] { console::WriteNumber(42); }, __LINE__},
    {"WriteChar", [] { console::WriteChar('x'); }, __LINE__},
    {"WriteLineEnd", [] { console::WriteLineEnd(); }, __LINE__},
    {"WriteBlanks", [] { console::WriteBlanks(3); }, __LINE__},
    {"ClearWindow", [] { console::ClearWindow(); }, __LINE__},
    {"ClearToLineEnd", [] { console::ClearToLineEnd(); }, __LINE__},
    {"TakeKey", [] { console::TakeKey(); }, __LINE__},
    {"ReadNumber", [] { console::ReadNumber(); }, __LINE__},
};

// The run-time error report in what a child wrote, empty when it holds none.
std::string WrittenReport(const std::string& text) {
  static const std::regex kReport("Runtime error [0-9]{3,} at [0-9A-F]{4}:[0-9A-F]{4}\\.");
  std::smatch found;
  return std::regex_search(text, found, kReport) ? found.str() : std::string();
}

TEST(CheckedConsoleTest, APendingCodeStopsTheRunAtTheCallersLine) {
  std::set<std::string> reports;  // the reports the children wrote
  for (const CheckedCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto end = RunInChild([&c] {
      pt::ResetConsoleModel();
      pt::ScriptKeys("1\r");  // a key or a number to read: only the check stops the call
      platform::SetIoError(kWriteFault);
      c.call();
    });
    EXPECT_EQ(end.exitCode, kWriteFault) << end.errorText;
    const std::string written = WrittenReport(end.errorText);
    EXPECT_EQ(written, pt::RunTimeErrorText(kWriteFault, __FILE__, c.line)) << end.errorText;
    if (!written.empty()) reports.insert(written);
  }
  EXPECT_EQ(reports.size(), std::size(kCases)) << "every call reports a place of its own";
}

TEST(CheckedConsoleTest, AFailingTerminalWriteStopsTheRunWithItsCode) {
  const auto end = RunInChild([] {
    signal(SIGPIPE, SIG_IGN);
    int ends[2];
    if (pipe(ends) != 0) _exit(2);
    close(ends[0]);  // nobody reads: every terminal write fails
    pt::ResetConsoleModel();
    pt::DrawOnDescriptor(ends[1], platform::kScreenRows, platform::kScreenColumns);
    console::Write("lost");       // the model only
    console::RefreshScreen();     // the frame, which the terminal takes not
  });
  EXPECT_EQ(end.exitCode, kWriteFault);
}

}  // namespace
