// The console's terminal: its start, its raw modes, the leave sequence that
// every end of the process owes it, and the signal handlers, the break's
// among them.
//
// Life cycle of the terminal: ConsoleStart saves the key terminal's modes and
// puts it in raw mode, the first flush clears the drawing terminal and draws
// the whole model; each later flush sends what changed, in one write(2)
// (pieces of PIPE_BUF for a larger frame). A stop (Ctrl-Z) restores the
// terminal and a continue redraws everything; a resize redraws everything.
// ConsoleFinish, any signal that ends the process or exit() leaves the drawn
// screen in place, resets colours, puts the cursor on the line below it,
// shows the cursor and restores the terminal's modes, discarding no typed
// input: a key that ended the run reaches the shell.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/process/env.h"
#include "platform/process/process.h"
#include "platform/process/scratch_registry.h"
#include "platform/process/write_whole.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_state.h"

namespace platform {

namespace console_state {

namespace {

void Wake() {
  int fd = shared.wake.writeFd;
  if (fd >= 0) {
    char b = 1;
    ssize_t ignored = write(fd, &b, 1);  // a full pipe already wakes
    (void)ignored;
  }
}

void QueryTerminalSize(int& rows, int& columns) {
  winsize ws{};
  if (ioctl(shared.drawFd, TIOCGWINSZ, &ws) == 0) {
    rows = ws.ws_row;
    columns = ws.ws_col;
  } else {
    rows = columns = 0;  // unknown: ResetView takes 80 x 25
  }
}

}  // namespace

void DrainWakePipe() {
  char buf[64];
  while (shared.wake.readFd >= 0 && read(shared.wake.readFd, buf, sizeof buf) > 0) {
  }
}

// Into the buffer that is not current, which then becomes current.
void PrepareLeaveSequence() {
  std::string s;
  AppendLeaveSequence(screen->view, s);
  int next = 1 - shared.leaveIndex;
  assert(s.size() <= sizeof shared.leaveBytes[0]);
  std::memcpy(shared.leaveBytes[next], s.data(), s.size());
  shared.leaveLength[next] = static_cast<sig_atomic_t>(s.size());
  RaiseGuard(shared.leaveIndex, next);
}

void StartView() {
  int rows, columns;
  QueryTerminalSize(rows, columns);
  ResetView(screen->view, rows, columns);
  PrepareLeaveSequence();
}

internal::Written LeaveTerminal(Leave how, Waits waits) {
  const bool brief = waits == Waits::kBriefly;
  internal::Written sent = internal::Written::kAll;
  if (shared.screenActive) {
    if (how == Leave::kForGood) LowerGuard(shared.screenActive);
    int i = shared.leaveIndex;
    size_t done;
    sent = internal::WriteWhole(shared.drawFd, shared.leaveBytes[i],
                                static_cast<size_t>(shared.leaveLength[i]), done,
                                brief ? internal::kWaitBriefly : kWaitUntilBreak);
  }
  if (shared.rawActive) {
    if (how == Leave::kForGood) LowerGuard(shared.rawActive);
    const bool now = brief || sent == internal::Written::kGaveWay;  // a stalled one never drains
    tcsetattr(shared.keyTerminalFd, now ? TCSANOW : TCSADRAIN, &shared.savedModes);
  }
  return sent;
}

bool BreakCame() { return shared.breakPending || session.breakEnds; }

bool AwaitRoomUntilBreak(int fd) {
  pollfd p{fd, POLLOUT, 0};
  if (!BreakCame() && poll(&p, 1, 0) > 0) return true;  // room now: one call, as mostly
  // The break's signals are let in only inside the wait, so one that comes
  // after the look below still ends the wait (EINTR).
  sigset_t breakSignals, others;
  sigemptyset(&breakSignals);
  sigaddset(&breakSignals, SIGINT);
  sigaddset(&breakSignals, SIGQUIT);
  sigprocmask(SIG_BLOCK, &breakSignals, &others);
  bool room = false;
  while (!room && !BreakCame()) {
    p.revents = 0;
    const int ready = ppoll(&p, 1, nullptr, &others);
    room = ready > 0 || (ready < 0 && errno != EINTR);  // a fault: the write tells
  }
  sigprocmask(SIG_SETMASK, &others, nullptr);
  return room || internal::AwaitRoomBriefly(fd);
}

void UseRawModes(int index) {
  assert(index >= 0 && index < kRawModeSets);
  if (!shared.rawActive || shared.rawIndex == index) return;
  shared.rawIndex = index;
  tcsetattr(shared.keyTerminalFd, TCSADRAIN, &shared.rawModes[index]);
}

[[noreturn]] void ActOnBreak() {
  assert(!session.ending);  // the end takes no keys and writes through no check
  shared.breakPending = 1;  // also when the source ended: the same break
  EndProcess(255);
}

void BreakCheck() {
  if (shared.breakPending && !session.ending) ActOnBreak();
}

namespace {

// ================================= signals =================================

// The break key ends the process at once, whatever the main flow is doing
// (a sort, a read, a write or open that blocks, a wait): the waiting keys
// discarded, the prepared "^C" and line end drawn (the plain form where the
// terminal shows something else than the last frame; with no terminal the
// prepared messages on standard error), the terminal left, the scratch files
// removed, exit 255. Async-signal-safe; no write waits
// long for room. REQUIRES: breakAtOnce is up.
[[noreturn]] void EndOnBreak() {
  LowerGuard(shared.breakAtOnce);
  if (shared.rawActive) tcflush(shared.keyTerminalFd, TCIFLUSH);
  if (shared.breakOnScreen && shared.screenActive) {
    if (shared.redrawPending || shared.resizePending) {
      internal::WriteAll(shared.drawFd, kPlainBreak.data(), kPlainBreak.size(),
                         internal::kWaitBriefly);
    } else {
      internal::WriteAll(shared.drawFd, shared.breakBytes,
                         static_cast<size_t>(shared.breakLength), internal::kWaitBriefly);
    }
  }
  LeaveTerminal(Leave::kForGood, Waits::kBriefly);
  if (shared.breakDumpsScreen) {
    char text[kDumpBytes];
    internal::WriteAll(STDERR_FILENO, text, DumpText(screen->ended, text), internal::kWaitBriefly);
  } else if (!shared.breakOnScreen) {
    internal::WriteAll(STDERR_FILENO, shared.breakBytes, static_cast<size_t>(shared.breakLength),
                       internal::kWaitBriefly);
  }
  RemoveScratchFiles();
  _exit(255);
}

// While a frame is being sent (breakAtOnce down) the break only waits: the
// flush acts on it as soon as the frame is whole, so no sequence is cut; a
// terminal that takes nothing holds the frame up briefly (kWaitUntilBreak).
extern "C" void OnBreakSignal(int) {
  int saved = errno;
  shared.breakPending = 1;
  if (shared.breakAtOnce) EndOnBreak();
  Wake();
  errno = saved;
}

extern "C" void OnResizeSignal(int) {
  int saved = errno;
  shared.resizePending = 1;
  Wake();
  errno = saved;
}

extern "C" void OnEndSignal(int signo) {
  LeaveTerminal(Leave::kForGood, Waits::kBriefly);
  RemoveScratchFiles();
  _exit(128 + signo);
}

// Every other signal whose default action ends the process: a crash, or one
// sent from outside (SIGUSR1, SIGALRM, a CPU-time limit's SIGXCPU, a real-time
// signal, ...). The process still ends by that signal, so its status shows it.
extern "C" void OnFatalSignal(int signo) {
  LeaveTerminal(Leave::kForGood, Waits::kBriefly);
  RemoveScratchFiles();
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signo, &fallback, nullptr);  // the default action back (crashes: SA_RESETHAND did)
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signo);
  _exit(128 + signo);
}

// The action that runs handler with flags: nothing else runs while a handler
// works, but a crash stays deliverable. Async-signal-safe, so the suspend
// handler makes its own again after each stop.
struct sigaction ActionFor(void (*handler)(int), int flags) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigfillset(&sa.sa_mask);
  if (flags & SA_RESETHAND) sigemptyset(&sa.sa_mask);
  return sa;
}

constexpr int kSuspendFlags = SA_RESTART;  // of the SIGTSTP handler, set again after each stop

// The terminal taken back after it was left for a stop: the raw modes set
// now, typed input dropped, and the whole screen redrawn by the next flush.
// Async-signal-safe.
void TakeTerminalBack() {
  if (shared.rawActive) {
    tcsetattr(shared.keyTerminalFd, TCSAFLUSH, &shared.rawModes[shared.rawIndex]);
  }
  shared.redrawPending = 1;
  Wake();
}

// The stop leaves the terminal first. In a process group that no shell
// watches (started as a session's own command) the kernel discards the stop:
// raise then returns at once with no SIGCONT pending (it would be, blocked
// while this handler runs, had the process stopped and gone on), and the
// terminal is taken back here as the continue would.
extern "C" void OnSuspendSignal(int) {
  int saved = errno;
  LeaveTerminal(Leave::kForStop, Waits::kBriefly);
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  struct sigaction again = ActionFor(OnSuspendSignal, kSuspendFlags);
  sigaction(SIGTSTP, &again, nullptr);
  sigset_t pending;
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) != 1) TakeTerminalBack();
  errno = saved;
}

extern "C" void OnContinueSignal(int) {
  int saved = errno;
  TakeTerminalBack();
  errno = saved;
}

void Install(int signo, void (*handler)(int), int flags) {
  struct sigaction sa = ActionFor(handler, flags);
  sigaction(signo, &sa, nullptr);
}

// Signals whose default action ends the process and that no other handler
// takes: the crashes (kept deliverable while their handler runs), then the
// ones sent from outside. SIGINT and SIGQUIT are the break key, SIGTERM and
// SIGHUP end with 128 + the signal, SIGPIPE and SIGXFSZ are ignored.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr int kSentSignals[] = {SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                SIGPWR,    SIGIO,   SIGXCPU, SIGSTKFLT};

void InstallSignalHandlers() {
  Install(SIGINT, OnBreakSignal, SA_RESTART);
  Install(SIGQUIT, OnBreakSignal, SA_RESTART);
  Install(SIGWINCH, OnResizeSignal, SA_RESTART);
  Install(SIGCONT, OnContinueSignal, SA_RESTART);
  Install(SIGTSTP, OnSuspendSignal, kSuspendFlags);
  Install(SIGTERM, OnEndSignal, 0);
  Install(SIGHUP, OnEndSignal, 0);
  for (int signo : kCrashSignals) Install(signo, OnFatalSignal, SA_RESETHAND | SA_NODEFER);
  for (int signo : kSentSignals) Install(signo, OnFatalSignal, 0);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) Install(signo, OnFatalSignal, 0);
  internal::IgnoreWriteSignals();  // a file-size limit or a closed pipe: an error return, not death
}

// ================================== start ==================================

// exit() and a return from main end the process too.
void LeaveAtExit() {
  if (session.finished) return;
  session.finished = true;
  LeaveTerminal(Leave::kForGood, Waits::kAsLongAsItTakes);
}

// A closed standard descriptor would be handed to the next file opened, and
// the keys or the messages would then read or write that file. Each one is
// taken by /dev/null opened the wrong way round, so its use still fails.
void OccupyClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int got = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (got >= 0 && got != fd) {
      dup2(got, fd);
      close(got);
    }
  }
}

// Saves the key terminal's modes, makes both raw modes from them and sets the
// keys' one. REQUIRES: raw mode is not on (rawActive lowered).
void EnterRawMode() {
  assert(!shared.rawActive);
  shared.keyTerminalFd = source.fd;
  if (tcgetattr(source.fd, &shared.savedModes) != 0) return;
  termios raw = shared.savedModes;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes sent are the bytes shown
  raw.c_lflag |= ISIG;  // Ctrl-\ and Ctrl-Z keep their signals
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VINTR] = 0x03;             // Ctrl-C: the break key (SIGINT)
  raw.c_cc[VQUIT] = 0x1C;             // Ctrl-\: the break key
  raw.c_cc[VSUSP] = 0x1A;             // Ctrl-Z: suspend
  shared.rawModes[kKeyModes] = raw;
  termios field = raw;
  field.c_cc[VINTR] = _POSIX_VDISABLE;  // a name field takes Ctrl-C as the key 3
  shared.rawModes[kFieldModes] = field;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // Ctrl-Z ends a typed text instead of stopping
  shared.rawModes[kTextModes] = raw;
  shared.rawIndex = kKeyModes;
  if (tcsetattr(source.fd, TCSAFLUSH, &shared.rawModes[kKeyModes]) == 0) {
    RaiseGuard(shared.rawActive, 1);
  }
}

}  // namespace

}  // namespace console_state

using namespace console_state;

bool TerminalCannotDraw() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || std::strcmp(term, "dumb") != 0) return false;
  if (isatty(STDOUT_FILENO) == 1) return true;
  const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;  // no terminal to draw on: a run as any without one
  close(fd);
  return true;
}

void ConsoleStart(KeyOrigin keys, Drawing drawing) {
  internal::FixEnv();  // before the handlers, which call it
  OccupyClosedStandardDescriptors();
  ResetState();
  int pipeFds[2];
  if (shared.wake.readFd < 0 && pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) == 0) {
    shared.wake.readFd = pipeFds[0];  // before the handlers that write it are installed
    shared.wake.writeFd = pipeFds[1];
  }

  source.fd = STDIN_FILENO;
  if (keys != KeyOrigin::kStandardInput && isatty(STDIN_FILENO) != 1) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      source.fd = fd, source.fdOwned = true;
    } else if (keys == KeyOrigin::kTerminalOnly) {
      source.fd = -1;  // no terminal: no keys at all, standard input is left alone
    }
  }
  source.isTerminal = source.fd >= 0 && isatty(source.fd) == 1;
  source.typed = source.isTerminal;
  source.decoder = KeyDecoder(!source.isTerminal);
  source.ended = source.fd < 0;
  if (source.isTerminal) EnterRawMode();

  if (drawing == Drawing::kNowhere) {
    // No screen: drawFd stays -1.
  } else if (isatty(1) == 1) {
    shared.drawFd = 1;
  } else {
    int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) shared.drawFd = fd, session.drawFdOwned = true;
  }
  if (shared.drawFd >= 0) {
    StartView();
    RaiseGuard(shared.screenActive, 1);
  }
  InstallSignalHandlers();
  static bool atExitHooked = false;  // one hook per process
  if (!atExitHooked) atExitHooked = std::atexit(LeaveAtExit) == 0;
}

}  // namespace platform
