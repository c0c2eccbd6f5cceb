// The beep and the fatal stop, on the screen model. The fatal stop ends the
// process, so each case runs in a child and reads back its final screen.
#include "console/alerts.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/console.h"
#include "platform/terminal/console_testing.h"
#include "tests/support/child_process.h"

namespace {

using support::DumpedRow;
using support::RunInChild;
namespace pt = platform::testing;

// Every screen row r starts with "row r" and is then filled with '.' to column
// 80, so a scroll and a clear both show.
std::string FilledRow(int r) {
  std::string text = "row " + std::to_string(r);
  text.resize(platform::kScreenColumns, '.');
  return text;
}

void FillScreen() {
  for (int r = 1; r <= platform::kScreenRows; ++r) {
    platform::PlaceCursor(1, r);
    // The bottom-right cell would scroll; the last row keeps its last column.
    std::string text = FilledRow(r);
    if (r == platform::kScreenRows) text.pop_back();
    platform::ConsoleWrite(text);
  }
}

TEST(BeepTest, SoundsOneToneAndLeavesWaitingKeys) {
  pt::ResetConsoleModel();
  pt::ScriptKeys("k");
  console::Beep();
  EXPECT_EQ(pt::ToneCount(), 1);
  ASSERT_TRUE(platform::KeyWaiting());
  EXPECT_EQ(platform::TakeKey(), 'k');
}

struct FatalCase {
  const char* name;
  std::string message;
  bool promptWindow;    // the prompt area's window (columns 23-66, rows 13-25) active first
  bool scrolls;         // the message reaches the bottom-right cell
  std::string row24;    // expected screen row 24, trailing blanks cut
  std::string row25;    // expected screen row 25, trailing blanks cut
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

const std::string kEighty(80, 'M');
const std::string kLongName(66, 'N');

class FatalStopTest : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalStopTest, MessageOnTheBottomRowThenExitOne) {
  const FatalCase& c = GetParam();
  pt::ResetConsoleModel();
  FillScreen();
  if (c.promptWindow) {
    platform::SetWindow(23, 13, 66, 25);
    platform::SetForeground(15);
    platform::SetBackground(3);
    platform::PlaceCursor(20, 2);
  }
  const auto end = RunInChild([&] { console::FatalStop(c.message); });
  ASSERT_EQ(end.exitCode, 1) << end.errorText;
  ASSERT_GE(support::DumpedRows(end).size(), 25u) << end.errorText;
  EXPECT_EQ(DumpedRow(end, 24), c.row24);
  EXPECT_EQ(DumpedRow(end, 25), c.row25);
  // Rows above: untouched, or moved up one row by the scroll.
  for (int r = 1; r <= 23; ++r) {
    EXPECT_EQ(DumpedRow(end, r), FilledRow(c.scrolls ? r + 1 : r)) << "row " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FatalStopTest,
    ::testing::Values(
        FatalCase{"EmptyClearsTheWholeRow", "", false, false, FilledRow(24), ""},
        FatalCase{"ShortMessageThenBlanks", "User Terminated", false, false, FilledRow(24),
                  "User Terminated"},
        FatalCase{"ExactlyEightyScrollsAndLeavesRow25Blank", kEighty, false, true, kEighty, ""},
        FatalCase{"LongerThanEightyContinuesOnTheNewRow25", "Could not create " + kLongName, false,
                  true, ("Could not create " + kLongName).substr(0, 80),
                  ("Could not create " + kLongName).substr(80)},
        FatalCase{"SmallerWindowStillColumnOneOfRow25", "User Terminated", true, false,
                  FilledRow(24), "User Terminated"}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

TEST(FatalStopTest, KeepsTheFirst255Characters) {
  pt::ResetConsoleModel();
  FillScreen();
  const std::string message(300, 'z');
  const auto end = RunInChild([&] { console::FatalStop(message); });
  ASSERT_EQ(end.exitCode, 1) << end.errorText;
  // 255 characters from column 1 of row 25: three full rows scroll up, 15 left.
  EXPECT_EQ(DumpedRow(end, 21), FilledRow(24));
  EXPECT_EQ(DumpedRow(end, 22), std::string(80, 'z'));
  EXPECT_EQ(DumpedRow(end, 24), std::string(80, 'z'));
  EXPECT_EQ(DumpedRow(end, 25), std::string(15, 'z'));
}

}  // namespace
