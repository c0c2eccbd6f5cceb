// What only a failing system shows, end to end: the program over the faulting
// env (tavix_faulting, TAVIX_FAULTS) where files with no name cannot be made,
// where the unique names it tries are taken, and where a signal comes in the
// moment a named scratch file exists. Each row checks the exit, the message,
// the directory's entries, the input and the output.
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/tavix_fixture.h"

namespace e2etest {
namespace {

constexpr int kSpillLines = 3000;  // more than the page buffers hold: the work file is made

const std::string& SpillInput() {
  static const std::string input = RandomLines(kSpillLines, 60, 7070);
  return input;
}
const std::string& SmallInput() {
  static const std::string input = RandomLines(200, 60, 7171);
  return input;
}

// What a run leaves of a file.
enum class Left : uint8_t {
  kAsItWas,  // the file's bytes before the run
  kSorted,   // the sorted input
  kNone,     // no such file
};

struct SystemFaultCase {
  const char* name;
  const char* faults;              // TAVIX_FAULTS
  bool spills = false;             // the input outgrows the page buffers: a work file is made
  bool ontoItself = false;         // the output is the input's own name
  const char* taken = nullptr;     // a hidden file of another's there before the run
  int code = 0;                    // the exit code (128 + the signal after a kill's handler)
  const char* message = "";        // what standard error says, "" for nothing
  Left output = Left::kSorted;     // out.txt, or the input when ontoItself
  std::vector<std::string> entries = {};  // the directory after, sorted
};

using SystemFaultTest = TavixTest;

// The named forms that stand in for files with no name, the names that are
// taken, and the registry that removes a named scratch file at every end,
// each through the system calls that show them.
TEST_F(SystemFaultTest, NamedScratchFilesFallBackCollideAndGoWithEveryEnd) {
  const SystemFaultCase kCases[] = {
      // Files with no name cannot be made: each takes its named form.
      {.name = "the work file, named and unlinked at once", .faults = "unnamed", .spills = true,
       .entries = {"in.txt", "out.txt"}},
      {.name = "a new output, made under its name", .faults = "unnamed",
       .entries = {"in.txt", "out.txt"}},
      {.name = "the temporary of a sort onto itself, under a hidden name", .faults = "unnamed",
       .ontoItself = true, .entries = {"in.txt"}},
      // The unique names tried are taken: another's file stays as it is.
      {.name = "the work file's first name taken", .faults = "unnamed,random=1", .spills = true,
       .taken = ".tavix-work-aaaaaa", .entries = {".tavix-work-aaaaaa", "in.txt", "out.txt"}},
      {.name = "every name of the work file taken", .faults = "unnamed,random=every",
       .spills = true, .taken = ".tavix-work-aaaaaa", .code = 1,
       .message = "tavix: Error:  directory full or invalid path name\n",
       .output = Left::kNone, .entries = {".tavix-work-aaaaaa", "in.txt"}},
      {.name = "the named temporary's first name taken", .faults = "unnamed,random=1",
       .ontoItself = true, .taken = ".in.txt.tavix-aaaaaa",
       .entries = {".in.txt.tavix-aaaaaa", "in.txt"}},
      {.name = "every name of the named temporary taken", .faults = "unnamed,random=every",
       .ontoItself = true, .taken = ".in.txt.tavix-aaaaaa", .code = 1,
       .message = "tavix: Could not create in.txt\n", .output = Left::kAsItWas,
       .entries = {".in.txt.tavix-aaaaaa", "in.txt"}},
      {.name = "the first name linked for the temporary taken", .faults = "random=1",
       .ontoItself = true, .taken = ".in.txt.tavix-aaaaaa",
       .entries = {".in.txt.tavix-aaaaaa", "in.txt"}},
      {.name = "every name linked for the temporary taken", .faults = "random=every",
       .ontoItself = true, .taken = ".in.txt.tavix-aaaaaa", .code = 5,
       .message = "tavix: Runtime error 005 at ", .output = Left::kAsItWas,
       .entries = {".in.txt.tavix-aaaaaa", "in.txt"}},
      // A signal while a named scratch file exists: the handler removes it.
      {.name = "a kill between the work file's name and its unlink",
       .faults = "unnamed,signal:unlink=1:TERM", .spills = true, .code = 143, .output = Left::kNone, .entries = {"in.txt"}},
      {.name = "a kill while a new output under its name is written",
       .faults = "unnamed,signal:write=1:TERM", .code = 143,
       .output = Left::kNone, .entries = {"in.txt"}},
      {.name = "a kill while the named temporary is written",
       .faults = "unnamed,signal:write=1:TERM", .ontoItself = true, .code = 143, .output = Left::kAsItWas, .entries = {"in.txt"}},
      {.name = "a kill while a linked temporary awaits its rename",
       .faults = "signal:rename=1:TERM", .ontoItself = true, .code = 143, .output = Left::kAsItWas, .entries = {"in.txt"}},
      // A failing write ends the run with its stop: the named forms go too.
      {.name = "a new output under its name whose write fails", .faults = "unnamed,write=1:EIO",
       .code = 160, .message = "tavix: Runtime error 160 at ", .output = Left::kNone,
       .entries = {"in.txt"}},
      {.name = "a named temporary whose write fails", .faults = "unnamed,write=1:EIO",
       .ontoItself = true, .code = 160, .message = "tavix: Runtime error 160 at ",
       .output = Left::kAsItWas, .entries = {"in.txt"}},
  };
  for (const SystemFaultCase& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " (TAVIX_FAULTS=" + c.faults + ")");
    for (const std::string& name : dir_.Entries()) std::remove((dir_ / name).c_str());
    const std::string& input = c.spills ? SpillInput() : SmallInput();
    Write("in.txt", input);
    const std::string theirs = "another's\r\n";
    if (c.taken != nullptr) Write(c.taken, theirs);
    const std::string output = c.ontoItself ? "in.txt" : "out.txt";

    const support::PlainRun run = RunFaulting(dir_.Path(), c.faults, output);

    ASSERT_FALSE(run.timedOut);
    EXPECT_TRUE(run.status.exited) << "signal " << run.status.signal << "\n" << run.err;
    EXPECT_EQ(run.status.code, c.code) << run.err;
    if (*c.message == '\0') {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.err.substr(0, std::string(c.message).size()), c.message) << run.err;
    }
    EXPECT_EQ(dir_.Entries(), c.entries);
    if (c.taken != nullptr) {
      EXPECT_TRUE(SameBytes(Read(c.taken), theirs)) << "another's file";
    }
    const std::optional<std::string> out = Read(output);
    switch (c.output) {
      case Left::kSorted:
        ASSERT_TRUE(out.has_value());
        EXPECT_TRUE(IsSortedOutputOf(*out, input, 1));
        break;
      case Left::kAsItWas:
        EXPECT_TRUE(SameBytes(out, input)) << "the input changed";
        break;
      case Left::kNone:
        EXPECT_FALSE(out.has_value());
        break;
    }
    if (!c.ontoItself) {
      EXPECT_TRUE(SameBytes(Read("in.txt"), input)) << "the input changed";
    }
  }
}

// The program itself has no faulting env: the faults that tavix_faulting
// would act on are no concern of it.
TEST_F(SystemFaultTest, TheProgramItselfCannotBeToldToFail) {
  Write("in.txt", SpillInput());
  support::PlainRunOptions options;
  options.argv = {TAVIX_BINARY, "in.txt", "in.txt"};
  options.cwd = dir_.Path();
  options.input = "1\r";
  options.extraEnv = {"TAVIX_FAULTS=unnamed,write=1:EIO,block-write=1:EIO,rename=1:EIO"};
  const support::PlainRun run = support::RunWithoutTerminal(options);
  ASSERT_FALSE(run.timedOut);
  EXPECT_TRUE(run.status.exited && run.status.code == 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.txt"});
  const std::optional<std::string> sorted = Read("in.txt");
  ASSERT_TRUE(sorted.has_value());
  EXPECT_TRUE(IsSortedOutputOf(*sorted, SpillInput(), 1));
}

}  // namespace
}  // namespace e2etest
