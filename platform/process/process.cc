// The command line, the scratch-file registry and the end of the process: the
// orderly end (EndProcess), the run-time error stop with its report, and the
// ends before any console: a text on standard output (EndWithText) or a
// refusal on standard error (EndWithRefusal).
#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process/env.h"
#include "platform/process/io_error.h"
#include "platform/process/process.h"
#include "platform/process/process_testing.h"
#include "platform/process/scratch_registry.h"
#include "platform/process/write_whole.h"
#include "platform/text/decimal.h"

namespace platform {

namespace {

// ---- Command line ----------------------------------------------------------

int argumentCount = 0;          // argv entries, the program path included; 0 before SetCommandLine
char** argumentWords = nullptr;  // argv as the entry point got it

// ---- Scratch files ---------------------------------------------------------
// Written only outside signal handlers; a slot's path is complete before its
// flag is raised, and the flag is lowered before the path may change, so a
// handler that runs in between sees either nothing or a whole path.

constexpr int kScratchSlots = 8;
volatile sig_atomic_t scratchInUse[kScratchSlots];  // 1 while the slot's path is to be removed
char (*scratchPath)[PATH_MAX] = nullptr;             // NUL-terminated path of each slot in use;
                                                     // kScratchSlots paths from the heap, taken
                                                     // by the first registration; nullptr before
int scratchGeneration[kScratchSlots];                // registrations of the slot so far, 0 and up
uint64_t scratchDevice[kScratchSlots];               // device of the file made under the path
uint64_t scratchInode[kScratchSlots];                // its inode; 0: not known, the path alone counts

// True when the slot's path may be unlinked: no file is tied to it, or the
// path still denotes that file. Async-signal-safe.
bool StillOurs(int slot) {
  if (scratchInode[slot] == 0) return true;
  struct stat st;
  if (lstat(scratchPath[slot], &st) != 0) return false;  // gone: nothing to remove
  return static_cast<uint64_t>(st.st_dev) == scratchDevice[slot] &&
         static_cast<uint64_t>(st.st_ino) == scratchInode[slot];
}

bool endingProcess = false;  // EndProcess has begun: a second end skips the console
const internal::EndHooks* endHooks = nullptr;  // the console's part of an end; nullptr: no console

// ---- Run-time error report -------------------------------------------------

// 16-bit FNV-1a of the base name of a source file (32-bit hash folded), so a
// place does not depend on where the tree was built.
uint16_t SourceFileNumber(const char* fileName) {
  const char* base = fileName;
  for (const char* p = fileName; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  uint32_t hash = 2166136261u;
  for (const char* p = base; *p != '\0'; ++p) {
    hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  }
  return static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

// "Runtime error NNN at SSSS:OOOO." into out (no line end); returns its length.
// NNN has at least three digits; OOOO is the line, cut to 16 bits.
constexpr int kReportBytes = 40;
int FormatReport(char (&out)[kReportBytes], int code, const char* fileName, uint32_t line) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  int n = 0;
  auto put = [&](const char* text) {
    while (*text != '\0') out[n++] = *text++;
  };
  put("Runtime error ");
  n += FormatDecimal(static_cast<uint32_t>(code < 0 ? 0 : code), out + n, 3);
  put(" at ");
  uint16_t segment = SourceFileNumber(fileName);
  uint16_t offset = static_cast<uint16_t>(line);
  for (int shift = 12; shift >= 0; shift -= 4) out[n++] = kHex[(segment >> shift) & 15];
  out[n++] = ':';
  for (int shift = 12; shift >= 0; shift -= 4) out[n++] = kHex[(offset >> shift) & 15];
  out[n++] = '.';
  out[n] = '\0';
  return n;
}

}  // namespace

void SetCommandLine(int argc, char** argv) {
  assert(argc >= 0 && (argc == 0 || argv != nullptr));
  argumentCount = argc;
  argumentWords = argv;
}

int ParameterCount() { return argumentCount > 1 ? argumentCount - 1 : 0; }

std::string Parameter(int n) {
  if (n < 0 || n >= argumentCount) return std::string();
  return std::string(argumentWords[n]);
}

[[noreturn]] void EndProcess(int code) {
  if (!endingProcess) {
    endingProcess = true;
    if (endHooks != nullptr) code = endHooks->finish(code);
  }
  RemoveScratchFiles();
  _exit(code);
}

[[noreturn]] void RunTimeErrorStop(int code, std::source_location where) {
  char report[kReportBytes];
  int length = FormatReport(report, code, where.file_name(), where.line());
  TakeIoError();  // the stop reports this code; the console starts clean
  if (!endingProcess && endHooks != nullptr) {
    endHooks->writeReport(std::string_view(report, static_cast<size_t>(length)));
  } else if (!endingProcess) {
    // No console started: the report and a line end go to standard error.
    report[length++] = '\n';  // over the closing NUL: the report is far shorter than the buffer
    internal::WriteAll(STDERR_FILENO, report, static_cast<size_t>(length), internal::kWaitForRoom);
  }
  EndProcess(code);
}

[[noreturn]] void EndWithText(std::string_view text, std::source_location where) {
  assert(!endingProcess);
  if (!internal::WriteAll(STDOUT_FILENO, text.data(), text.size(), internal::kWaitForRoom)) {
    int code = internal::IoCodeFromErrno(errno, internal::IoOp::kTextWrite, nullptr);
    char report[kReportBytes];
    int length = FormatReport(report, code, where.file_name(), where.line());
    report[length++] = '\n';  // over the closing NUL: the report is far shorter than the buffer
    ssize_t ignored = write(STDERR_FILENO, report, static_cast<size_t>(length));  // nowhere else to go
    (void)ignored;
    RemoveScratchFiles();
    _exit(code);
  }
  RemoveScratchFiles();
  _exit(0);
}

[[noreturn]] void EndWithRefusal(std::string_view message) {
  assert(!endingProcess);
  // A standard error that is gone loses the message: the exit code still says it.
  internal::WriteAll(STDERR_FILENO, message.data(), message.size(), internal::kWaitForRoom);
  internal::WriteAll(STDERR_FILENO, "\n", 1, internal::kWaitForRoom);
  RemoveScratchFiles();
  _exit(kExitStopped);
}

void HoldScratchRegistry() {
  if (scratchPath == nullptr) scratchPath = new char[kScratchSlots][PATH_MAX];
}

void RemoveScratchFiles() {
  int savedErrno = errno;
  for (int slot = 0; slot < kScratchSlots; ++slot) {
    if (scratchInUse[slot] == 0) continue;
    if (StillOurs(slot)) CurrentEnv().unlink(scratchPath[slot]);
    scratchInUse[slot] = 0;
  }
  errno = savedErrno;
}

namespace internal {

void SetEndHooks(const EndHooks* hooks) { endHooks = hooks; }

int RegisterScratch(const char* path) {
  // The absolute form goes into a free slot first; it is raised only if no
  // slot in use holds the same path already.
  HoldScratchRegistry();  // before any flag is raised
  int slot = 0;
  while (slot < kScratchSlots && scratchInUse[slot] != 0) ++slot;
  char absolute[PATH_MAX];
  size_t used = 0;
  if (path[0] != '/' && getcwd(absolute, PATH_MAX) != nullptr) {
    used = std::strlen(absolute);
    if (used > 0 && absolute[used - 1] != '/') absolute[used++] = '/';
  }
  size_t length = std::strlen(path);
  if (used + length + 1 > PATH_MAX) return -1;
  std::memcpy(absolute + used, path, length + 1);
  for (int i = 0; i < kScratchSlots; ++i) {
    if (scratchInUse[i] != 0 && std::strcmp(scratchPath[i], absolute) == 0) {
      return scratchGeneration[i] * kScratchSlots + i;
    }
  }
  if (slot == kScratchSlots) return -1;
  std::memcpy(scratchPath[slot], absolute, used + length + 1);
  scratchDevice[slot] = 0;
  scratchInode[slot] = 0;
  if (++scratchGeneration[slot] > INT_MAX / kScratchSlots) scratchGeneration[slot] = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  scratchInUse[slot] = 1;
  return scratchGeneration[slot] * kScratchSlots + slot;
}

void UnregisterScratch(int token) {
  if (token < 0) return;
  int slot = token % kScratchSlots;
  if (scratchGeneration[slot] != token / kScratchSlots) return;  // already forgotten
  scratchInUse[slot] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void RemoveScratch(int token) {
  if (token < 0) return;
  int slot = token % kScratchSlots;
  if (scratchGeneration[slot] != token / kScratchSlots || scratchInUse[slot] == 0) return;
  if (StillOurs(slot)) CurrentEnv().unlink(scratchPath[slot]);
  UnregisterScratch(token);
}

void SetScratchIdentity(int token, uint64_t device, uint64_t inode) {
  if (token < 0) return;
  int slot = token % kScratchSlots;
  if (scratchGeneration[slot] != token / kScratchSlots || scratchInUse[slot] == 0) return;
  // The device first: a handler that sees the inode set sees both.
  scratchDevice[slot] = device;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  scratchInode[slot] = inode;
}

void IgnoreWriteSignals() {
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
  sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace internal

namespace testing {

std::string RunTimeErrorText(int code, const char* fileName, uint32_t line) {
  char report[kReportBytes];
  return std::string(report, static_cast<size_t>(FormatReport(report, code, fileName, line)));
}

}  // namespace testing

}  // namespace platform
