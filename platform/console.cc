// Console services: the screen model, the terminal it is drawn on, the keys
// and the break key, and the terminal's restore on every end of the process.
//
// Life cycle of the terminal: ConsoleStart saves the key terminal's modes and
// puts it in raw mode, the first flush clears the drawing terminal and draws
// the whole model; each later flush sends what changed, in one write(2). A
// stop (Ctrl-Z) restores the terminal and a continue redraws everything; a
// resize redraws everything. ConsoleFinish, any signal that ends the process or
// exit() leaves the drawn screen in place, resets colours, puts the cursor on
// the line below it, shows the cursor and restores the terminal's modes,
// discarding no typed input: a key that ended the run reaches the shell.
//
// The keys come from standard input, or from /dev/tty when standard input is
// the file to sort; they are read one byte at a time and only when wanted, so
// a text read from the same standard input afterwards loses nothing.
#include "platform/console.h"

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
#include <ctime>
#include <deque>
#include <string>

#include "platform/console_internal.h"
#include "platform/console_number.h"
#include "platform/console_testing.h"
#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/system.h"
#include "platform/system_internal.h"
#include "platform/terminal_frame.h"

namespace platform {
namespace {

constexpr uint8_t kBlank = 32;
constexpr uint8_t kStartAttribute = 7;   // light grey on black
constexpr int kEscTimeoutMs = 100;       // silence that ends a key: ESC alone is then the Esc key
constexpr size_t kKeyQueueLimit = 65536; // events held at most; more typed ahead are dropped
constexpr size_t kTypedLineLimit = 126;  // characters a typed number line keeps
constexpr size_t kTypedTextLimit = 255;  // characters a line typed as text keeps

// ============================== screen model ==============================

struct Model {
  ScreenImage screen;  // the 80 x 25 cells, the truth of what is shown
  int left;            // window's left column, absolute, 1..right
  int top;             // window's top row, absolute, 1..bottom
  int right;           // window's right column, absolute, left..80
  int bottom;          // window's bottom row, absolute, top..25
  int column;          // cursor column in the window, 1..right - left + 1
  int row;             // cursor row in the window, 1..bottom - top + 1
  uint8_t attr;        // current attribute
};

constexpr Model FreshModel() {
  Model m{};
  for (auto& row : m.screen.cells) {
    for (auto& cell : row) cell = CellImage{kBlank, kStartAttribute};
  }
  m.left = 1, m.top = 1, m.right = kScreenColumns, m.bottom = kScreenRows;
  m.column = 1, m.row = 1;
  m.attr = kStartAttribute;
  return m;
}

Model model = FreshModel();  // the screen model

int WindowWidth() { return model.right - model.left + 1; }
int WindowHeight() { return model.bottom - model.top + 1; }

CellImage& CellAt(int column, int row) {  // absolute, 1-based
  assert(column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows);
  return model.screen.cells[row - 1][column - 1];
}

void BlankSpan(int row, int fromColumn, int toColumn) {  // absolute, inclusive
  for (int c = fromColumn; c <= toColumn; ++c) CellAt(c, row) = CellImage{kBlank, model.attr};
}

void ScrollWindowUp() {
  for (int r = model.top; r < model.bottom; ++r) {
    for (int c = model.left; c <= model.right; ++c) CellAt(c, r) = CellAt(c, r + 1);
  }
  BlankSpan(model.bottom, model.left, model.right);
}

void LineFeed() {
  if (model.row < WindowHeight()) {
    ++model.row;
  } else {
    ScrollWindowUp();
  }
}

// One code into the model at the cursor: 13, 10 and 8 move the cursor; every
// other code is stored and the cursor advances, wrapping and scrolling.
void PutCode(uint8_t c) {
  switch (c) {
    case 13:
      model.column = 1;
      break;
    case 10:
      LineFeed();
      break;
    case 8:
      if (model.column > 1) --model.column;
      break;
    default:
      CellAt(model.left + model.column - 1, model.top + model.row - 1) = CellImage{c, model.attr};
      if (model.column < WindowWidth()) {
        ++model.column;
      } else {
        model.column = 1;
        LineFeed();
      }
  }
}

void PutText(std::string_view text) {
  for (char ch : text) PutCode(static_cast<uint8_t>(ch));
}

// Row text, trailing blanks cut: the codes (raw), or the glyphs as the
// terminal shows them (utf8: UTF-8 characters spelled by the bytes as such).
// Fills out, which holds kRowTextBytes, and returns the bytes stored.
constexpr size_t kRowTextBytes = kScreenColumns * 4;  // a glyph is at most 4 bytes
size_t RowText(int row, bool utf8, char* out) {
  int end = kScreenColumns;
  while (end > 0 && CellAt(end, row).ch == kBlank) --end;
  size_t used = 0;
  if (!utf8) {
    for (int c = 1; c <= end; ++c) out[used++] = static_cast<char>(CellAt(c, row).ch);
    return used;
  }
  RowLayout layout;
  LayOutRow(model.screen.cells[row - 1], layout);
  for (int c = 0; c < end; c += layout.span[c]) used += EncodeUtf8(layout.glyph[c], out + used);
  return used;
}

// ================================ terminal =================================

int drawFd = -1;            // descriptor the screen is drawn on, -1 for none
bool drawFdOwned = false;   // drawFd is our /dev/tty, not standard output
TerminalView view;          // what the drawing terminal shows
std::string frame;          // the append buffer of one refresh, kFrameBytesMost reserved
// The most one refresh sends: per row a cursor move, then per cell a move,
// colours and a glyph of at most 4 bytes; plus the clear and the cursor's
// hiding and showing. Reserved at start, so no refresh allocates (the
// run-time error report comes through a refresh when memory has run out).
constexpr size_t kFrameBytesMost = kScreenRows * (8 + kScreenColumns * (8 + 12 + 4)) + 64;
termios savedModes;         // the key terminal's modes before raw mode
termios rawModes;           // the modes used while the console runs
bool ending = false;        // the process is ending: no more break checks
bool finished = false;      // ConsoleFinish ran: the terminal is no longer ours
int toneCount = 0;          // StartTone calls since start or reset

// Shared with the signal handlers, which read them only.
volatile sig_atomic_t rawActive = 0;     // the key terminal is in raw mode
volatile sig_atomic_t keyTerminalFd = 0; // descriptor of the key terminal (standard input or /dev/tty)
volatile sig_atomic_t screenActive = 0;  // a screen is drawn: the leave sequence is owed
int wakeFds[2] = {-1, -1};               // self-pipe: handlers write, key waits poll
char leaveBytes[2][48];                  // two prepared leave sequences (double buffer)
volatile sig_atomic_t leaveLength[2] = {0, 0};  // bytes in each, 0..48
volatile sig_atomic_t leaveIndex = 0;    // which of the two is current, 0 or 1

// Set by the signal handlers, cleared by the main flow.
volatile sig_atomic_t breakPending = 0;   // Ctrl-\, SIGINT or SIGQUIT since the last check
volatile sig_atomic_t resizePending = 0;  // SIGWINCH: size changed, redraw everything
volatile sig_atomic_t redrawPending = 0;  // SIGCONT: the terminal was left, redraw everything

void Wake() {
  if (wakeFds[1] >= 0) {
    char b = 1;
    ssize_t ignored = write(wakeFds[1], &b, 1);  // a full pipe already wakes
    (void)ignored;
  }
}

void DrainWakePipe() {
  char buf[64];
  while (wakeFds[0] >= 0 && read(wakeFds[0], buf, sizeof buf) > 0) {
  }
}

// Writes all of data; survives EINTR, partial writes and a non-blocking
// descriptor. Returns false with errno set on any other failure.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      if (n == 0) errno = EIO;
      return false;
    }
  }
  return true;
}

void QueryTerminalSize(int& rows, int& columns) {
  winsize ws{};
  if (ioctl(drawFd, TIOCGWINSZ, &ws) == 0) {
    rows = ws.ws_row;
    columns = ws.ws_col;
  } else {
    rows = columns = 0;  // unknown: ResetView takes 80 x 25
  }
}

// Prepares the leave sequence for the current size where a handler can take
// it without building anything.
void PrepareLeaveSequence() {
  std::string s;
  AppendLeaveSequence(view, s);
  int next = 1 - leaveIndex;
  assert(s.size() <= sizeof leaveBytes[0]);
  std::memcpy(leaveBytes[next], s.data(), s.size());
  leaveLength[next] = static_cast<sig_atomic_t>(s.size());
  leaveIndex = next;
}

void StartView() {
  int rows, columns;
  QueryTerminalSize(rows, columns);
  ResetView(view, rows, columns);
  PrepareLeaveSequence();
}

// Brings the terminal up to date with the model, then sends extra (the
// bell), all in one write. A failed write records the pending I/O error and
// forgets what the terminal shows, so the next refresh draws everything.
void Flush(std::string_view extra = {}) {
  if (drawFd < 0 || finished) return;
  if (resizePending) {
    resizePending = 0;
    StartView();
  }
  if (redrawPending) {
    redrawPending = 0;
    ResetView(view, view.rows, view.columns);
  }
  frame.clear();
  AppendFrame(view, model.screen, model.left + model.column - 1, model.top + model.row - 1, frame);
  frame += extra;
  assert(frame.size() <= kFrameBytesMost);
  if (frame.empty()) return;
  if (!WriteAll(drawFd, frame.data(), frame.size())) {
    internal::SetIoErrorFromErrno(errno, internal::IoOp::kWrite, nullptr);
    ResetView(view, view.rows, view.columns);
  }
}

// Async-signal-safe: what every end of the process owes the terminal.
void LeaveTerminalFromHandler() {
  if (screenActive) {
    int i = leaveIndex;
    ssize_t ignored = write(drawFd, leaveBytes[i], static_cast<size_t>(leaveLength[i]));
    (void)ignored;
  }
  if (rawActive) tcsetattr(keyTerminalFd, TCSADRAIN, &savedModes);  // typed keys stay for the shell
}

void LeaveTerminal() {
  if (screenActive) {
    screenActive = 0;
    int i = leaveIndex;  // prepared for the size now; nothing is built here
    WriteAll(drawFd, leaveBytes[i], static_cast<size_t>(leaveLength[i]));
  }
  if (rawActive) {
    rawActive = 0;
    tcsetattr(keyTerminalFd, TCSADRAIN, &savedModes);  // a key not taken stays for the shell
  }
}

// ================================== keys ===================================

// Keys are read one byte at a time, and only while a key is wanted and none is
// decoded yet: nothing is read ahead, so what follows the last key taken is
// still in the descriptor for whoever reads it next (the shell after the run,
// or a text file read from the same standard input).
struct KeySource {
  int fd = -1;                 // descriptor read for keys; -1 for a script or none
  bool fdOwned = false;        // fd is our own /dev/tty, closed by a reset
  bool isTerminal = false;     // fd is a terminal (in raw mode)
  bool ended = true;           // no more bytes will come (or they went to a text file)
  bool bytesWaiting = false;   // terminal: a poll saw bytes that are not read yet
  bool typingText = false;     // the terminal is being read as a text file: keys are text
  KeyDecoder decoder{true};    // the byte decoder of this source
  int64_t lastByteMs = 0;      // coarse clock when the last byte arrived
  int64_t lastPollMs = -1;     // coarse clock of KeyWaiting's last poll, -1 never
};

KeySource source;               // where keys come from
std::deque<uint16_t> keyQueue;  // decoded key events not yet taken
int pendingScan = -1;           // scan code TakeKey hands over next, -1 none
std::string previousLine;       // the last line typed for ReadConsoleNumber (recall)

int64_t CoarseMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);  // served without a system call
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Enqueue(const DecodedKeys& keys) {
  for (int i = 0; i < keys.count; ++i) {
    if (keyQueue.size() < kKeyQueueLimit) keyQueue.push_back(keys.keys[i]);
  }
}

void DiscardKeys() {
  keyQueue.clear();
  pendingScan = -1;
  source.decoder.Reset();
  source.bytesWaiting = false;
  if (source.isTerminal) tcflush(source.fd, TCIFLUSH);
}

bool KeyReady() { return pendingScan >= 0 || !keyQueue.empty(); }

void EndSource() {
  source.ended = true;
  Enqueue(source.decoder.Timeout());
}

// Reads one byte of the key descriptor and decodes it.
void ReadKeyByte() {
  uint8_t byte;
  ssize_t n = read(source.fd, &byte, 1);
  source.bytesWaiting = false;
  if (n > 0) {
    Enqueue(source.decoder.Feed(byte));
    source.lastByteMs = CoarseMs();
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    EndSource();  // end of file, a hung-up terminal, a closed descriptor
  }
}

// A pending ESC or partial sequence followed by enough silence is resolved.
void ResolveSilence() {
  if (source.decoder.Pending() && CoarseMs() - source.lastByteMs >= kEscTimeoutMs) {
    Enqueue(source.decoder.Timeout());
  }
}

// Waits up to timeoutMs (-1: no limit) for a key byte or a wake-up by a
// signal handler, and takes in one byte if one came.
void PollKeys(int timeoutMs) {
  pollfd fds[2] = {{source.fd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
  int n = poll(fds, wakeFds[0] >= 0 ? 2 : 1, timeoutMs);
  if (n <= 0) return;  // timeout or EINTR; the caller looks again
  if (fds[1].revents) DrainWakePipe();
  if (fds[0].revents) ReadKeyByte();
}

// How long a pending sequence may still wait for its next byte, in ms; -1
// when none is pending.
int SilenceLeftMs() {
  if (!source.decoder.Pending()) return -1;
  int64_t left = kEscTimeoutMs - (CoarseMs() - source.lastByteMs);
  return left > 0 ? static_cast<int>(left) : 0;
}

// True when the source can still give keys that a reading or writing run
// must answer: not ended, and not the text being read.
bool SourceLive() { return source.fd >= 0 && !source.ended && !source.typingText; }

// Looks for a waiting key now, without waiting. At a terminal the key is
// seen by a poll and left unread, so the key that ends a run is still there
// for the shell afterwards; a key file is read up to one whole key.
bool LookForKey() {
  if (breakPending) return true;
  if (source.typingText) return false;  // typed keys are the text being read
  if (KeyReady()) return true;
  if (!SourceLive()) return false;
  if (source.isTerminal) {
    pollfd p{source.fd, POLLIN, 0};
    if (!source.bytesWaiting && poll(&p, 1, 0) > 0 && p.revents != 0) source.bytesWaiting = true;
    return breakPending || source.bytesWaiting;
  }
  while (!KeyReady() && !source.ended) {
    pollfd p{source.fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || p.revents == 0) break;
    ReadKeyByte();
  }
  ResolveSilence();
  return breakPending || KeyReady();
}

[[noreturn]] void ActOnBreak() {
  breakPending = 0;
  ending = true;
  DiscardKeys();
  PutText("^C\r\n");
  Flush();
  EndProcess(255);
}

void BreakCheck() {
  if (breakPending && !ending) ActOnBreak();
}

// Waits until a key event is queued. Acts as the break key when the break was
// pressed or the key source has ended.
void WaitForKey() {
  Flush();
  for (;;) {
    if (breakPending && !ending) ActOnBreak();
    if (KeyReady()) return;
    if (source.fd < 0 || source.ended) ActOnBreak();
    PollKeys(SilenceLeftMs());
    ResolveSilence();
    if (resizePending || redrawPending) Flush();
  }
}

// One whole key event, extended keys as kExtendedKey + scan.
uint16_t TakeEvent() {
  WaitForKey();
  uint16_t event = keyQueue.front();
  keyQueue.pop_front();
  BreakCheck();
  return event;
}

// ================================= signals =================================

extern "C" void OnBreakSignal(int) {
  int saved = errno;
  breakPending = 1;
  Wake();
  errno = saved;
}

extern "C" void OnResizeSignal(int) {
  int saved = errno;
  resizePending = 1;
  Wake();
  errno = saved;
}

extern "C" void OnEndSignal(int signo) {
  LeaveTerminalFromHandler();
  RemoveScratchFiles();
  _exit(128 + signo);
}

// Every other signal whose default action ends the process: a crash, or one
// sent from outside (SIGUSR1, SIGALRM, a CPU-time limit's SIGXCPU, a real-time
// signal, ...). The process still ends by that signal, so its status shows it.
extern "C" void OnFatalSignal(int signo) {
  LeaveTerminalFromHandler();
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

struct sigaction suspendAction;  // SIGTSTP handler, installed again after each stop

extern "C" void OnSuspendSignal(int) {
  int saved = errno;
  LeaveTerminalFromHandler();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  sigaction(SIGTSTP, &suspendAction, nullptr);
  errno = saved;
}

extern "C" void OnContinueSignal(int) {
  int saved = errno;
  if (rawActive) tcsetattr(keyTerminalFd, TCSAFLUSH, &rawModes);
  redrawPending = 1;
  Wake();
  errno = saved;
}

void Install(int signo, void (*handler)(int), int flags) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigfillset(&sa.sa_mask);  // nothing else runs while a handler works
  if (flags & SA_RESETHAND) sigemptyset(&sa.sa_mask);  // a crash must stay deliverable
  sigaction(signo, &sa, nullptr);
  if (signo == SIGTSTP) suspendAction = sa;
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
  Install(SIGTSTP, OnSuspendSignal, SA_RESTART);
  Install(SIGTERM, OnEndSignal, 0);
  Install(SIGHUP, OnEndSignal, 0);
  for (int signo : kCrashSignals) Install(signo, OnFatalSignal, SA_RESETHAND | SA_NODEFER);
  for (int signo : kSentSignals) Install(signo, OnFatalSignal, 0);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) Install(signo, OnFatalSignal, 0);
  internal::IgnoreWriteSignals();  // a file-size limit or a closed pipe: an error return, not death
}

// exit() and a return from main end the process too.
void LeaveAtExit() {
  if (finished) return;
  finished = true;
  LeaveTerminal();
}

// A closed standard descriptor would be handed to the next file opened, and
// the keys or the screen dump would then read or write that file. Each one is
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

void EnterRawMode() {
  keyTerminalFd = source.fd;
  if (tcgetattr(source.fd, &savedModes) != 0) return;
  rawModes = savedModes;
  rawModes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
  rawModes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  rawModes.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes sent are the bytes shown
  rawModes.c_lflag |= ISIG;  // Ctrl-\ and Ctrl-Z keep their signals
  rawModes.c_cflag |= CS8;
  rawModes.c_cc[VMIN] = 1;
  rawModes.c_cc[VTIME] = 0;
  rawModes.c_cc[VINTR] = _POSIX_VDISABLE;  // Ctrl-C is the key 3
  rawModes.c_cc[VQUIT] = 0x1C;             // Ctrl-\: the break key
  rawModes.c_cc[VSUSP] = 0x1A;             // Ctrl-Z: suspend
  if (tcsetattr(source.fd, TCSAFLUSH, &rawModes) == 0) rawActive = 1;
}

// The state of a console with no terminal and no keys.
void ResetState() {
  if (rawActive) {
    rawActive = 0;
    tcsetattr(keyTerminalFd, TCSAFLUSH, &savedModes);
  }
  model = FreshModel();
  if (source.fdOwned) close(source.fd);
  keyTerminalFd = STDIN_FILENO;
  if (drawFdOwned) close(drawFd);
  drawFd = -1;
  drawFdOwned = false;
  screenActive = 0;
  source = KeySource{};
  keyQueue.clear();
  pendingScan = -1;
  previousLine.clear();
  breakPending = 0;
  resizePending = 0;
  redrawPending = 0;
  ending = finished = false;
  toneCount = 0;
  frame.reserve(kFrameBytesMost);  // once: no refresh allocates after this
}

}  // namespace

// ================================ contract =================================

void ConsoleStart(KeyOrigin keys) {
  OccupyClosedStandardDescriptors();
  ResetState();
  if (wakeFds[0] < 0 && pipe2(wakeFds, O_NONBLOCK | O_CLOEXEC) != 0) wakeFds[0] = wakeFds[1] = -1;

  source.fd = STDIN_FILENO;
  if (keys == KeyOrigin::kTerminal && isatty(STDIN_FILENO) != 1) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) source.fd = fd, source.fdOwned = true;
  }
  source.isTerminal = isatty(source.fd) == 1;
  source.decoder = KeyDecoder(!source.isTerminal);
  source.ended = false;
  if (source.isTerminal) EnterRawMode();

  if (isatty(1) == 1) {
    drawFd = 1;
  } else {
    int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) drawFd = fd, drawFdOwned = true;
  }
  if (drawFd >= 0) {
    StartView();
    screenActive = 1;
  }
  InstallSignalHandlers();
  static bool atExitHooked = false;  // one hook per process
  if (!atExitHooked) atExitHooked = std::atexit(LeaveAtExit) == 0;
}

void SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || left > right || right > kScreenColumns) return;
  if (top < 1 || top > bottom || bottom > kScreenRows) return;
  model.left = left, model.top = top, model.right = right, model.bottom = bottom;
  model.column = model.row = 1;
}

void ClearWindow() {
  for (int r = model.top; r <= model.bottom; ++r) BlankSpan(r, model.left, model.right);
  model.column = model.row = 1;
  Flush();
  BreakCheck();
}

void ClearToLineEnd() {
  BlankSpan(model.top + model.row - 1, model.left + model.column - 1, model.right);
  Flush();
  BreakCheck();
}

void PlaceCursor(int column, int row) {
  if (column < 1 || column > WindowWidth() || row < 1 || row > WindowHeight()) return;
  model.column = column;
  model.row = row;
}

int CursorColumn() { return model.column; }
int CursorRow() { return model.row; }
int WindowColumns() { return WindowWidth(); }
int WindowRows() { return WindowHeight(); }

void SetForeground(int color) {
  uint8_t c = static_cast<uint8_t>(color);
  if (c > 15) c = static_cast<uint8_t>((c & 15) | 128);
  model.attr = static_cast<uint8_t>((model.attr & 0x70) | c);
}

void SetBackground(int color) {
  model.attr = static_cast<uint8_t>((model.attr & 0x8F) | ((color & 7) * 16));
}

void DimForeground() { model.attr &= 0xF7; }

uint8_t TextAttribute() { return model.attr; }

void ConsoleWrite(std::string_view text, int width) {
  // A write while an I/O code is pending does nothing, as every text write:
  // the check that follows it stops the run with that code.
  if (internal::PendingIoError() != 0) return;
  for (int pad = width - static_cast<int>(text.size()); pad > 0; --pad) PutCode(kBlank);
  PutText(text);
  Flush();
  BreakCheck();
}

void ConsoleWriteChar(uint8_t c, int width) {
  char ch = static_cast<char>(c);
  ConsoleWrite(std::string_view(&ch, 1), width);
}

void ConsoleWriteNumber(int32_t number, int width) {
  char digits[12];
  int len = 0;
  // Formed on the magnitude in 64 bits, so -2147483648 has one too.
  int64_t magnitude = number < 0 ? -static_cast<int64_t>(number) : number;
  do {
    digits[sizeof digits - 1 - len++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (number < 0) digits[sizeof digits - 1 - len++] = '-';
  ConsoleWrite(std::string_view(digits + sizeof digits - len, static_cast<size_t>(len)), width);
}

void ConsoleWriteLineEnd() { ConsoleWrite("\r\n"); }

bool KeyWaiting() {
  if (breakPending) return true;
  if (source.typingText) return false;
  if (KeyReady() || source.bytesWaiting) return true;
  if (!SourceLive()) return false;
  // Called once per input line: look at the descriptor at most once per
  // tick of the coarse clock, which costs no system call to read.
  int64_t now = CoarseMs();
  if (now == source.lastPollMs) return false;
  source.lastPollMs = now;
  return LookForKey();
}

uint8_t TakeKey() {
  if (pendingScan >= 0) {
    uint8_t scan = static_cast<uint8_t>(pendingScan);
    pendingScan = -1;
    BreakCheck();
    return scan;
  }
  uint16_t event = TakeEvent();
  if (event & kExtendedKey) {
    pendingScan = event & 0xFF;
    return 0;
  }
  return static_cast<uint8_t>(event);
}

namespace {

// Erases n typed characters from the screen: back, blank, back for each.
void EraseTyped(size_t n) {
  std::string echo;
  for (size_t i = 0; i < n; ++i) echo += "\b \b";
  ConsoleWrite(echo);
}

// One typed line, echoed, with the editing and recall keys; ends at Enter.
void ReadTypedLine(std::string& line) {
  line.clear();
  for (;;) {
    uint16_t event = TakeEvent();
    if (event & kExtendedKey) continue;  // cursor and function keys do nothing here
    uint8_t c = static_cast<uint8_t>(event);
    if (c == 13) {
      ConsoleWriteLineEnd();
      previousLine = line;
      return;
    } else if (c == 8 || c == 19) {  // Backspace, Ctrl-S: the last character
      if (!line.empty()) {
        line.pop_back();
        EraseTyped(1);
      }
    } else if (c == 27 || c == 1) {  // Esc, Ctrl-A: the whole line
      EraseTyped(line.size());
      line.clear();
    } else if (c == 4 || c == 6) {  // Ctrl-D: one character of the previous line; Ctrl-F: the rest
      size_t start = line.size();
      size_t end = c == 4 ? start + 1 : previousLine.size();
      if (end > previousLine.size()) end = previousLine.size();
      if (end > kTypedLineLimit) end = kTypedLineLimit;
      if (end > start) {
        line.append(previousLine, start, end - start);
        ConsoleWrite(std::string_view(line).substr(start));
      }
    } else if (c >= 32 && line.size() < kTypedLineLimit) {
      line.push_back(static_cast<char>(c));
      ConsoleWriteChar(c);
    }
  }
}

}  // namespace

int32_t ReadConsoleNumber() {
  std::string line;
  std::string_view word;
  do {
    ReadTypedLine(line);
    word = NumberWord(line);
  } while (word.empty());  // a blank line: typing goes on in the next
  int32_t value = 0;
  if (!ParseConsoleNumber(word, value)) {
    SetIoError(internal::kBadNumber);
    return 0;
  }
  return value;
}

void StartTone(int hz) {
  (void)hz;  // a terminal has one bell and no pitch
  ++toneCount;
  Flush("\a");
}

void StopTone() {}

void WaitMilliseconds(int ms) {
  Flush();
  if (ms <= 0) return;
  timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int ConsoleFinish(int exitCode) {
  if (finished) return exitCode;
  if (breakPending && !ending) {
    breakPending = 0;
    DiscardKeys();
    PutText("^C\r\n");
    exitCode = 255;
  }
  ending = true;
  Flush();
  finished = true;
  LeaveTerminal();
  if (drawFd < 0) {
    // No terminal to leave the screen on: its final state goes to standard
    // error as text, glyphs in UTF-8, so no byte reaches it raw either.
    // Row by row from a buffer of its own, so this end allocates nothing.
    char text[kRowTextBytes + 1];
    for (int r = 1; r <= kScreenRows; ++r) {
      size_t used = RowText(r, true, text);
      text[used++] = '\n';
      WriteAll(2, text, used);
    }
  }
  return exitCode;
}

// ============================ text from the keys ===========================

namespace internal {

bool StandardInputGivesKeys() { return source.fd == STDIN_FILENO && !source.fdOwned; }

bool HandStandardInputToText() {
  assert(StandardInputGivesKeys());
  keyQueue.clear();  // keys decoded and never asked for: typed ahead, not text
  pendingScan = -1;
  if (source.isTerminal) {
    source.typingText = true;
    if (rawActive) {
      rawModes.c_cc[VSUSP] = _POSIX_VDISABLE;  // Ctrl-Z ends the text instead of stopping
      tcsetattr(source.fd, TCSADRAIN, &rawModes);
    }
    return false;
  }
  bool owed = source.decoder.LineFeedOwed();
  source.decoder.Reset();
  source.ended = true;  // its bytes are the text's from here on
  return owed;
}

void ReturnStandardInputToKeys() {
  if (!source.typingText) return;
  source.typingText = false;
  if (rawActive) {
    rawModes.c_cc[VSUSP] = 0x1A;
    tcsetattr(source.fd, TCSADRAIN, &rawModes);
  }
}

uint32_t ReadTypedText(unsigned char* out, uint32_t capacity) {
  assert(source.typingText && capacity >= kTypedTextCapacity);
  (void)capacity;
  std::string line;
  for (;;) {
    uint16_t event = TakeEvent();
    if (event & kExtendedKey) continue;  // cursor and function keys do nothing here
    uint8_t c = static_cast<uint8_t>(event);
    if (c == 13) {
      ConsoleWriteLineEnd();
      std::memcpy(out, line.data(), line.size());
      out[line.size()] = 13;
      out[line.size() + 1] = 10;
      return static_cast<uint32_t>(line.size() + 2);
    } else if ((c == 26 || c == 4) && line.empty()) {  // Ctrl-Z, Ctrl-D: the end of the text
      return 0;
    } else if (c == 8) {
      if (!line.empty()) {
        line.pop_back();
        EraseTyped(1);
      }
    } else if ((c >= 32 || c == 9) && line.size() < kTypedTextLimit) {
      line.push_back(static_cast<char>(c));
      ConsoleWriteChar(c);
    }
  }
}

bool AwaitInput(int fd) {
  Flush();
  for (;;) {
    if (LookForKey()) return false;
    const bool watchKeys = SourceLive() && source.fd != fd;
    pollfd fds[3] = {{fd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}, {watchKeys ? source.fd : -1, POLLIN, 0}};
    int n = poll(fds, 3, watchKeys ? SilenceLeftMs() : -1);
    if (n < 0 && errno != EINTR) return true;  // the read reports what is wrong
    if (fds[1].revents) DrainWakePipe();
    if (resizePending || redrawPending) Flush();
    if (fds[2].revents) {
      if (source.isTerminal) {
        source.bytesWaiting = true;
      } else {
        ReadKeyByte();
      }
    }
    ResolveSilence();
    if (LookForKey()) return false;
    if (fds[0].revents) return true;
  }
}

}  // namespace internal

// ================================ test seams ===============================

namespace testing {

void ResetConsoleModel() { ResetState(); }

void ScriptKeys(std::string_view bytes) {
  keyQueue.clear();
  pendingScan = -1;
  KeyDecoder decoder(true);
  for (char ch : bytes) Enqueue(decoder.Feed(static_cast<uint8_t>(ch)));
  Enqueue(decoder.Timeout());
  source.fd = -1;
  source.ended = true;
}

void PressBreakKey() { breakPending = 1; }

void DrawOnDescriptor(int fd, int rows, int columns) {
  assert(fd >= 0);
  drawFd = fd;
  drawFdOwned = false;
  ResetView(view, rows, columns);
  PrepareLeaveSequence();
  screenActive = 1;
}

Cell ScreenCell(int column, int row) {
  CellImage cell = CellAt(column, row);
  return Cell{cell.ch, cell.attr};
}

std::string ScreenRow(int row) {
  std::string out;
  for (int c = 1; c <= kScreenColumns; ++c) out.push_back(static_cast<char>(CellAt(c, row).ch));
  return out;
}

std::string ScreenText() {
  std::string out;
  char text[kRowTextBytes];
  for (int r = 1; r <= kScreenRows; ++r) {
    out.append(text, RowText(r, false, text));
    out.push_back('\n');
  }
  return out;
}

int ToneCount() { return toneCount; }

}  // namespace testing

}  // namespace platform
