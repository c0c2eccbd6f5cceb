// The exit code of every way a run ends, as one table: 0 only for an output
// written whole, 1 for every other orderly end, the run-time error's code,
// 255 for the break key, 128 + n for a signal. And runs that share one
// directory all sorting at once.
#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/tavix_fixture.h"

namespace e2etest {
namespace {

const std::string kThreeLines = "zeta\r\nalpha\r\nMike\r\n";

// Where the run waits when the case acts on it.
enum class Wait : uint8_t {
  kColumn,      // the column prompt
  kInputField,  // the input name field
  kNothing,     // the run ends by itself
};

struct ExitCase {
  const char* name;                                   // test label
  std::function<void(const std::string& dir)> plant;  // files the run needs
  std::vector<std::string> parameters;                // command line
  Wait wait;                                          // where the keys or signal go
  std::string keys;                                   // sent there
  int signal;                                         // sent there after the keys, 0 for none
  std::string shown;                                  // text on the screen at the end
  int code;                                           // the exit code
  bool unprivileged = false;                          // run as nobody (permissions bind)
  friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
};

class ExitCodeTest : public TavixTest, public testing::WithParamInterface<ExitCase> {};

std::vector<ExitCase> ExitCases() {
  auto three = [](const std::string& d) { support::WriteFile(d + "/in.txt", kThreeLines); };
  auto withLong = [](const std::string& d) {
    support::WriteFile(d + "/in.txt", "b\r\n" + std::string(150, 'a') + "\r\n");
  };
  auto afterEnd = [](const std::string& d) {
    support::WriteFile(d + "/in.txt", "c\nb\x1ax\na\n");
  };
  auto large = [](const std::string& d) {
    support::WriteFile(d + "/in.txt", RandomLines(32767, 100, 2024));
  };
  // The work file cannot be made in a directory the user may not write to.
  auto spill = [](const std::string& d) {
    support::WriteFile(d + "/in.txt", RandomLines(3000, 60, 7));
    ASSERT_EQ(chmod((d + "/in.txt").c_str(), 0666), 0);
    ASSERT_EQ(chmod(d.c_str(), 0555), 0);
  };
  return {
      {"Sorted", three, {"in.txt", "out.txt"}, Wait::kColumn, "1\r", 0, "Sorted 3 lines", 0},
      {"SortedWithLinesCut", withLong, {"in.txt", "out.txt"}, Wait::kColumn, "1\r", 0,
       "Lines cut to 140 characters: 1", 0},
      {"SortedWithTextAfterCharacter26", afterEnd, {"in.txt", "out.txt"}, Wait::kColumn, "1\r",
       0, "Text after character 26 not sorted", 0},
      {"SortStatusMessage", spill, {"in.txt", "out.txt"}, Wait::kColumn, "1\r", 0,
       "Error:  directory full or invalid path name", 1, true},
      {"CouldNotCreate", three, {"in.txt", "nodir/out.txt"}, Wait::kColumn, "1\r", 0,
       "Could not create nodir/out.txt", 1},
      {"EscInANameField", three, {}, Wait::kInputField, std::string(keys::kEscape), 0,
       "User Terminated", 1},
      {"CtrlCInANameField", three, {}, Wait::kInputField, "\x03", 0,
       "Program terminated by user", 1},
      {"KeyWhileReading", large, {"in.txt", "out.txt"}, Wait::kColumn, "20\rx", 0,
       "Reading the file: in.txt", 1},
      {"CutLinesOntoItself", withLong, {"in.txt", "in.txt"}, Wait::kColumn, "1\r", 0,
       "Lines longer than 140 characters: file not replaced", 1},
      {"TextAfterCharacter26OntoItself", afterEnd, {"in.txt", "in.txt"}, Wait::kColumn, "1\r", 0,
       "Text after character 26: file not replaced", 1},
      {"NameLongerThan66Characters", three, {"in.txt", std::string(67, 'o')}, Wait::kNothing, "",
       0, "File name longer than 66 bytes", 1},
      {"RunTimeError", three, {"in.txt", "out.txt"}, Wait::kColumn, "x\r", 0, "Runtime error 106",
       106},
      {"BreakKey", three, {"in.txt", "out.txt"}, Wait::kColumn, std::string(keys::kBreak), 0, "^C",
       255},
      {"Sigterm", three, {"in.txt", "out.txt"}, Wait::kColumn, "", SIGTERM, "", 128 + SIGTERM},
      {"Sighup", three, {"in.txt", "out.txt"}, Wait::kColumn, "", SIGHUP, "", 128 + SIGHUP},
  };
}

TEST_P(ExitCodeTest, TellsHowTheRunEnded) {
  const ExitCase& c = GetParam();
  SessionOptions options;
  if (c.unprivileged && geteuid() == 0) {
    // Root passes every permission check: run as nobody.
    options.uid = 65534;
    options.gid = 65534;
    UseBinaryReachableByAnyone();
  }
  c.plant(dir_.Path());
  Start(c.parameters, options);
  if (c.wait == Wait::kColumn) {
    ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  } else if (c.wait == Wait::kInputField) {
    ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(2)));
  }
  if (!c.keys.empty()) Session().Send(c.keys);
  if (c.signal != 0) Session().Signal(c.signal);
  ExpectExit(c.code);
  if (!c.shown.empty()) {
    EXPECT_TRUE(Screen().Contains(c.shown)) << Screen().Dump();
  }
  EXPECT_TRUE(NoScratchFilesLeft()) << "a scratch file was left behind";
  EXPECT_TRUE(Exists("in.txt")) << "the input is gone";
}

INSTANTIATE_TEST_SUITE_P(Table, ExitCodeTest, testing::ValuesIn(ExitCases()),
                         [](const testing::TestParamInfo<ExitCase>& info) {
                           return std::string(info.param.name);
                         });

// Three runs started together in one directory share the work file's name,
// each through a file of its own: every run sorts, ends with 0 and leaves no
// work file, round after round. The first sorts its file onto itself, so a
// failing erase of the work file would end it with a run-time error.
using SharedDirectoryTest = TavixTest;

TEST_F(SharedDirectoryTest, ThreeRunsAtOnceInOneDirectoryAllSort) {
  constexpr int kRuns = 3;
  constexpr int kRounds = 20;
  std::vector<std::string> inputs;
  for (int r = 0; r < kRuns; ++r) {
    inputs.push_back(RandomLines(3000, 60, 100 + static_cast<uint32_t>(r)));  // each spills
  }
  auto outputOf = [](int r) { return (r == 0 ? "in" : "out") + std::to_string(r) + ".txt"; };
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<PtySession>> runs;
    for (int r = 0; r < kRuns; ++r) {
      Write("in" + std::to_string(r) + ".txt", inputs[r]);
      SessionOptions options;
      options.argv = {TAVIX_BINARY, "in" + std::to_string(r) + ".txt", outputOf(r)};
      options.cwd = dir_.Path();
      runs.push_back(std::make_unique<PtySession>(options));
      ASSERT_TRUE(runs.back()->Started()) << runs.back()->Error();
    }
    for (auto& run : runs) {
      ASSERT_TRUE(run->WaitForSettled([](const VtScreen& s) {
        return s.CursorVisible() && s.CursorColumn() == kColumnEntry &&
               s.CursorRow() == PromptRow(4);
      })) << run->Screen().Dump();
    }
    for (auto& run : runs) run->Send("1\r");  // as near together as can be
    for (int r = 0; r < kRuns; ++r) {
      std::optional<ExitStatus> status = runs[r]->WaitForExit();
      ASSERT_TRUE(status.has_value()) << runs[r]->Screen().Dump();
      EXPECT_TRUE(status->exited && status->code == 0) << runs[r]->Screen().Dump();
      std::optional<std::string> out = Read(outputOf(r));
      ASSERT_TRUE(out.has_value()) << "run " << r;
      EXPECT_TRUE(IsSortedOutputOf(*out, inputs[r], 1)) << "run " << r;
    }
    EXPECT_TRUE(NoScratchFilesLeft()) << "a work file was left behind";
  }
}

}  // namespace
}  // namespace e2etest
