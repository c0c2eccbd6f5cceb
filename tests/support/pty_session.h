// PtySession runs a program on a pseudo-terminal, types keys, watches the
// screen it draws (a VtScreen, which fails the test on any byte the program
// does not send), signals, holds and reaps it; RunWithoutTerminal runs it as a
// script would. Invariant: the session owns the child, the master and one open
// slave descriptor (so no output is lost at the child's end and the terminal's
// modes can be read back), and every byte read is fed to the screen in order.
// It interprets no keys: tests write what a terminal sends.
#ifndef TAVIX_TESTS_SUPPORT_PTY_SESSION_H_
#define TAVIX_TESTS_SUPPORT_PTY_SESSION_H_

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/vt_screen.h"

namespace support {

// Key sequences as an xterm-like terminal sends them.
namespace keys {
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEscape = "\x1b";  // lone: nothing may follow for ~100 ms
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kHomeVt = "\x1b[1~";
inline constexpr std::string_view kEnd = "\x1b[F";
inline constexpr std::string_view kEndVt = "\x1b[4~";
inline constexpr std::string_view kDelete = "\x1b[3~";
inline constexpr std::string_view kCtrlC = "\x03";
inline constexpr std::string_view kCtrlY = "\x19";
inline constexpr std::string_view kBreak = "\x1c";  // Ctrl-\ .
}  // namespace keys

constexpr std::chrono::milliseconds kDefaultWait{10000};  // generous: tests run in parallel

struct ResourceLimit {
  int resource;  // RLIMIT_FSIZE, RLIMIT_NOFILE, ...
  rlim_t value;  // soft and hard limit set in the child before exec
};

constexpr int kBodyReturnedCode = 99;  // a session's body returned instead of ending the process

struct SessionOptions {
  std::vector<std::string> argv;        // argv[0] is the program's path; non-empty unless body
  std::function<void()> body;           // set: the child runs this (which must end the process;
                                        // kBodyReturnedCode if it returns) instead of argv
  std::string cwd;                      // child's working directory; empty = the test's own
  std::vector<std::string> extraEnv;    // "NAME=value" added to the small default environment;
                                        // a bare "NAME" takes it out
  int columns = 80;                     // window size of the pty, >= 1
  int rows = 25;                        // window size of the pty, >= 1
  std::vector<ResourceLimit> limits;    // applied in the child before exec
  std::string stdoutPath;               // non-empty: the child's stdout goes to this file
                                        // (created/truncated) instead of the terminal
  std::optional<std::string> stdinData; // set: the child's stdin is a pipe holding these
                                        // bytes (at most 64 KiB), then closed
  int uid = -1;                         // >= 0: the child runs as this user (and gid), with
  int gid = -1;                         // no supplementary groups; needs root
  bool jobControl = false;              // run under a small session leader, as a shell
                                        // does, so the terminal's Ctrl-Z stops the program
};

// A system call as the held child is about to make it.
struct SystemCall {
  long number = -1;                // this machine's number for it (SYS_poll, SYS_write, ...)
  std::array<uint64_t, 6> args{};  // its arguments as passed
};

// How the child ended.
struct ExitStatus {
  bool exited = false;  // ended by exit(); code is the exit code
  int code = -1;        // exit code 0..255 when exited
  int signal = 0;       // signal that ended it, when not exited
};

class PtySession {
 public:
  // Starts the child on a new pty. A failure to set up (openpty, fork, exec)
  // is reported by Started() false and a message in Error().
  explicit PtySession(const SessionOptions& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool Started() const { return pid_ > 0 && error_.empty(); }
  const std::string& Error() const { return error_; }
  pid_t Pid() const { return program_; }  // the program's pid

  // Writes bytes to the terminal as typed keys (all of them, or fails the test).
  void Send(std::string_view bytes);

  // Reads the child's output until the screen satisfies the predicate; the
  // screen is then left at the first moment it did (later output stays
  // unread). The predicate is tried before every control character or escape
  // sequence and at the end of what has arrived, never inside a sequence or a
  // UTF-8 character. False after the timeout, or when the child has ended and
  // all its output was read without the predicate becoming true.
  bool WaitFor(const std::function<bool(const VtScreen&)>& done,
               std::chrono::milliseconds timeout = kDefaultWait);
  // Like WaitFor, but the predicate must hold on all the child wrote while the
  // child sleeps waiting on a descriptor with no time limit, having read all
  // that was typed (it waits for a key, as a prompt does), or is held, or has
  // ended. For pictures that last, such as a field waiting for typing.
  bool WaitForSettled(const std::function<bool(const VtScreen&)>& done,
                      std::chrono::milliseconds timeout = kDefaultWait);
  // WaitFor shorthands: some row holds the text; the text starts at (column, row).
  bool WaitForText(std::string_view utf8, std::chrono::milliseconds timeout = kDefaultWait);
  bool WaitForTextAt(int column, int row, std::string_view utf8,
                     std::chrono::milliseconds timeout = kDefaultWait);
  // Waits until no output has come for `quiet` (or the child ended), at most timeout.
  void WaitForQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
                    std::chrono::milliseconds timeout = kDefaultWait);

  // Waits for the child to end, reading all its output; empty on timeout.
  std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds timeout = kDefaultWait);
  // True once the child has been reaped.
  bool Ended() const { return status_.has_value(); }

  // Sends a signal to the child (only while it has not been reaped).
  void Signal(int sig);
  // Holds the child where it is, then reads all it wrote before (the screen
  // is fed up to date). False when it ended instead. Continue() lets it run
  // again. The hold is a tracer's stop when the system allows it (Traced()),
  // invisible to the child: keys typed and signals sent meanwhile wait for it.
  // Else it is SIGSTOP and SIGCONT, which the child sees (and may flush typed
  // keys).
  bool Freeze();
  void Continue();
  bool Traced() const { return frozen_ == FreezeKind::kTraced; }
  // With the child held by its tracer: lets it go on one system call at a
  // time and holds it again as it is about to make the first one for which
  // `at` holds, the screen being fed all it wrote before that call. False when
  // it ended first, the timeout passed (it is then held where it was) or the
  // hold is not a tracer's.
  bool HoldAt(const std::function<bool(const VtScreen&, const SystemCall&)>& at,
              std::chrono::milliseconds timeout = kDefaultWait);
  // What a held child's call does with the terminal: writes to it; looks at
  // it for typed input (a read of it, or a poll whose first descriptor is it,
  // asked for input).
  bool WritesToTerminal(const SystemCall& call) const;
  bool LooksForKeys(const SystemCall& call) const;
  // Waits until the child stops itself (as on Ctrl-Z), reading its output on
  // the way; false on timeout or when it ended instead.
  bool WaitForStop(std::chrono::milliseconds timeout = kDefaultWait);
  // Feeds bytes to the screen as if someone else (a shell, while the child is
  // stopped) had drawn them on the terminal.
  void DrawOver(std::string_view bytes);
  // Bytes typed but not yet read by the child (or discarded by it).
  int PendingInput() const;
  // Waits until the terminal has taken in what was typed: each byte waits to
  // be read by the child, or has raised the signal of its key. REQUIRES:
  // nothing typed before is still waiting to be read.
  void AwaitTyped();
  // Waits until the child has read all that was typed (the terminal holds
  // none of it); false on timeout, or when it ended first.
  bool WaitForKeysRead(std::chrono::milliseconds timeout = kDefaultWait);
  // Changes the window size; the kernel tells the child with SIGWINCH. The
  // screen follows at once.
  void Resize(int columns, int rows);

  const VtScreen& Screen() const { return screen_; }
  // Every byte the child wrote, also those not yet fed to the screen.
  const std::string& Output() const { return output_; }
  // Modes of the terminal now (read on the slave) and when the session began.
  termios Modes() const;
  const termios& InitialModes() const { return initialModes_; }

 private:
  // Reads what is there within `wait`; returns false when nothing came.
  bool ReadSome(std::chrono::milliseconds wait);
  // Feeds the unread bytes while the predicate is false; true once it holds.
  bool FeedPending(const std::function<bool(const VtScreen&)>& done);
  void Reap(bool block);
  bool Settle();
  // Reads all the child has written so far.
  void Drain();
  // The child waits for a key (see WaitForSettled), is held or has ended,
  // and nothing it wrote is unread.
  bool ChildWaits();
  // Waits for the traced child's next stop until the deadline; false when none came.
  bool AwaitTraceStop(int& waitStatus, std::chrono::steady_clock::time_point deadline);
  // Whether the descriptor of the program is the session's terminal.
  bool IsTerminal(long fd) const;

  pid_t pid_ = -1;                      // the child, -1 when not started
  pid_t program_ = -1;                  // the program: pid_, or the session leader's child
  int master_ = -1;                     // pty master, read and written by the test
  int slave_ = -1;                      // pty slave, kept open by the test
  termios initialModes_{};              // modes the child started with
  VtScreen screen_;                     // what the child drew
  std::string output_;                  // all bytes read from the master
  size_t fed_ = 0;                      // bytes of output_ fed to screen_
  std::optional<ExitStatus> status_;    // set once the child is reaped
  std::string error_;                   // set-up failure, empty when started
  enum class FreezeKind : uint8_t { kNone, kTraced, kStopSignal };
  FreezeKind frozen_ = FreezeKind::kNone;  // how the child is held, if it is
};

// A run with no terminal at all: the child starts a new session without a
// controlling terminal, reads `input` from a pipe (closed after it), and its
// standard output and error are collected.
struct PlainRun {
  ExitStatus status;      // how it ended (killed with SIGKILL on timeout)
  bool timedOut = false;  // it had to be killed
  std::string out;        // everything written to standard output
  std::string err;        // everything written to standard error
};
PlainRun RunWithoutTerminal(const std::vector<std::string>& argv, const std::string& cwd,
                            std::string_view input,
                            std::chrono::milliseconds timeout = kDefaultWait,
                            const std::vector<std::string>& extraEnv = {});

// Where a plain run's standard input and output are.
enum class PlainInput : uint8_t { kPipe, kClosed };             // the input pipe, or none open
enum class PlainOutput : uint8_t { kPipe, kFullDevice, kClosed };  // collected, /dev/full, none
struct PlainRunOptions {
  std::vector<std::string> argv;                  // argv[0] is the program's path; non-empty
  std::string cwd;                                // child's working directory; empty = ours
  std::string input;                              // the input pipe's bytes (kPipe only)
  PlainInput stdinKind = PlainInput::kPipe;       // descriptor 0
  PlainOutput stdoutKind = PlainOutput::kPipe;    // descriptor 1 (PlainRun::out for kPipe)
  std::chrono::milliseconds timeout = kDefaultWait;  // then it is killed
  std::vector<std::string> extraEnv;              // "NAME=value" added to the environment;
                                                  // a bare "NAME" takes it out
};
PlainRun RunWithoutTerminal(const PlainRunOptions& options);

// termios comparison for "the terminal was restored": the four flag words and
// the control characters.
bool SameModes(const termios& a, const termios& b);

}  // namespace support

#endif  // TAVIX_TESTS_SUPPORT_PTY_SESSION_H_
