// The command line, the report of the run-time error stop and the end of the
// process without unwinding.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/terminal/console.h"
#include "platform/terminal/console_testing.h"
#include "tests/platform/system_fixture.h"

// Every allocation of this test program comes here; once the trap is set, an
// allocation ends the process with code 77.
namespace {
volatile bool allocationTrap = false;  // set: the next allocation ends the process
}  // namespace

void* operator new(std::size_t size) {
  if (allocationTrap) _exit(77);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace platformtest {
namespace {

namespace pt = platform::testing;
using platform::ConsoleWrite;
using platform::ConsoleWriteLineEnd;
using platform::EndProcess;
using platform::Parameter;
using platform::ParameterCount;
using platform::RunTimeErrorStop;
using platform::SetCommandLine;
using platform::SetWindow;

using ProcessTest = SystemTest;

TEST_F(ProcessTest, CommandLineWordsAreUsedWhole) {
  struct Case {
    std::vector<std::string> argv;   // argv[0] is the program path
    std::vector<std::string> words;  // Parameter(1..ParameterCount())
  };
  const std::vector<Case> cases = {
      {{"tavix"}, {}},
      {{"tavix", "in.txt", "out.txt"}, {"in.txt", "out.txt"}},
      {{"tavix", "my file.txt", "out.txt"}, {"my file.txt", "out.txt"}},  // a blank is kept
      {{"tavix", " \tin\x01x\x1f" "y  ", "z"}, {" \tin\x01x\x1f" "y  ", "z"}},
      {{"tavix", "", "  ", "b"}, {"", "  ", "b"}},  // an empty word is a word
      {{"tavix", "\x80\xe9t\xe9", "!~"}, {"\x80\xe9t\xe9", "!~"}},  // 128..255 are characters
      {{"/usr/bin/tavix", "a", "b", "c"}, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    std::vector<std::string> storage = c.argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    SetCommandLine(static_cast<int>(storage.size()), argv.data());
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "(no parameters)");
    ASSERT_EQ(ParameterCount(), static_cast<int>(c.words.size()));
    for (size_t i = 0; i < c.words.size(); ++i) {
      EXPECT_EQ(Parameter(static_cast<int>(i) + 1), c.words[i]);
    }
    EXPECT_EQ(Parameter(ParameterCount() + 1), "");
    EXPECT_EQ(Parameter(99), "");
    EXPECT_EQ(Parameter(0), c.argv[0]);
  }
  SetCommandLine(0, nullptr);
}

TEST_F(ProcessTest, ReportNamesCodeAndPlace) {
  struct Case {
    int code;
    const char* file;
    uint32_t line;
    const char* text;
  };
  // The place: FNV-1a of the file's base name folded to 16 bits, and the line.
  const Case cases[] = {
      {2, "system.cc", 0x1A, "Runtime error 002 at AF44:001A."},
      {2, "/build/tree/platform/system.cc", 0x1A, "Runtime error 002 at AF44:001A."},
      {106, "text_file.cc", 300, "Runtime error 106 at 2BC1:012C."},
      {255, "program.cc", 0x12345, "Runtime error 255 at B8D0:2345."},
      {0, "line_records.cc", 7, "Runtime error 000 at D0C6:0007."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pt::RunTimeErrorText(c.code, c.file, c.line), c.text);
  }
}

TEST_F(ProcessTest, RunTimeErrorStopReportsAndExitsWithTheCode) {
  EXPECT_EXIT(RunTimeErrorStop(2), ::testing::ExitedWithCode(2),
              "Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.");
  EXPECT_EXIT(RunTimeErrorStop(203), ::testing::ExitedWithCode(203), "Runtime error 203 at ");
}

// The run-time error stop allocates nothing from the moment it is called to
// the end of the process, drawing on a terminal or writing the screen out as
// text, so it also serves when memory has run out.
TEST_F(ProcessTest, RunTimeErrorStopAllocatesNothing) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "without one");
    EXPECT_EXIT(
        {
          pt::ResetConsoleModel();
          SetWindow(23, 13, 66, 25);
          ConsoleWrite("Sorting in r\xc3\xa9sum\xc3\xa9 order");
          ConsoleWriteLineEnd();
          // A terminal that shows nothing yet: the stop's refresh draws it all.
          int fds[2];
          if (pipe(fds) != 0) _exit(90);
          if (terminal) pt::DrawOnDescriptor(fds[1], 25, 80);
          allocationTrap = true;
          RunTimeErrorStop(203);
        },
        ::testing::ExitedWithCode(203), terminal ? "" : "Runtime error 203 at ");
  }
}

TEST_F(ProcessTest, EndProcessUsesTheCode) {
  EXPECT_EXIT(EndProcess(0), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(EndProcess(7), ::testing::ExitedWithCode(7), "");
}

// No unwinding: no stdio flush, no destructor, no atexit handler.
TEST_F(ProcessTest, EndProcessDoesNotUnwind) {
  EXPECT_EXIT(
      {
        FILE* f = std::fopen("stdio.txt", "w");
        std::fputs("buffered", f);
        std::atexit([] { support::WriteFile("atexit.txt", "ran"); });
        struct Guard {
          ~Guard() { support::WriteFile("destructor.txt", "ran"); }
        } guard;
        EndProcess(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(support::ReadFile("stdio.txt").value_or(""), "");
  EXPECT_FALSE(support::PathExists("atexit.txt"));
  EXPECT_FALSE(support::PathExists("destructor.txt"));
}

}  // namespace
}  // namespace platformtest
