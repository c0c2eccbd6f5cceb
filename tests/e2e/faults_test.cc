// Faults, end to end: the real binary meets files, directories and limits
// that fail it, and signals and keys in every phase of a run. Each case checks
// the message on the screen, the exit code, that no work file or temporary
// file is left behind, that the input is intact, and the terminal restored.
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/tavix_fixture.h"

namespace e2etest {
namespace {

// The engine's page plan on a machine with the usual memory: 11 slots of
// 65,024-byte pages holding 230 records each, so a feed of more than 2,530
// records creates the work file, and a feed of R records leaves
// ceil(R / 230) - 1 pages in it (the last page stays in memory).
constexpr int kPageBytes = 65024;
constexpr int kRecordsPerPage = 230;
constexpr int kSpillLines = 3000;  // 14 pages: the work file holds 13 after the feed
constexpr rlim_t kFeedNeed =
    static_cast<rlim_t>((kSpillLines + kRecordsPerPage - 1) / kRecordsPerPage - 1) * kPageBytes;

const std::string& SpillInput() {
  static const std::string input = RandomLines(kSpillLines, 60, 4242);
  return input;
}
const std::string& SmallInput() {  // 2,000 lines: no work file, about 140 KB of output
  static const std::string input = RandomLines(2000, 140, 99);  // none cut
  return input;
}

enum class End : uint8_t {
  kStatusMessage,  // the engine's message on PromptArea row 9, exit 1
  kFatal,          // the fatal stop's message on row 25, exit 1
  kRuntimeError,   // "Runtime error NNN at SSSS:OOOO." on PromptArea row `row`
  kSorted,         // "Sorted N lines", exit 0
};

struct FaultCase {
  const char* name;                                    // test label
  const std::string& (*input)();                       // bytes of in.txt
  std::function<void(const std::string& dir)> plant;   // makes what the fault needs
  std::vector<std::string> parameters;                 // command line
  std::vector<support::ResourceLimit> limits;          // set in the child
  bool unprivileged;                                   // run as nobody (permissions bind)
  bool inputField;                                     // the input field opens: Esc there
  End end;                                             // how the run ends
  std::string message;                                 // its text (or the error code)
  int exitCode;                                        // expected
  std::vector<std::string> entries;                    // the directory afterwards
  std::function<void(const std::string& dir)> verify;  // further checks, may be empty
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

void MakeDir(const std::string& path, mode_t mode) {
  ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void ExpectSymlinkTo(const std::string& path, const std::string& target) {
  char buffer[256] = {};
  ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), target)
      << path << " is no longer the planted link";
}

const std::string kWork = "TAWRK.$$$";
const std::string kNoSpace = "Error:  disk full or disk write error.";
const std::string kNoWorkFile = "Error:  directory full or invalid path name";

std::vector<FaultCase> FaultCases() {
  auto none = [](const std::string&) {};
  return {
      // The work file has no name: whatever has the name it once had is an
      // ordinary file that the sort leaves as it is.
      {"OldWorkFileNameIsADirectory", SpillInput,
       [](const std::string& d) { MakeDir(d + "/" + kWork, 0755); }, {"in.txt", "out.txt"}, {},
       false, false, End::kSorted, "", 0, {"TAWRK.$$$", "in.txt", "out.txt"},
       [](const std::string& d) {
         struct stat st;
         EXPECT_TRUE(stat((d + "/" + kWork).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
         EXPECT_TRUE(IsSortedOutputOf(*support::ReadFile(d + "/out.txt"), SpillInput(), 1));
       }},
      {"OldWorkFileNameIsALinkToAFile", SpillInput,
       [](const std::string& d) {
         support::WriteFile(d + "/victim.txt", "precious\r\n");
         ASSERT_EQ(symlink("victim.txt", (d + "/" + kWork).c_str()), 0);
       },
       {"in.txt", "out.txt"}, {}, false, false, End::kSorted, "", 0,
       {"TAWRK.$$$", "in.txt", "out.txt", "victim.txt"},
       [](const std::string& d) {
         ExpectSymlinkTo(d + "/" + kWork, "victim.txt");
         EXPECT_EQ(support::ReadFile(d + "/victim.txt"), "precious\r\n");
       }},
      {"OldWorkFileNameIsADanglingLink", SpillInput,
       [](const std::string& d) { ASSERT_EQ(symlink("made.txt", (d + "/" + kWork).c_str()), 0); },
       {"in.txt", "out.txt"}, {}, false, false, End::kSorted, "", 0,
       {"TAWRK.$$$", "in.txt", "out.txt"},
       [](const std::string& d) { ExpectSymlinkTo(d + "/" + kWork, "made.txt"); }},
      {"CurrentDirectoryReadOnly", SpillInput,
       [](const std::string& d) { ASSERT_EQ(chmod(d.c_str(), 0555), 0); }, {"in.txt", "out.txt"},
       {}, true, false, End::kStatusMessage, kNoWorkFile, 1, {"in.txt"}, {}},
      // A file-size limit below what the feed must spill: a page write that the
      // disk takes only in part fails the sort.
      {"FileSizeLimitFailsTheFeed", SpillInput, none, {"in.txt", "out.txt"},
       {{RLIMIT_FSIZE, kFeedNeed - 1}}, false, false, End::kStatusMessage, kNoSpace, 1,
       {"in.txt"}, {}},
      {"FileSizeLimitFailsTheFirstSpill", SpillInput, none, {"in.txt", "out.txt"},
       {{RLIMIT_FSIZE, 100000}}, false, false, End::kStatusMessage, kNoSpace, 1, {"in.txt"}, {}},
      // A limit of exactly what the feed spills: the sort writes pages back only
      // where the feed put them (the last page stays in memory), so it goes through.
      {"FileSizeLimitExactlyTheFeedsNeed", SpillInput, none, {"in.txt", "out.txt"},
       {{RLIMIT_FSIZE, kFeedNeed}}, false, false, End::kSorted, "", 0, {"in.txt", "out.txt"},
       [](const std::string& d) {
         EXPECT_TRUE(IsSortedOutputOf(*support::ReadFile(d + "/out.txt"), SpillInput(), 1));
       }},
      // The output's writes fail: the run-time error stop, below "Writing the file".
      // A new output is named only when complete: a failed one leaves nothing.
      {"OutputFull", SmallInput, none, {"in.txt", "out.txt"}, {{RLIMIT_FSIZE, 50000}}, false,
       false, End::kRuntimeError, "101", 101, {"in.txt"}, {}},
      {"ExistingOutputFull", SmallInput,
       [](const std::string& d) { support::WriteFile(d + "/out.txt", "old\r\n"); },
       {"in.txt", "out.txt"}, {{RLIMIT_FSIZE, 50000}}, false, false, End::kRuntimeError, "101",
       101, {"in.txt", "out.txt"},
       [](const std::string& d) {
         const std::string out = support::ReadFile(d + "/out.txt").value_or("");
         EXPECT_GT(out.size(), 0u) << "the part written stays in a file written in place";
         EXPECT_TRUE(IsPartOfSortedOutput(out, SmallInput()));
         EXPECT_EQ(out.find('\x1a'), std::string::npos) << "a failed output looks complete";
       }},
      {"OutputFullWhenItIsTheInput", SmallInput, none, {"in.txt", "in.txt"},
       {{RLIMIT_FSIZE, 50000}}, false, false, End::kRuntimeError, "101", 101, {"in.txt"}, {}},
      {"OutputIsAFullDevice", SmallInput, none, {"in.txt", "/dev/full"}, {}, false, false,
       End::kRuntimeError, "101", 101, {"in.txt"}, {}},
      {"OutputInAMissingDirectory", SmallInput, none, {"in.txt", "nodir/out.txt"}, {}, false,
       false, End::kFatal, "Could not create nodir/out.txt", 1, {"in.txt"}, {}},
      {"OutputInAReadOnlyDirectory", SmallInput,
       [](const std::string& d) { MakeDir(d + "/ro", 0555); }, {"in.txt", "ro/out.txt"}, {}, true,
       false, End::kFatal, "Could not create ro/out.txt", 1, {"in.txt", "ro"},
       [](const std::string& d) { EXPECT_FALSE(support::PathExists(d + "/ro/out.txt")); }},
      {"OutputNamesADirectory", SmallInput,
       [](const std::string& d) { MakeDir(d + "/sub", 0755); }, {"in.txt", "sub"}, {}, false,
       false, End::kFatal, "Could not create sub", 1, {"in.txt", "sub"}, {}},
      // An output file without write permission bits is not written over, by
      // root either (whom the system would let).
      {"OutputWithoutWriteBits", SmallInput,
       [](const std::string& d) {
         support::WriteFile(d + "/out.txt", "precious\r\n");
         ASSERT_EQ(chmod((d + "/out.txt").c_str(), 0444), 0);
       },
       {"in.txt", "out.txt"}, {}, false, false, End::kFatal, "Could not create out.txt", 1,
       {"in.txt", "out.txt"},
       [](const std::string& d) {
         EXPECT_EQ(support::ReadFile(d + "/out.txt"), "precious\r\n");
       }},
      {"OutputWithoutWriteBitsUnprivileged", SmallInput,
       [](const std::string& d) {
         support::WriteFile(d + "/out.txt", "precious\r\n");
         ASSERT_EQ(chmod((d + "/out.txt").c_str(), 0444), 0);
       },
       {"in.txt", "out.txt"}, {}, true, false, End::kFatal, "Could not create out.txt", 1,
       {"in.txt", "out.txt"},
       [](const std::string& d) {
         EXPECT_EQ(support::ReadFile(d + "/out.txt"), "precious\r\n");
       }},
      // Inputs that cannot be read count as missing: the input field opens on
      // the name, and Esc leaves.
      {"InputIsADirectory", SmallInput, [](const std::string& d) { MakeDir(d + "/indir", 0755); },
       {"indir", "out.txt"}, {}, false, true, End::kFatal, "User Terminated", 1,
       {"in.txt", "indir"}, {}},
      {"InputWithoutReadPermission", SmallInput,
       [](const std::string& d) { ASSERT_EQ(chmod((d + "/in.txt").c_str(), 0222), 0); },
       {"in.txt", "out.txt"}, {}, true, true, End::kFatal, "User Terminated", 1, {"in.txt"}, {}},
      // A file the user may read but not write is sorted into another output;
      // sorting it onto itself is refused, the input as it was.
      {"InputWithoutWritePermission", SmallInput,
       [](const std::string& d) { ASSERT_EQ(chmod((d + "/in.txt").c_str(), 0444), 0); },
       {"in.txt", "out.txt"}, {}, true, false, End::kSorted, "", 0, {"in.txt", "out.txt"},
       [](const std::string& d) {
         EXPECT_TRUE(SameBytes(support::ReadFile(d + "/out.txt"), SortedOutput(SmallInput(), 1)));
       }},
      {"InputWithoutWritePermissionOntoItself", SmallInput,
       [](const std::string& d) { ASSERT_EQ(chmod((d + "/in.txt").c_str(), 0444), 0); },
       {"in.txt", "in.txt"}, {}, true, false, End::kFatal, "Could not create in.txt", 1,
       {"in.txt"}, {}},
      {"InputWithoutWritePermissionOntoItselfAsRoot", SmallInput,
       [](const std::string& d) { ASSERT_EQ(chmod((d + "/in.txt").c_str(), 0444), 0); },
       {"in.txt", "in.txt"}, {}, false, false, End::kFatal, "Could not create in.txt", 1,
       {"in.txt"}, {}},
      // An input under the work file's old name is an ordinary file: sorted
      // to another file or onto itself.
      {"InputIsNamedAsTheOldWorkFile", SpillInput,
       [](const std::string& d) { support::WriteFile(d + "/" + kWork, SpillInput()); },
       {kWork, "out.txt"}, {}, false, false, End::kSorted, "", 0,
       {"TAWRK.$$$", "in.txt", "out.txt"},
       [](const std::string& d) {
         EXPECT_TRUE(SameBytes(support::ReadFile(d + "/" + kWork), SpillInput()));
         EXPECT_TRUE(IsSortedOutputOf(*support::ReadFile(d + "/out.txt"), SpillInput(), 1));
       }},
      {"InputIsNamedAsTheOldWorkFileOntoItself", SpillInput,
       [](const std::string& d) { support::WriteFile(d + "/" + kWork, SpillInput()); },
       {kWork, kWork}, {}, false, false, End::kSorted, "", 0, {"TAWRK.$$$", "in.txt"},
       [](const std::string& d) {
         EXPECT_TRUE(IsSortedOutputOf(*support::ReadFile(d + "/" + kWork), SpillInput(), 1));
       }},
      // An output under the work file's old name is an ordinary new file.
      {"OutputIsNamedAsTheOldWorkFile", SpillInput, none, {"in.txt", kWork}, {}, false, false,
       End::kSorted, "", 0, {"TAWRK.$$$", "in.txt"},
       [](const std::string& d) {
         EXPECT_TRUE(IsSortedOutputOf(*support::ReadFile(d + "/" + kWork), SpillInput(), 1));
       }},
  };
}

class FaultTest : public TavixTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, EndsAsItShould) {
  const FaultCase& c = GetParam();
  const std::string& input = c.input();
  Write("in.txt", input);
  SessionOptions options;
  options.limits = c.limits;
  if (c.unprivileged && geteuid() == 0) {
    // Root passes every permission check: run as nobody, in a directory and
    // with an input that nobody may use.
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(Path("in.txt").c_str(), 0666), 0);
    options.uid = 65534;
    options.gid = 65534;
    UseBinaryReachableByAnyone();
  }
  c.plant(dir_.Path());
  Start(c.parameters, options);

  if (c.inputField) {
    ASSERT_TRUE(AwaitCursor(kNameColumn, PromptRow(2)));
    EXPECT_TRUE(TextAt(Screen(), kNameColumn, PromptRow(2), c.parameters[0] + " "));
    Session().Send(keys::kEscape);
  } else {
    ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
    Session().Send("1\r");
  }
  switch (c.end) {
    case End::kStatusMessage:
      ASSERT_TRUE(Session().WaitFor([&](const VtScreen& s) {
        return PromptLineIs(s, 9, c.message) &&
               SpanInAttribute(s, kPromptColumn, PromptRow(9), 10, kTextAttribute);
      })) << Screen().Dump();
      EXPECT_TRUE(PromptLineIs(Screen(), 8, "Sorting the file: " + c.parameters[0]));
      break;
    case End::kFatal:
      ASSERT_TRUE(AwaitFatal(c.message));
      break;
    case End::kRuntimeError:
      ASSERT_TRUE(Session().WaitFor([&](const VtScreen& s) {
        return HasRuntimeError(s, std::stoi(c.message), kPromptColumn, PromptRow(11));
      })) << Screen().Dump();
      EXPECT_TRUE(PromptLineIs(Screen(), 10, "Writing the file: " + c.parameters[1]));
      break;
    case End::kSorted:
      ASSERT_TRUE(
          AwaitPrompt(11, "Sorted " + std::to_string(ReadTextLines(input).lines.size()) + " lines"));
      break;
  }
  ExpectExit(c.exitCode);

  chmod(dir_.Path().c_str(), 0700);
  EXPECT_EQ(dir_.Entries(), c.entries);
  chmod(Path("in.txt").c_str(), 0600);
  EXPECT_TRUE(SameBytes(Read("in.txt"), input)) << "the input changed";
  if (c.verify) c.verify(dir_.Path());
}

INSTANTIATE_TEST_SUITE_P(Table, FaultTest, testing::ValuesIn(FaultCases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- the drain and the commit

// What a run through the faulting env (TAVIX_FAULTS) leaves of its output.
enum class Output : uint8_t {
  kSorted,   // the whole sorted text
  kPrefix,   // an existing output: a prefix of the sorted text, without the closing 26
  kAsItWas,  // the input sorted onto itself, untouched
  kNone,     // no file under the name
};

struct CommitFaultCase {
  const char* name;
  const char* faults;             // TAVIX_FAULTS
  const char* output;             // out.txt (new unless existing) or in.txt
  bool existing = false;          // out.txt is there before the run
  bool secondName = false;        // in.txt has a second name, link.txt: written back in place
  int code = 0;                   // exit code
  const char* message = "";       // the start of standard error, "" for nothing
  Output left = Output::kSorted;  // what the output is afterwards
  bool keepsTemporary = false;    // the sorted text left beside the input, under a hidden name
};

// Faults of the drain and of the end of the output, at each step, to a new
// output, an existing one and onto the input itself: a run ends with 0 only
// with the exact output; otherwise the input is byte for byte as it was, a
// new output has no name, an existing one holds only a prefix of the sorted
// text with no 26, and nothing else is left in the directory (but the whole
// sorted text, when the input's write back in place failed).
TEST_F(TavixTest, EveryFailureOfTheDrainOrTheCommitLeavesNoOutputThatLooksComplete) {
  // SpillInput's sort makes 16 page reads; the 15th comes after the drain
  // has written its first 64 KiB piece.
  const std::string kTake = "block-read=15:0";
  const std::string kReadFailed = "tavix: Error:  disk error during read.";
  const CommitFaultCase kCases[] = {
      {.name = "a take reads nothing, to a new output", .faults = kTake.c_str(),
       .output = "out.txt", .code = 1, .message = kReadFailed.c_str(), .left = Output::kNone},
      {.name = "a take reads nothing, to an existing output", .faults = kTake.c_str(),
       .output = "out.txt", .existing = true, .code = 1, .message = kReadFailed.c_str(),
       .left = Output::kPrefix},
      {.name = "a take reads nothing, onto itself", .faults = kTake.c_str(), .output = "in.txt",
       .code = 1, .message = kReadFailed.c_str(), .left = Output::kAsItWas},
      {.name = "a write fails, to an existing output", .faults = "write=2:EIO",
       .output = "out.txt", .existing = true, .code = 160, .message = "tavix: Runtime error 160",
       .left = Output::kPrefix},
      {.name = "the sync of a new output fails", .faults = "sync=1:EIO", .output = "out.txt",
       .code = 160, .message = "tavix: Runtime error 160", .left = Output::kNone},
      {.name = "the link of a new output fails", .faults = "link=1:EIO", .output = "out.txt",
       .code = 162, .message = "tavix: Runtime error 162", .left = Output::kNone},
      {.name = "the close of a new output fails after its link", .faults = "close-output=1:EIO",
       .output = "out.txt", .code = 160, .message = "tavix: Runtime error 160",
       .left = Output::kNone},
      {.name = "the work file's close fails, to a new output", .faults = "close-work=1:EIO",
       .output = "out.txt", .code = 160, .message = "tavix: Runtime error 160",
       .left = Output::kNone},
      {.name = "the work file's close fails, onto itself", .faults = "close-work=1:EIO",
       .output = "in.txt", .code = 160, .message = "tavix: Runtime error 160",
       .left = Output::kAsItWas},
      {.name = "the input's close fails, onto itself", .faults = "close-input=2:EIO",
       .output = "in.txt", .code = 161, .message = "tavix: Runtime error 161",
       .left = Output::kAsItWas},
      {.name = "the input ends early, onto itself", .faults = "read=1:0", .output = "in.txt",
       .code = 1, .message = "tavix: File changed while it was sorted: file not replaced",
       .left = Output::kAsItWas},
      {.name = "the temporary's sync fails", .faults = "sync=1:EIO", .output = "in.txt",
       .code = 160, .message = "tavix: Runtime error 160", .left = Output::kAsItWas},
      {.name = "the temporary's close fails", .faults = "close-output=1:EIO", .output = "in.txt",
       .code = 160, .message = "tavix: Runtime error 160", .left = Output::kAsItWas},
      {.name = "the rename fails", .faults = "rename=1:EIO", .output = "in.txt", .code = 162,
       .message = "tavix: Runtime error 162", .left = Output::kAsItWas},
      {.name = "the reservation for the write back fails", .faults = "reserve=1:ENOSPC",
       .output = "in.txt", .secondName = true, .code = 101,
       .message = "tavix: Runtime error 101", .left = Output::kAsItWas},
      {.name = "the write back fails", .faults = "write-back=1:EIO", .output = "in.txt",
       .secondName = true, .code = 160, .message = "tavix: Runtime error 160",
       .left = Output::kAsItWas, .keepsTemporary = true},
      {.name = "no fault, written back in place", .faults = "", .output = "in.txt",
       .secondName = true},
  };
  const std::string& input = SpillInput();
  for (const CommitFaultCase& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " (TAVIX_FAULTS=" + c.faults + ")");
    for (const std::string& name : dir_.Entries()) std::remove((dir_ / name).c_str());
    Write("in.txt", input);
    const std::string old = std::string(300000, 'o');  // longer than the sorted text
    if (c.existing) Write("out.txt", old);
    if (c.secondName) {
      ASSERT_EQ(link(Path("in.txt").c_str(), Path("link.txt").c_str()), 0);
    }

    const support::PlainRun run = RunFaulting(dir_.Path(), c.faults, c.output);

    ASSERT_FALSE(run.timedOut);
    EXPECT_TRUE(run.status.exited) << "signal " << run.status.signal << "\n" << run.err;
    EXPECT_EQ(run.status.code, c.code) << run.err;
    EXPECT_EQ(run.err.substr(0, std::string(c.message).size()), c.message) << run.err;
    std::vector<std::string> entries = dir_.Entries();
    if (c.keepsTemporary) {
      ASSERT_FALSE(entries.empty());
      EXPECT_EQ(entries[0].rfind(".in.txt.tavix-", 0), 0u) << entries[0];
      EXPECT_TRUE(IsSortedOutputOf(*Read(entries[0]), input, 1)) << "the whole sorted text";
      entries.erase(entries.begin());
    }
    std::vector<std::string> expected = {"in.txt"};
    if (c.secondName) expected.push_back("link.txt");
    if (std::string(c.output) == "out.txt" && c.left != Output::kNone) expected.push_back("out.txt");
    EXPECT_EQ(entries, expected);
    const std::optional<std::string> out = Read(c.output);
    if (std::string(c.output) != "in.txt") {
      EXPECT_TRUE(SameBytes(Read("in.txt"), input)) << "the input changed";
    }
    switch (c.left) {
      case Output::kSorted:
        ASSERT_TRUE(out.has_value());
        EXPECT_TRUE(IsSortedOutputOf(*out, input, 1));
        if (c.secondName) {
          EXPECT_TRUE(Read("link.txt") == out) << "one file under two names";
        }
        break;
      case Output::kPrefix:
        ASSERT_TRUE(out.has_value());
        EXPECT_GT(out->size(), 0u) << "the drain's first piece stays";
        EXPECT_TRUE(IsPartOfSortedOutput(*out, input));
        EXPECT_EQ(out->find('\x1a'), std::string::npos) << "a failed output looks complete";
        break;
      case Output::kAsItWas:
        EXPECT_TRUE(SameBytes(out, input)) << "the input changed";
        break;
      case Output::kNone:
        EXPECT_FALSE(out.has_value()) << "a failed new output has a name";
        break;
    }
  }
}

// ---------------------------------------------------------------- phases

// Where a run is caught: the phase's line is on the screen and the next one
// not yet. The child is held there by its tracer while the key or signal is
// sent: at the column prompt while it waits for the column; while reading and
// writing at a key test of the phase (the program looks at the terminal for a
// key); while sorting, which tests no keys, at the first system call of the
// sort itself (a work-file transfer).
enum class Phase : uint8_t { kColumnPrompt, kReading, kSorting, kWriting };

struct PhaseMark {
  int row;           // PromptArea row of the phase's line
  std::string line;  // its start
  int nextRow;       // the line that shows the phase has passed
  std::string next;  // its start
};

PhaseMark MarkOf(Phase phase, const std::string& output) {
  switch (phase) {
    case Phase::kReading:
      return {7, "Reading the file: in.txt", 8, "Sorting the file"};
    case Phase::kSorting:
      return {8, "Sorting the file: in.txt", 9, "Sort completed"};
    case Phase::kWriting:
      return {10, "Writing the file: " + output, 11, "Sorted"};
    case Phase::kColumnPrompt:
      break;
  }
  return {4, "Starting sort with column: ", 5, "Sorting in"};
}

enum class Act : uint8_t { kKey, kTerm, kHangUp, kBreakKey, kInterrupt, kCtrlC };

struct PhaseCase {
  const char* name;  // test label
  Phase phase;       // where the run is caught
  Act act;           // what it meets there
  bool ontoItself;   // output name = input name
  friend void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }
};

int ExitCodeOf(Act act) {
  switch (act) {
    case Act::kKey:
      return 1;
    case Act::kTerm:
      return 128 + SIGTERM;
    case Act::kHangUp:
      return 128 + SIGHUP;
    case Act::kBreakKey:
    case Act::kInterrupt:
    case Act::kCtrlC:
      break;
  }
  return 255;
}

// Runs that a tracer holds inside one phase of the sort.
class HeldRunTest : public TavixTest {
 protected:
  // From the column prompt, where its tracer holds it, runs the child into
  // the phase and holds it there (see Phase); false when it cannot.
  bool RunIntoPhase(Phase phase, const std::string& output) {
    Session().Send("1\r");
    Session().AwaitTyped();
    const PhaseMark mark = MarkOf(phase, output);
    auto shows = [](const VtScreen& s, int row, const std::string& text) {
      return s.Text(kPromptColumn, PromptRow(row), static_cast<int>(text.size())) == text;
    };
    bool held = Session().HoldAt([&](const VtScreen& s, const support::SystemCall& call) {
      if (!shows(s, mark.row, mark.line) || shows(s, mark.nextRow, mark.next)) return false;
      return phase == Phase::kSorting ? !Session().WritesToTerminal(call)
                                      : Session().LooksForKeys(call);
    });
    EXPECT_TRUE(held) << "the run was never held in its phase\n" << Screen().Dump();
    return held;
  }
};

class PhaseTest : public HeldRunTest, public testing::WithParamInterface<PhaseCase> {
 protected:

  // Sends the key or signal to the held child and lets it go on; a typed key
  // has reached the terminal (or raised its signal) before the child goes on.
  void Deliver(Act act) {
    switch (act) {
      case Act::kKey:
        Session().Send("x");
        Session().AwaitTyped();
        break;
      case Act::kBreakKey:
        Session().Send(keys::kBreak);
        Session().AwaitTyped();
        break;
      case Act::kCtrlC:
        Session().Send(keys::kCtrlC);
        Session().AwaitTyped();
        break;
      case Act::kTerm:
      case Act::kHangUp:
      case Act::kInterrupt:
        Session().Signal(act == Act::kTerm ? SIGTERM : act == Act::kHangUp ? SIGHUP : SIGINT);
        break;
    }
    Session().Continue();
  }
};

TEST_P(PhaseTest, EndsCleanly) {
  const PhaseCase& c = GetParam();
  const std::string input = RandomLines(32767, 140, 31337);
  const std::string output = c.ontoItself ? "in.txt" : "out.txt";
  Write("in.txt", input);
  Start({"in.txt", output});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  ASSERT_TRUE(Session().Freeze()) << "the run could not be held\n" << Screen().Dump();
  if (c.phase != Phase::kColumnPrompt) {
    if (!Session().Traced()) {
      GTEST_SKIP() << "no tracer may hold the run here, so it cannot be stopped inside a phase";
    }
    ASSERT_TRUE(RunIntoPhase(c.phase, output));
  }
  Deliver(c.act);

  if (c.act == Act::kBreakKey || c.act == Act::kInterrupt || c.act == Act::kCtrlC) {
    ASSERT_TRUE(Session().WaitForText("^C")) << Screen().Dump();
  }
  ExpectExit(ExitCodeOf(c.act));
  if (c.act == Act::kKey) {
    EXPECT_GT(Session().PendingInput(), 0) << "the key that ended the run is not left for the shell";
  }
  EXPECT_FALSE(Screen().Contains("Sorted")) << "the run was not stopped\n" << Screen().Dump();

  EXPECT_TRUE(SameBytes(Read("in.txt"), input)) << "the input changed\n" << Screen().Dump();
  // Nothing else is left: the work file has no name, and a new output gets
  // its name only once complete, so a stopped run leaves none.
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.txt"}) << Screen().Dump();
}

std::vector<PhaseCase> PhaseCases() {
  std::vector<PhaseCase> cases;
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    const char* phases[] = {"ColumnPrompt", "Reading", "Sorting", "Writing"};
    const char* acts[] = {"Key", "Sigterm", "Sighup", "BreakKey", "Sigint", "CtrlC"};
    for (const char* p : phases) {
      for (const char* a : acts) {
        for (const char* o : {"OntoItself", "SeparateOutput"}) {
          out.push_back(std::string(p) + a + o);
        }
      }
    }
    return out;
  }();
  size_t i = 0;
  for (Phase p : {Phase::kColumnPrompt, Phase::kReading, Phase::kSorting, Phase::kWriting}) {
    for (Act a : {Act::kKey, Act::kTerm, Act::kHangUp, Act::kBreakKey, Act::kInterrupt,
                  Act::kCtrlC}) {
      for (bool onto : {true, false}) {
        const std::string& name = names[i++];
        // At the column prompt a key is typing, and the output name plays no part.
        if (p == Phase::kColumnPrompt && (a == Act::kKey || onto)) continue;
        cases.push_back({name.c_str(), p, a, onto});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Runs, PhaseTest, testing::ValuesIn(PhaseCases()),
                         [](const testing::TestParamInfo<PhaseCase>& info) {
                           return std::string(info.param.name);
                         });

// The break key held up by nothing: caught at a work-file transfer of the
// sort, which looks at no key and writes nothing on the screen, the break
// ends the run before one more transfer is made: "^C", exit 255, the terminal
// restored, the work file removed. Whatever way it comes, Ctrl-C included.
struct AtOnceCase {
  const char* name;  // test label
  std::string key;   // typed, or empty to send the signal
  int signal;        // sent when key is empty
  friend void PrintTo(const AtOnceCase& c, std::ostream* os) { *os << c.name; }
};

class BreakAtOnceTest : public HeldRunTest, public testing::WithParamInterface<AtOnceCase> {};

TEST_P(BreakAtOnceTest, EndsTheSortBeforeItsNextTransfer) {
  const AtOnceCase& c = GetParam();
  const std::string input = RandomLines(32767, 140, 4242);
  Write("in.txt", input);
  Start({"in.txt", "out.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  ASSERT_TRUE(Session().Freeze()) << "the run could not be held\n" << Screen().Dump();
  if (!Session().Traced()) {
    GTEST_SKIP() << "no tracer may hold the run here, so it cannot be caught sorting";
  }
  ASSERT_TRUE(RunIntoPhase(Phase::kSorting, "out.txt"));
  if (c.key.empty()) {
    Session().Signal(c.signal);
  } else {
    Session().Send(c.key);
    Session().AwaitTyped();
  }
  // Read and write are the work file's transfers; the break's own end writes
  // only to the terminal.
  const bool transferred = Session().HoldAt([&](const VtScreen&, const support::SystemCall& call) {
    const bool moves = call.number == SYS_read || call.number == SYS_write ||
                       call.number == SYS_pread64 || call.number == SYS_pwrite64;
    return moves && !Session().WritesToTerminal(call);
  });
  EXPECT_FALSE(transferred) << "the sort went on after the break\n" << Screen().Dump();
  if (transferred) Session().Continue();
  ASSERT_TRUE(Session().WaitForText("^C")) << Screen().Dump();
  ExpectExit(255);
  EXPECT_TRUE(Screen().Contains("Sorting the file: in.txt"));
  EXPECT_FALSE(Screen().Contains("Sort completed")) << Screen().Dump();
  EXPECT_TRUE(support::SameModes(Session().Modes(), Session().InitialModes()));
  EXPECT_FALSE(Exists(kWork)) << "the work file was left behind";
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BreakAtOnceTest,
    testing::Values(AtOnceCase{"CtrlC", std::string(keys::kCtrlC), 0},
                    AtOnceCase{"CtrlBackslash", std::string(keys::kBreak), 0},
                    AtOnceCase{"Sigint", "", SIGINT}, AtOnceCase{"Sigquit", "", SIGQUIT}),
    [](const testing::TestParamInfo<AtOnceCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- memory

constexpr int kLoaderRefused = 127;  // the dynamic loader could not map the program

class LimitTest : public TavixTest {
 protected:
  // One sort of SpillInput() under options' limits, to out.txt. A run with
  // too little to start ends before it draws, refused by the loader or
  // stopped with 203; one that draws sorts or says "not enough memory", ends
  // with the code that says which, and leaves no scratch file. True when it
  // sorted.
  bool SortUnder(const SessionOptions& options) {
    std::remove(Path("out.txt").c_str());
    Start({"in.txt", "out.txt"}, options);
    if (!Session().WaitForSettled([](const VtScreen& s) {
          return s.Contains("Starting sort with column: ");
        })) {
      std::optional<ExitStatus> status = Session().WaitForExit();
      EXPECT_TRUE(status.has_value());
      if (!status.has_value()) return false;
      EXPECT_FALSE(Screen().Contains("Press <Esc>")) << "ended after drawing\n" << Screen().Dump();
      EXPECT_TRUE(status->exited && (status->code == kLoaderRefused || status->code == 203))
          << "exit " << status->code << ", signal " << status->signal << "\n" << Screen().Dump();
      return false;  // too little to start
    }
    Session().Send("1\r");
    EXPECT_TRUE(Session().WaitFor([](const VtScreen& s) {
      return s.Contains("Sorted 3000 lines") || s.Contains("Error:  not enough memory to sort");
    })) << Screen().Dump();
    const bool done = Screen().Contains("Sorted 3000 lines");
    if (!done) {
      EXPECT_TRUE(PromptLineIs(Screen(), 6, "Error:  not enough memory to sort"));
    }
    ExpectExit(done ? 0 : 1);
    EXPECT_TRUE(NoScratchFilesLeft()) << "a scratch file was left behind";
    return done;
  }
};

// Under an address-space limit anywhere from too little to start to enough
// for the whole plan, every run that gets as far as drawing its screen ends
// in order: sorted, or "not enough memory" with a plan that fits no record;
// never a run-time error or an abort while it sets up the sort. A run that
// ends before it draws was refused by the system's loader, or found too
// little for its own start and stopped with 203; it never aborts. The steps
// are fine where the program's start meets the limit.
TEST_F(LimitTest, EveryAddressSpaceLimitEndsInOrder) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#else
  Write("in.txt", SpillInput());
  int sorted = 0;
  for (rlim_t kib = 2800; kib <= 4400; kib += kib < 3400 ? 20 : 100) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    SessionOptions options;
    options.limits = {{RLIMIT_AS, kib << 10}};
    if (SortUnder(options)) ++sorted;
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(sorted, 0);
  EXPECT_TRUE(IsSortedOutputOf(*Read("out.txt"), SpillInput(), 1));
#endif
}

// Under a data-size limit from the least at which /bin/true itself runs up
// to enough for the whole plan, the program never crashes: `--version` is
// answered or the loader refuses, and a sort run is refused by the loader,
// stops with 203 before it draws, or ends in order as above. The program's
// image carries no large zero-filled storage of its own for the limit to
// meet before it starts.
TEST_F(LimitTest, EveryDataLimitFromTheLeastThatRunsAProgramEndsInOrder) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit a data-size limit";
#else
  auto runUnder = [&](const std::vector<std::string>& argv, rlim_t kib) {
    SessionOptions options;
    options.argv = argv;
    options.cwd = dir_.Path();
    options.limits = {{RLIMIT_DATA, kib << 10}};
    return std::make_unique<PtySession>(options);
  };
  rlim_t least = 0;  // the least limit, in KiB, at which /bin/true ends with 0
  for (rlim_t kib = 16; kib <= 2048 && least == 0; kib += 4) {
    std::unique_ptr<PtySession> run = runUnder({"/bin/true"}, kib);
    std::optional<ExitStatus> status = run->WaitForExit();
    ASSERT_TRUE(status.has_value()) << "/bin/true under ulimit -d " << kib;
    if (status->exited && status->code == 0) least = kib;
  }
  ASSERT_NE(least, 0u) << "/bin/true runs under no data limit up to 2 MiB";
  Write("in.txt", SpillInput());
  int sorted = 0;
  for (rlim_t kib = least; kib <= least + 2400; kib += kib < least + 400 ? 8 : 100) {
    SCOPED_TRACE("ulimit -d " + std::to_string(kib));
    std::unique_ptr<PtySession> version = runUnder({TAVIX_BINARY, "--version"}, kib);
    std::optional<ExitStatus> answered = version->WaitForExit();
    ASSERT_TRUE(answered.has_value());
    EXPECT_TRUE(answered->exited && (answered->code == 0 || answered->code == kLoaderRefused))
        << "--version: exit " << answered->code << ", signal " << answered->signal;

    SessionOptions options;
    options.limits = {{RLIMIT_DATA, kib << 10}};
    if (SortUnder(options)) ++sorted;
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(sorted, 0);
  EXPECT_TRUE(IsSortedOutputOf(*Read("out.txt"), SpillInput(), 1));
#endif
}

// ---------------------------------------------------------------- signals

// Every signal whose default action ends the process, sent while the sort
// runs with its work file on disk: the terminal is restored, the work file
// removed, and the process ends by that very signal.
struct FatalSignalCase {
  const char* name;  // test label
  int signo;         // sent
  friend void PrintTo(const FatalSignalCase& c, std::ostream* os) { *os << c.name; }
};

class FatalSignalTest : public HeldRunTest,
                        public testing::WithParamInterface<FatalSignalCase> {};

TEST_P(FatalSignalTest, RestoresTheTerminalRemovesTheWorkFileAndEndsByIt) {
  const FatalSignalCase& c = GetParam();
  const std::string input = RandomLines(32767, 140, 2718);
  Write("in.txt", input);
  Start({"in.txt", "out.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  ASSERT_TRUE(Session().Freeze()) << "the run could not be held\n" << Screen().Dump();
  if (!Session().Traced()) GTEST_SKIP() << "no tracer may hold the run while it sorts";
  // Held at a transfer of the sort: the work file is open.
  ASSERT_TRUE(RunIntoPhase(Phase::kSorting, "out.txt"));
  ASSERT_TRUE(ProgramHoldsAnUnnamedFile()) << "the sort spills no work file";
  Session().Signal(c.signo);
  Session().Continue();
  std::optional<ExitStatus> status = Session().WaitForExit();
  ASSERT_TRUE(status.has_value()) << "tavix did not end\n" << Screen().Dump();
  EXPECT_FALSE(status->exited) << "ended with exit code " << status->code;
  EXPECT_EQ(status->signal, c.signo);
  ExpectTerminalRestored();
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.txt"}) << "the work file was left behind";
  EXPECT_TRUE(SameBytes(Read("in.txt"), input)) << "the input changed";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, FatalSignalTest,
    testing::Values(FatalSignalCase{"Usr1", SIGUSR1}, FatalSignalCase{"Usr2", SIGUSR2},
                    FatalSignalCase{"Alarm", SIGALRM}, FatalSignalCase{"VirtualAlarm", SIGVTALRM},
                    FatalSignalCase{"Profiling", SIGPROF}, FatalSignalCase{"BadSystemCall", SIGSYS},
                    FatalSignalCase{"Trap", SIGTRAP}, FatalSignalCase{"Power", SIGPWR},
                    FatalSignalCase{"Io", SIGIO}, FatalSignalCase{"StackFault", SIGSTKFLT},
                    FatalSignalCase{"CpuLimit", SIGXCPU}, FatalSignalCase{"RealTimeFirst", 34},
                    FatalSignalCase{"RealTimeLast", 64}, FatalSignalCase{"Abort", SIGABRT}),
    [](const testing::TestParamInfo<FatalSignalCase>& info) {
      return std::string(info.param.name);
    });

// ---------------------------------------------------------------- two runs

// While run B sorts with its work file made, held there, run A writes its
// output under the name the work file once had: A's output is its own, B's
// work file is untouched by it, and both outputs are right; B's end leaves
// A's file. B sorts to another file or onto itself.
using TwoRunTest = HeldRunTest;

TEST_F(TwoRunTest, AnOutputUnderTheOldWorkFileNameNeverMeetsAnotherRunsWorkFile) {
  const std::string big = RandomLines(32767, 140, 1616);
  const std::string small = "c\r\nb\r\na\r\n";
  for (bool ontoItself : {false, true}) {
    SCOPED_TRACE(ontoItself ? "B onto itself" : "B to another file");
    for (const std::string& name : dir_.Entries()) std::remove(Path(name).c_str());
    Write("in.txt", big);
    Write("small.txt", small);
    const std::string output = ontoItself ? "in.txt" : "out.txt";
    Start({"in.txt", output});
    ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
    ASSERT_TRUE(Session().Freeze()) << "the run could not be held\n" << Screen().Dump();
    if (!Session().Traced()) GTEST_SKIP() << "no tracer may hold the run while it sorts";
    ASSERT_TRUE(RunIntoPhase(Phase::kSorting, output));
    ASSERT_TRUE(ProgramHoldsAnUnnamedFile()) << "B spills no work file";

    PipedRun a(dir_.Path(), {"small.txt", kWork});
    std::optional<int> status = a.Wait();
    ASSERT_TRUE(status.has_value()) << "A did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "A: wait status " << *status;
    EXPECT_EQ(Read(kWork), "a\r\nb\r\nc\r\n\x1a");

    Session().Continue();
    ASSERT_TRUE(AwaitPrompt(11, "Sorted 32767 lines"));
    ExpectExit(0);
    EXPECT_TRUE(IsSortedOutputOf(*Read(output), big, 1));
    EXPECT_EQ(Read(kWork), "a\r\nb\r\nc\r\n\x1a") << "B's end touched A's output";
    std::vector<std::string> expected = {"TAWRK.$$$", "in.txt"};
    if (!ontoItself) expected.push_back("out.txt");
    expected.push_back("small.txt");
    EXPECT_EQ(dir_.Entries(), expected);
  }
}

// Runs started together that write one existing output take turns: each
// writes its whole text under the file's lock, and the file is at every end
// exactly one run's output, never a mix of two.
TEST_F(TwoRunTest, RunsWritingOneExistingOutputNeverMixTheirTexts) {
  const std::string first = RandomLines(12000, 140, 31), second = RandomLines(9000, 140, 32);
  Write("first.txt", first);
  Write("second.txt", second);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Write("out.txt", "old\r\n");
    PipedRun a(dir_.Path(), {"first.txt", "out.txt"});
    PipedRun b(dir_.Path(), {"second.txt", "out.txt"});
    const std::optional<int> endA = a.Wait(), endB = b.Wait();
    ASSERT_TRUE(endA.has_value() && endB.has_value()) << "a run did not end";
    EXPECT_TRUE(WIFEXITED(*endA) && WEXITSTATUS(*endA) == 0) << "wait status " << *endA;
    EXPECT_TRUE(WIFEXITED(*endB) && WEXITSTATUS(*endB) == 0) << "wait status " << *endB;
    const std::optional<std::string> out = Read("out.txt");
    ASSERT_TRUE(out.has_value());
    // Lines of equal keys may come out in either order: each run's text is
    // known by its lines.
    ASSERT_TRUE(IsSortedOutputOf(*out, first, 1) || IsSortedOutputOf(*out, second, 1))
        << "a mix of two runs' texts, " << out->size() << " bytes";
  }
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"first.txt", "out.txt", "second.txt"}));
}

// A new output gets its name only once complete: a file that another makes
// under the name while the run writes stays as it is, the run ends with
// "Could not create " and its own file is dropped.
TEST_F(TwoRunTest, ANameMadeWhileANewOutputIsWrittenStays) {
  const std::string input = RandomLines(32767, 140, 2718);
  Write("in.txt", input);
  Start({"in.txt", "out.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  ASSERT_TRUE(Session().Freeze()) << "the run could not be held\n" << Screen().Dump();
  if (!Session().Traced()) GTEST_SKIP() << "no tracer may hold the run while it writes";
  ASSERT_TRUE(RunIntoPhase(Phase::kWriting, "out.txt"));
  EXPECT_FALSE(Exists("out.txt")) << "the output is named before it is complete";
  Write("out.txt", "another's\r\n");
  Session().Continue();
  ASSERT_TRUE(AwaitFatal("Could not create out.txt"));
  ExpectExit(1);
  EXPECT_EQ(Read("out.txt"), "another's\r\n");
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"in.txt", "out.txt"}));
  EXPECT_TRUE(SameBytes(Read("in.txt"), input)) << "the input changed";
}

}  // namespace
}  // namespace e2etest
