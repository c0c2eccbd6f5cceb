// Console services: the screen model shown on a terminal, the keys and the
// break key, and the terminal's restore on every end of the process.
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
// the file to sort or must not give keys (then with no terminal there are no
// keys at all); they are read one byte at a time and only when wanted, so
// a text read from the same standard input afterwards loses nothing.
//
// State: every variable of the console is a field of one of four structs:
// the screen model (screen_model.h), the session (what the main flow alone
// touches of the terminal), the key source, and Shared (all that a signal
// handler reads or writes). ResetState assigns each a fresh value. Only the
// frame buffer (nothing in it lives past one refresh), the wake-up pipe (made
// once per process, kept in Shared) and the exit hook's flag outlast a reset.
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/console_internal.h"
#include "platform/console_number.h"
#include "platform/console_testing.h"
#include "platform/key_decoder.h"
#include "platform/screen_model.h"
#include "platform/system.h"
#include "platform/system_internal.h"
#include "platform/terminal_frame.h"

namespace platform {
namespace {

constexpr uint8_t kBlank = 32;
constexpr int kEscTimeoutMs = 100;       // silence that ends a key: ESC alone is then the Esc key
constexpr size_t kKeyQueueLimit = 65536; // events held at most; more typed ahead are dropped
constexpr size_t kTypedLineLimit = 126;  // characters a typed number line keeps
constexpr size_t kTypedTextLimit = 255;  // characters a line typed as text keeps
constexpr int kKeyModes = 0;             // Shared::rawModes index: keys read, Ctrl-C is the break
constexpr int kTextModes = 1;            // ... while typed keys are a text: Ctrl-Z does not stop
constexpr int kFieldModes = 2;           // ... while a name field reads keys: Ctrl-C is the key 3
constexpr int kRawModeSets = 3;          // entries of Shared::rawModes

// ============================ shared with handlers ==========================
//
// Everything a signal handler reads or writes. A handler runs on the thread
// it interrupts, between any two steps of the main flow, and calls only
// async-signal-safe functions (write, poll, tcsetattr, sigaction, raise,
// _exit), keeping errno when it returns. Each field is safe by one of three
// rules, named in its comment:
//  [flag]  the main flow changes it while handlers are installed: a volatile
//          sig_atomic_t, read and written whole;
//  [guard] the main flow writes it only while its guard is down (or, for a
//          leave buffer, while leaveIndex names the other one) and raises the
//          guard after it (RaiseGuard: a signal fence keeps the compiler from
//          moving the writes past the guard); a handler reads it only after
//          seeing the guard up;
//  [once]  set before the handlers that use it are installed, then kept.
// Readers and writers: B the break and resize handlers (SIGINT, SIGQUIT,
// SIGWINCH), C the continue handler (SIGCONT, and the suspend handler when the
// stop did not happen), L LeaveTerminal as the suspend, end and fatal handlers
// run it (SIGTSTP, SIGTERM, SIGHUP and the rest; the ends lower screenActive
// and rawActive). The break handler ends the process itself (EndOnBreak)
// whenever breakAtOnce is up, so it runs L too.

struct WakePipe {
  volatile sig_atomic_t readFd = -1;   // key waits poll it, -1 none; [once]
  volatile sig_atomic_t writeFd = -1;  // B and C write a byte to it, -1 none; [once]
};

struct Shared {
  WakePipe wake;  // the self-pipe, made by the first start and kept by every reset

  // The drawing terminal: what the leave sequence needs.
  volatile sig_atomic_t screenActive = 0;  // a screen is drawn: the leave is owed; 0, 1; L; [flag]
  int drawFd = -1;                         // descriptor the screen is drawn on, -1 none; L; [guard]
  char leaveBytes[2][48] = {};             // two prepared leave sequences; L; [guard]
  volatile sig_atomic_t leaveLength[2] = {0, 0};  // bytes in each, 0..48; L; [guard]
  volatile sig_atomic_t leaveIndex = 0;    // the current sequence, 0 or 1; L; [flag]

  // The key terminal: its modes to restore and to take back.
  volatile sig_atomic_t rawActive = 0;     // the key terminal is in raw mode; 0 or 1; L, C; [flag]
  int keyTerminalFd = STDIN_FILENO;        // standard input or our /dev/tty; L, C; [guard]
  termios savedModes{};                    // its modes before raw mode; L; [guard]
  termios rawModes[kRawModeSets]{};        // [kKeyModes], [kTextModes], [kFieldModes]; C; [guard]
  volatile sig_atomic_t rawIndex = kKeyModes;  // the raw modes set now, a rawModes index; C; [flag]

  // Set by the handlers, cleared by the main flow.
  volatile sig_atomic_t breakPending = 0;   // Ctrl-\, SIGINT or SIGQUIT not acted on; B; [flag]
  volatile sig_atomic_t resizePending = 0;  // SIGWINCH: redraw all at the new size; B; [flag]
  volatile sig_atomic_t redrawPending = 0;  // SIGCONT: the terminal was left, redraw all; C; [flag]

  // The break's own end, prepared by every flush (PrepareBreakEnd).
  volatile sig_atomic_t breakAtOnce = 0;   // B ends the process itself: no frame is being sent
                                           // and breakBytes is ready; 0 or 1; B; [flag]
  volatile sig_atomic_t breakOnScreen = 0; // breakBytes goes to drawFd before the leave (1), or
                                           // is the screen's text for standard error (0); B; [guard]
  volatile sig_atomic_t noteShown = 0;     // the terminal shows the size note, not the form; B; [guard]
  const char* breakBytes = nullptr;        // "^C" and a line end drawn from what is shown; B; [guard]
  volatile sig_atomic_t breakLength = 0;   // bytes at breakBytes, 0..kFrameBytesMost; B; [guard]
};

Shared shared;  // what the signal handlers see

// Raises a guard once the fields it guards are written. The handler runs on
// this thread, so only the compiler could move those writes past the guard;
// the signal fence keeps them ahead of it.
void RaiseGuard(volatile sig_atomic_t& guard, sig_atomic_t value) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guard = value;
}

// Lowers a guard before the fields it guards change.
void LowerGuard(volatile sig_atomic_t& guard) {
  guard = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// ============================== the main flow ===============================

struct Session {
  TerminalView view{};        // what the drawing terminal shows
  bool drawFdOwned = false;   // shared.drawFd is our /dev/tty, not standard output
  bool ending = false;        // the process is ending: no more break checks
  bool finished = false;      // ConsoleFinish ran: the terminal is no longer ours
  int toneCount = 0;          // StartTone calls since start or reset, 0..
  TextPlace screenText{0, 0}; // where the screen's own text goes next; column 0: at the cursor
};

ScreenModel model = FreshScreenModel();  // the screen model, the truth of what is shown
Session session;                         // the terminal as the main flow alone sees it

// The append buffer of one refresh, kFrameBytesMost reserved: not state, as
// nothing in it outlives the refresh. The most one refresh sends: per row a
// cursor move, then per cell a move, colours and a glyph of at most 4 bytes;
// plus the clear and the cursor's hiding and showing. Reserved at start, so no
// refresh allocates (the run-time error report comes through a refresh when
// memory has run out).
std::string frame;
constexpr size_t kFrameBytesMost = kScreenRows * (8 + kScreenColumns * (8 + 12 + 4)) + 64;

// What the break handler writes when it ends the process itself, built by
// PrepareBreakEnd after every flush, kFrameBytesMost reserved at start like
// frame; shared.breakBytes points into it while breakAtOnce is up.
std::string breakEnd;

// The screen's text as ConsoleFinish dumps it when no terminal shows it.
constexpr size_t kDumpBytes = kScreenRows * (kRowTextBytes + 1);

// The note shown in place of the form on a terminal too small for it, and
// the size that is enough: 80 x 24 shows the form without its top row.
constexpr std::string_view kSizeNote = "Tavix needs a terminal of 80 columns and 24 rows";
constexpr int kLeastRows = 24;       // terminal rows the form needs, at least
constexpr int kLeastColumns = 80;    // terminal columns the form needs, at least

// The break's end where what the terminal shows is not the last frame (the
// note, or a terminal left by a stop or resized and not yet redrawn): the
// "^C" and its line end where the terminal's cursor stands.
constexpr std::string_view kPlainBreak = "\x1b[0m^C\r\n";

// ================================ terminal =================================

void Wake() {
  int fd = shared.wake.writeFd;
  if (fd >= 0) {
    char b = 1;
    ssize_t ignored = write(fd, &b, 1);  // a full pipe already wakes
    (void)ignored;
  }
}

void DrainWakePipe() {
  char buf[64];
  while (shared.wake.readFd >= 0 && read(shared.wake.readFd, buf, sizeof buf) > 0) {
  }
}

// Writes all of data; survives EINTR, partial writes and a non-blocking
// descriptor. Returns false with errno set on any other failure.
// Async-signal-safe (write and poll only).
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
  if (ioctl(shared.drawFd, TIOCGWINSZ, &ws) == 0) {
    rows = ws.ws_row;
    columns = ws.ws_col;
  } else {
    rows = columns = 0;  // unknown: ResetView takes 80 x 25
  }
}

// Prepares the leave sequence for the current size where a handler can take
// it without building anything: into the buffer that is not current, which
// then becomes current.
void PrepareLeaveSequence() {
  std::string s;
  AppendLeaveSequence(session.view, s);
  int next = 1 - shared.leaveIndex;
  assert(s.size() <= sizeof shared.leaveBytes[0]);
  std::memcpy(shared.leaveBytes[next], s.data(), s.size());
  shared.leaveLength[next] = static_cast<sig_atomic_t>(s.size());
  RaiseGuard(shared.leaveIndex, next);
}

void StartView() {
  int rows, columns;
  QueryTerminalSize(rows, columns);
  ResetView(session.view, rows, columns);
  PrepareLeaveSequence();
}

[[noreturn]] void ActOnBreak();
size_t DumpText(const ScreenModel& m, char* text);

bool TooSmall(const TerminalView& view) {
  return view.rows < kLeastRows || view.columns < kLeastColumns;
}

// The size note in place of the form, once per size: the terminal cleared
// and the one line written at its top. The view is forgotten, so the form is
// drawn whole once the terminal is large enough.
void AppendSizeNote(std::string& out) {
  if (shared.noteShown) return;
  out += "\x1b[?25l\x1b[0m\x1b[2J";
  AppendCursorMove(1, 1, out);
  out += kSizeNote;
  out += "\x1b[?25h";
  ResetView(session.view, session.view.rows, session.view.columns);
  shared.noteShown = 1;
}

// Prepares what the break handler writes when it ends the process itself:
// "^C" and a line end put at the model's cursor, as ConsoleFinish puts them,
// drawn from what the terminal shows (the plain form after the size note),
// or with no terminal to draw on the screen's text for standard error; then
// raises breakAtOnce. Nothing while the process ends. REQUIRES: breakAtOnce
// is down.
void PrepareBreakEnd() {
  assert(!shared.breakAtOnce);
  if (session.ending || session.finished) return;
  // Not yet reserved: the start itself ran out of memory, and its report
  // comes through here; the break then waits for the key reads and writes.
  if (breakEnd.capacity() < kFrameBytesMost) return;
  ScreenModel ended = model;
  PutText(ended, "^C\r\n");
  breakEnd.clear();
  if (shared.drawFd >= 0 && shared.noteShown) {
    breakEnd += kPlainBreak;
  } else if (shared.drawFd >= 0) {
    TerminalView view = session.view;
    AppendFrame(view, ended.screen, CursorScreenColumn(ended), CursorScreenRow(ended), breakEnd);
  } else {
    char text[kDumpBytes];
    breakEnd.append(text, DumpText(ended, text));
  }
  assert(breakEnd.size() <= kFrameBytesMost);  // within what was reserved: nothing allocated
  shared.breakOnScreen = shared.drawFd >= 0 ? 1 : 0;
  shared.breakBytes = breakEnd.data();
  shared.breakLength = static_cast<sig_atomic_t>(breakEnd.size());
  RaiseGuard(shared.breakAtOnce, 1);
}

// Brings the terminal up to date with the model, then sends extra (the
// bell), all in one write; on a terminal too small for the form the size
// note stands in its place until the process ends. A failed write records
// the pending I/O error and forgets what the terminal shows, so the next
// refresh draws everything. Then the break's end is prepared again, and a
// break that came while the frame was sent is acted on.
void Flush(std::string_view extra = {}) {
  LowerGuard(shared.breakAtOnce);  // the handler waits for this frame to be sent whole
  if (shared.drawFd >= 0 && !session.finished) {
    if (shared.resizePending) {
      shared.resizePending = 0;
      StartView();
      shared.noteShown = 0;  // a note is written again for the new size
    }
    if (shared.redrawPending) {
      shared.redrawPending = 0;
      ResetView(session.view, session.view.rows, session.view.columns);
      shared.noteShown = 0;
    }
    frame.clear();
    if (!session.ending && TooSmall(session.view)) {
      AppendSizeNote(frame);
    } else {
      shared.noteShown = 0;
      AppendFrame(session.view, model.screen, CursorScreenColumn(model), CursorScreenRow(model),
                  frame);
    }
    frame += extra;
    assert(frame.size() <= kFrameBytesMost);
    if (!frame.empty() && !WriteAll(shared.drawFd, frame.data(), frame.size())) {
      internal::SetIoErrorFromErrno(errno, internal::IoOp::kWrite, nullptr);
      ResetView(session.view, session.view.rows, session.view.columns);
      shared.noteShown = 0;
    }
  }
  PrepareBreakEnd();
  if (shared.breakPending && !session.ending) ActOnBreak();
}

enum class Leave : uint8_t {
  kForGood,  // the process ends: done once, the guards lowered first
  kForStop,  // a stop: the guards stay up, for the continue to take the terminal back
};

// What every end of the process, and a stop, owes the terminal: the leave
// sequence prepared for its size (nothing is built here), then the key
// terminal's saved modes, with TCSADRAIN: a key not taken stays for the shell.
// Async-signal-safe; the orderly end and the handlers all leave through it.
void LeaveTerminal(Leave how) {
  if (shared.screenActive) {
    if (how == Leave::kForGood) LowerGuard(shared.screenActive);
    int i = shared.leaveIndex;
    WriteAll(shared.drawFd, shared.leaveBytes[i], static_cast<size_t>(shared.leaveLength[i]));
  }
  if (shared.rawActive) {
    if (how == Leave::kForGood) LowerGuard(shared.rawActive);
    tcsetattr(shared.keyTerminalFd, TCSADRAIN, &shared.savedModes);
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
  bool typed = false;          // a terminal or a test's script gives the keys, not a pipe or file
  KeyDecoder decoder{true};    // the byte decoder of this source
  int64_t lastByteMs = 0;      // coarse clock when the last byte arrived
  int64_t lastPollMs = -1;     // coarse clock of KeyWaiting's last poll, -1 never
  size_t queueHead = 0;        // keyRing index of the oldest key event not yet taken
  size_t queueCount = 0;       // key events decoded and not yet taken, 0..kKeyQueueLimit
  int pendingScan = -1;        // scan code TakeKey hands over next, -1 none
  std::string previousLine;    // the last line typed for ReadConsoleNumber (recall)
};

KeySource source;  // where keys come from, and what was decoded of them

// The storage of source's queue of decoded key events, a ring: the events
// are at (queueHead + k) % kKeyQueueLimit for k < queueCount. It stands
// outside KeySource so that a fresh KeySource empties the queue without
// touching its storage. Taken from the heap by the first reset, not carried
// in the program's image, so a tight data limit lets the loader start the
// program and the usage be answered.
uint16_t* keyRing = nullptr;  // kKeyQueueLimit events once allocated; nullptr before

int64_t CoarseMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);  // served without a system call
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Enqueue(const DecodedKeys& keys) {
  for (int i = 0; i < keys.count && source.queueCount < kKeyQueueLimit; ++i) {
    keyRing[(source.queueHead + source.queueCount++) % kKeyQueueLimit] = keys.keys[i];
  }
}

// Empties the queue.
void ClearQueue() {
  source.queueHead = 0;
  source.queueCount = 0;
}

void DiscardKeys() {
  ClearQueue();
  source.pendingScan = -1;
  source.decoder.Reset();
  source.bytesWaiting = false;
  if (source.isTerminal) tcflush(source.fd, TCIFLUSH);
}

bool KeyReady() { return source.pendingScan >= 0 || source.queueCount > 0; }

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
  pollfd fds[2] = {{source.fd, POLLIN, 0}, {shared.wake.readFd, POLLIN, 0}};
  int n = poll(fds, shared.wake.readFd >= 0 ? 2 : 1, timeoutMs);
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
  if (shared.breakPending) return true;
  if (source.typingText) return false;  // typed keys are the text being read
  if (KeyReady()) return true;
  if (!SourceLive()) return false;
  if (source.isTerminal) {
    pollfd p{source.fd, POLLIN, 0};
    if (!source.bytesWaiting && poll(&p, 1, 0) > 0 && p.revents != 0) source.bytesWaiting = true;
    return shared.breakPending || source.bytesWaiting;
  }
  while (!KeyReady() && !source.ended) {
    pollfd p{source.fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || p.revents == 0) break;
    ReadKeyByte();
  }
  ResolveSilence();
  return shared.breakPending || KeyReady();
}

// The break acted on at a key read or write, or a key read at the end of a
// non-terminal key source: the process ends with 255, and ConsoleFinish,
// finding the break pending, writes the "^C" as for one it finds itself.
[[noreturn]] void ActOnBreak() {
  assert(!session.ending);  // the end takes no keys and writes through no check
  shared.breakPending = 1;  // also when the source ended: the same break
  EndProcess(255);
}

void BreakCheck() {
  if (shared.breakPending && !session.ending) ActOnBreak();
}

// While the size note stands in place of the form, what is typed at the
// terminal cannot be seen: every key but the two that end a name field (Esc,
// Ctrl-C) is dropped until the form is drawn (the break key is a signal and
// works as ever). True when one was.
bool DropUnseenKey() {
  if (!shared.noteShown || !source.isTerminal || source.queueCount == 0) return false;
  const uint16_t event = keyRing[source.queueHead];
  if (event == 27 || event == 3) return false;
  source.queueHead = (source.queueHead + 1) % kKeyQueueLimit;
  --source.queueCount;
  return true;
}

// Waits until a key event is queued. Acts as the break key when the break was
// pressed or the key source has ended.
void WaitForKey() {
  Flush();
  for (;;) {
    if (shared.breakPending && !session.ending) ActOnBreak();
    while (DropUnseenKey()) {  // typed ahead of the note
    }
    if (KeyReady()) return;
    if (source.fd < 0 || source.ended) ActOnBreak();
    PollKeys(SilenceLeftMs());
    ResolveSilence();
    while (DropUnseenKey()) {  // read while the note showed: dropped before a resize draws
    }
    if (shared.resizePending || shared.redrawPending) Flush();
  }
}

// One whole key event, extended keys as kExtendedKey + scan.
uint16_t TakeEvent() {
  WaitForKey();
  assert(source.queueCount > 0);
  uint16_t event = keyRing[source.queueHead];
  source.queueHead = (source.queueHead + 1) % kKeyQueueLimit;
  --source.queueCount;
  BreakCheck();
  return event;
}


// ================================= signals =================================

// The break key ends the process at once, whatever the main flow is doing
// (a sort, a read, a write or open that blocks, a wait): the waiting keys
// discarded, the prepared "^C" and line end drawn (the plain form where the
// terminal shows something else than the last frame), the terminal left,
// the scratch files removed, exit 255. Async-signal-safe. REQUIRES:
// breakAtOnce is up.
[[noreturn]] void EndOnBreak() {
  LowerGuard(shared.breakAtOnce);
  if (shared.rawActive) tcflush(shared.keyTerminalFd, TCIFLUSH);
  if (shared.breakOnScreen && shared.screenActive) {
    if (shared.redrawPending || shared.resizePending) {
      WriteAll(shared.drawFd, kPlainBreak.data(), kPlainBreak.size());
    } else {
      WriteAll(shared.drawFd, shared.breakBytes, static_cast<size_t>(shared.breakLength));
    }
  }
  LeaveTerminal(Leave::kForGood);
  if (!shared.breakOnScreen) WriteAll(STDERR_FILENO, shared.breakBytes,
                                      static_cast<size_t>(shared.breakLength));
  RemoveScratchFiles();
  _exit(255);
}

// While a frame is being sent (breakAtOnce down) the break only waits: the
// flush acts on it as soon as the frame is whole, so no sequence is cut.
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
  LeaveTerminal(Leave::kForGood);
  RemoveScratchFiles();
  _exit(128 + signo);
}

// Every other signal whose default action ends the process: a crash, or one
// sent from outside (SIGUSR1, SIGALRM, a CPU-time limit's SIGXCPU, a real-time
// signal, ...). The process still ends by that signal, so its status shows it.
extern "C" void OnFatalSignal(int signo) {
  LeaveTerminal(Leave::kForGood);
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
  LeaveTerminal(Leave::kForStop);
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

// exit() and a return from main end the process too.
void LeaveAtExit() {
  if (session.finished) return;
  session.finished = true;
  LeaveTerminal(Leave::kForGood);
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

// Sets the raw modes of index (kKeyModes, kTextModes, kFieldModes) when
// another set is on; nothing without raw mode. TCSADRAIN: typed keys stay.
void UseRawModes(int index) {
  assert(index >= 0 && index < kRawModeSets);
  if (!shared.rawActive || shared.rawIndex == index) return;
  shared.rawIndex = index;
  tcsetattr(shared.keyTerminalFd, TCSADRAIN, &shared.rawModes[index]);
}

// The state of a console with no terminal and no keys: the key terminal's
// modes put back (typed input dropped), our own descriptors closed, and every
// struct of state assigned a fresh value. The handlers stay installed: the
// guards are lowered first, so one that comes during the reset reads none of
// what they guard; only the wake-up pipe is kept.
void ResetState() {
  LowerGuard(shared.breakAtOnce);
  if (shared.rawActive) {
    LowerGuard(shared.rawActive);
    tcsetattr(shared.keyTerminalFd, TCSAFLUSH, &shared.savedModes);
  }
  LowerGuard(shared.screenActive);
  if (source.fdOwned) close(source.fd);
  if (session.drawFdOwned) close(shared.drawFd);
  model = FreshScreenModel();
  session = Session{};
  source = KeySource{};
  shared = Shared{.wake = shared.wake};
  frame.reserve(kFrameBytesMost);  // once: no refresh allocates after this
  breakEnd.reserve(kFrameBytesMost);
  if (keyRing == nullptr) keyRing = new uint16_t[kKeyQueueLimit];  // once, kept by every reset
}

}  // namespace

// ================================ contract =================================

void ConsoleStart(KeyOrigin keys) {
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

  if (isatty(1) == 1) {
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

void SetWindow(int left, int top, int right, int bottom) {
  SetModelWindow(model, left, top, right, bottom);
}

void ClearWindow() {
  BlankModelWindow(model);
  Flush();
  BreakCheck();
}

void ClearToLineEnd() {
  BlankModelToLineEnd(model);
  Flush();
  BreakCheck();
}

void PlaceCursor(int column, int row) { PlaceModelCursor(model, column, row); }

int CursorColumn() { return model.column; }
int CursorRow() { return model.row; }
int WindowColumns() { return WindowWidth(model); }

void SetForeground(int color) { SetModelForeground(model, color); }
void SetBackground(int color) { SetModelBackground(model, color); }
void DimForeground() { DimModelForeground(model); }

uint8_t TextAttribute() { return model.attr; }

void ConsoleWrite(std::string_view text, int width) {
  // A write while an I/O code is pending does nothing, as every text write:
  // the check that follows it stops the run with that code.
  if (internal::PendingIoError() != 0) return;
  for (int pad = width - static_cast<int>(text.size()); pad > 0; --pad) PutCode(model, kBlank);
  PutText(model, text);
  Flush();
  BreakCheck();
}

void ConsoleWriteGlyphs(std::string_view text) {
  if (internal::PendingIoError() != 0) return;  // as ConsoleWrite
  PutGlyphs(model, text);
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
  if (shared.breakPending) return true;
  if (source.typingText) return false;
  UseRawModes(kKeyModes);  // Ctrl-C is the break key while the files move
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
  if (!source.typingText) UseRawModes(kFieldModes);  // Ctrl-C is the key 3 here
  if (source.pendingScan >= 0) {
    uint8_t scan = static_cast<uint8_t>(source.pendingScan);
    source.pendingScan = -1;
    BreakCheck();
    return scan;
  }
  uint16_t event = TakeEvent();
  if (event & kExtendedKey) {
    source.pendingScan = event & 0xFF;
    return 0;
  }
  return static_cast<uint8_t>(event);
}

bool KeysTyped() { return source.typed; }

namespace {

// Erases n typed characters from the screen: back, blank, back for each.
void EraseTyped(size_t n) {
  std::string echo;
  for (size_t i = 0; i < n; ++i) echo += "\b \b";
  ConsoleWrite(echo);
}

// The next key that has a character code: in a typed line the cursor and
// function keys do nothing.
uint8_t TakeTypedCode() {
  for (;;) {
    uint16_t event = TakeEvent();
    if (!(event & kExtendedKey)) return static_cast<uint8_t>(event);
  }
}

// One typed line, echoed, with the editing and recall keys; ends at Enter.
void ReadTypedLine(std::string& line) {
  line.clear();
  for (;;) {
    uint8_t c = TakeTypedCode();
    if (c == 3) ActOnBreak();  // Ctrl-C typed before its signal was on, or from a key file
    if (c == 13) {
      ConsoleWriteLineEnd();
      source.previousLine = line;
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
      size_t end = c == 4 ? start + 1 : source.previousLine.size();
      if (end > source.previousLine.size()) end = source.previousLine.size();
      if (end > kTypedLineLimit) end = kTypedLineLimit;
      if (end > start) {
        line.append(source.previousLine, start, end - start);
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
  UseRawModes(kKeyModes);  // Ctrl-C is the break key at the column prompt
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

namespace {

// The screen's text, glyphs in UTF-8, a line feed after each row, into text
// (kDumpBytes); returns the bytes used.
size_t DumpText(const ScreenModel& m, char* text) {
  size_t used = 0;
  for (int r = 1; r <= kScreenRows; ++r) {
    used += RowText(m, r, true, text + used);
    text[used++] = '\n';
  }
  return used;
}

}  // namespace

void StartTone(int hz) {
  (void)hz;  // a terminal has one bell and no pitch
  ++session.toneCount;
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
  if (session.finished) return exitCode;
  LowerGuard(shared.breakAtOnce);  // from here the break only waits, and this end writes it
  if (shared.breakPending && !session.ending) {  // the one place the break is written
    shared.breakPending = 0;
    DiscardKeys();
    PutText(model, "^C\r\n");
    exitCode = 255;
  }
  session.ending = true;
  Flush();
  session.finished = true;
  LeaveTerminal(Leave::kForGood);
  if (shared.drawFd < 0) {
    // No terminal to leave the screen on: its final state goes to standard
    // error as text, glyphs in UTF-8, so no byte reaches it raw either.
    // Built whole in a buffer on the stack, so this end allocates nothing,
    // and sent in one write.
    char text[kDumpBytes];
    WriteAll(STDERR_FILENO, text, DumpText(model, text));
  }
  return exitCode;
}

// ============================ text from the keys ===========================

namespace internal {

bool StandardInputGivesKeys() { return source.fd == STDIN_FILENO && !source.fdOwned; }

bool HandStandardInputToText() {
  assert(StandardInputGivesKeys());
  ClearQueue();  // keys decoded and never asked for: typed ahead, not text
  source.pendingScan = -1;
  if (source.isTerminal) {
    source.typingText = true;
    UseRawModes(kTextModes);  // Ctrl-Z ends the text instead of stopping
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
  UseRawModes(kKeyModes);
}

uint32_t ReadTypedText(unsigned char* out, uint32_t capacity) {
  assert(source.typingText && capacity >= kTypedTextCapacity);
  (void)capacity;
  std::string line;
  for (;;) {
    uint8_t c = TakeTypedCode();
    if (c == 3) ActOnBreak();  // Ctrl-C typed before its signal was on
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

Awaited AwaitDescriptor(int fd, short events, int timeoutMs) {
  if (!source.typingText) UseRawModes(kKeyModes);
  Flush();
  const int64_t deadline = timeoutMs < 0 ? -1 : CoarseMs() + timeoutMs;  // coarse clock, -1 none
  for (;;) {
    if (LookForKey()) return Awaited::kKeyWaits;
    const bool watchKeys = SourceLive() && source.fd != fd;
    int waitMs = watchKeys ? SilenceLeftMs() : -1;
    if (deadline >= 0) {
      const int64_t left = deadline - CoarseMs();
      const int leftMs = left > 0 ? static_cast<int>(left) : 0;
      if (waitMs < 0 || leftMs < waitMs) waitMs = leftMs;
    }
    pollfd fds[3] = {
        {fd, events, 0}, {shared.wake.readFd, POLLIN, 0}, {watchKeys ? source.fd : -1, POLLIN, 0}};
    int n = poll(fds, 3, waitMs);
    if (n < 0 && errno != EINTR) return Awaited::kReady;  // the call on fd reports what is wrong
    if (fds[1].revents) DrainWakePipe();
    if (shared.resizePending || shared.redrawPending) Flush();
    if (fds[2].revents) {
      if (source.isTerminal) {
        source.bytesWaiting = true;
      } else {
        ReadKeyByte();
      }
    }
    ResolveSilence();
    if (LookForKey()) return Awaited::kKeyWaits;
    if (fd >= 0 && fds[0].revents) return Awaited::kReady;
    if (deadline >= 0 && CoarseMs() >= deadline) return Awaited::kTimeUp;
  }
}

bool AwaitInput(int fd) { return AwaitDescriptor(fd, POLLIN, -1) != Awaited::kKeyWaits; }

bool IsScreenTerminal(int fd) {
  if (shared.drawFd < 0 || session.finished || isatty(fd) != 1) return false;
  if (fd == shared.drawFd) return true;
  // The terminal's own device number, which /dev/tty and a pseudo-terminal's
  // other names share; where that is not told, the device node's.
  unsigned int device = 0, drawDevice = 0;
  if (ioctl(fd, TIOCGDEV, &device) == 0 && ioctl(shared.drawFd, TIOCGDEV, &drawDevice) == 0) {
    return device == drawDevice;
  }
  struct stat st, drawSt;
  return fstat(fd, &st) == 0 && fstat(shared.drawFd, &drawSt) == 0 && st.st_rdev == drawSt.st_rdev;
}

void BeginScreenText() { session.screenText = TextPlace{0, 0}; }

void WriteScreenText(const unsigned char* bytes, size_t count) {
  if (PendingIoError() != 0) return;
  if (session.screenText.column == 0) {
    session.screenText = TextPlace{CursorScreenColumn(model), CursorScreenRow(model)};
  }
  PutScreenText(model, session.screenText,
                std::string_view(reinterpret_cast<const char*>(bytes), count));
  Flush();
  BreakCheck();
}

}  // namespace internal

// ================================ test seams ===============================

namespace testing {

void ResetConsoleModel() { ResetState(); }

void ScriptKeys(std::string_view bytes) {
  ClearQueue();
  source.pendingScan = -1;
  KeyDecoder decoder(true);
  for (char ch : bytes) Enqueue(decoder.Feed(static_cast<uint8_t>(ch)));
  Enqueue(decoder.Timeout());
  source.fd = -1;
  source.ended = true;
  source.typed = true;  // a script stands for someone typing at the screen
}

void PressBreakKey() { shared.breakPending = 1; }

void DrawOnDescriptor(int fd, int rows, int columns) {
  assert(fd >= 0);
  LowerGuard(shared.breakAtOnce);   // the break's end is prepared again by the next flush
  LowerGuard(shared.screenActive);  // drawFd changes under its guard
  shared.drawFd = fd;
  session.drawFdOwned = false;
  ResetView(session.view, rows, columns);
  PrepareLeaveSequence();
  RaiseGuard(shared.screenActive, 1);
}

Cell ScreenCell(int column, int row) {
  CellImage cell = CellAt(model, column, row);
  return Cell{cell.ch, cell.attr};
}

std::string ScreenRow(int row) {
  std::string out;
  for (int c = 1; c <= kScreenColumns; ++c) {
    out.push_back(static_cast<char>(CellAt(model, c, row).ch));
  }
  return out;
}

std::string ScreenText() {
  std::string out;
  char text[kRowTextBytes];
  for (int r = 1; r <= kScreenRows; ++r) {
    out.append(text, RowText(model, r, false, text));
    out.push_back('\n');
  }
  return out;
}

int ToneCount() { return session.toneCount; }

}  // namespace testing

}  // namespace platform