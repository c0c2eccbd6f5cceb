// The process: its command line, its orderly ends (EndProcess, the run-time
// error stop with its report, and the ends before any console) and the
// signals that would end it on a write.
//
// The process ends only through EndProcess and the stops, without unwinding:
// open files are neither flushed nor closed; files with no name (the work
// file, new outputs, replacing temporaries) go with the process, and the few
// named scratch files (scratch_registry.h) are removed on every end, signals
// included. The console's part of an end (its last flush, the report at the
// cursor) comes through the end hooks it installs, so this library calls no
// console code of its own.
#ifndef TAVIX_PLATFORM_PROCESS_PROCESS_H_
#define TAVIX_PLATFORM_PROCESS_PROCESS_H_

#include <source_location>
#include <string>
#include <string_view>

namespace platform {

// ---- Command line ------------------------------------------------------------

// Called once by the entry point. REQUIRES: argc >= 0, argv holds argc words.
void SetCommandLine(int argc, char** argv);
int ParameterCount();          // argv entries after the program path, each one word used whole
std::string Parameter(int n);  // 1-based; 0: the program path; beyond the count: empty

// ---- Process end -----------------------------------------------------------------

constexpr int kExitComplete = 0;  // the run did all it was asked: the sorted output is whole
constexpr int kExitStopped = 1;   // any other orderly end: a refusal, a stop, a failed sort

// The console's last flush (with its break check, which may make the code
// 255), the terminal restored, scratch files removed, then _exit with code:
// no unwinding, no destructors, no stdio flush; text still in a TextFile's
// buffer is lost. Does not return.
[[noreturn]] void EndProcess(int code);
// Writes "Runtime error NNN at SSSS:OOOO." and a line end on the console at
// the cursor, then ends as EndProcess(code); allocates nothing on the way, so
// it also serves when memory has run out. NNN: the code, three digits at
// least; SSSS: a 16-bit hash of the base name of the source file of `where`;
// OOOO: its line (low 16 bits); both in upper-case hexadecimal.
[[noreturn]] void RunTimeErrorStop(int code,
                                   std::source_location where = std::source_location::current());

// For the answers that need no screen (the usage, the version): writes text
// whole on standard output and ends the process with exit code 0, without
// the console, so neither the terminal nor standard input is touched. A write
// that fails (standard output closed, a full disk) ends with its code instead,
// its report "Runtime error NNN at SSSS:OOOO." and a line end going to
// standard error, where no screen is in the way. Scratch files are removed
// as by every end. Does not return.
// REQUIRES: the console has not been started.
[[noreturn]] void EndWithText(std::string_view text,
                              std::source_location where = std::source_location::current());

// For a command line refused before the console starts: writes message and
// a line end on standard error and ends the process with kExitStopped,
// without the console, so neither the terminal nor standard input is touched
// and nothing is created. A failing write changes nothing: there is nowhere
// else to say it. Does not return.
// REQUIRES: the console has not been started.
[[noreturn]] void EndWithRefusal(std::string_view message);

}  // namespace platform

namespace platform::internal {

// What the console does in an end of the process, installed by the console
// when it starts; before that, an end has no console to finish and a report
// goes to standard error.
struct EndHooks {
  // The console's last work (ConsoleFinish): the final flush with its break
  // check, the terminal restored; returns the exit code to use.
  int (*finish)(int exitCode);
  // Writes the run-time error report and a line end on the console at the
  // cursor, as one of the run's messages.
  void (*writeReport)(std::string_view report);
};
// From now on the ends call hooks (nullptr: no console again). hooks outlives its use.
void SetEndHooks(const EndHooks* hooks);

// Makes a write beyond the file-size limit fail with EFBIG and a write to a
// closed pipe fail with EPIPE instead of ending the process by a signal that
// no handler turns into an orderly end. Called before files are written.
void IgnoreWriteSignals();

}  // namespace platform::internal

#endif  // TAVIX_PLATFORM_PROCESS_PROCESS_H_
