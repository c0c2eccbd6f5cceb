// The console's state, declared in this one place for the units that share
// it (console_terminal.cc, console_screen.cc, console_keys.cc, typed_line.cc,
// console_testing.cc, terminal_hooks.cc), and the calls each unit makes to the
// others. Defined in console_state.cc; nothing outside those units includes
// this header. The functions behind the hooks that the terminal gives the
// files and the process end (platform/files/terminal_link.h,
// platform/process/process.h) are declared at the end; ResetState installs
// both tables (InstallHooks, terminal_hooks.cc).
//
// State: every variable of the console is a field of one of four structs:
// the screen (the model and what the terminal shows, from the heap), the
// session (what the main flow alone touches of the terminal), the key source,
// and Shared (all that a signal handler reads or writes). ResetState assigns
// each a fresh value. Only the frame buffers (nothing in them lives past one
// refresh), the storage taken from the heap once (the screen, the key ring),
// the wake-up pipe (made once per process, kept in Shared) and the exit
// hook's flag outlast a reset.
#ifndef TAVIX_PLATFORM_TERMINAL_CONSOLE_STATE_H_
#define TAVIX_PLATFORM_TERMINAL_CONSOLE_STATE_H_

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/terminal_link.h"
#include "platform/process/write_whole.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen_model.h"
#include "platform/terminal/screen_size.h"
#include "platform/terminal/terminal_frame.h"

namespace platform::console_state {

constexpr int kKeyModes = 0;             // Shared::rawModes index: keys read, Ctrl-C is the break
constexpr int kTextModes = 1;            // ... while typed keys are a text: Ctrl-Z does not stop
constexpr int kFieldModes = 2;           // ... while a name field reads keys: Ctrl-C is the key 3
constexpr int kRawModeSets = 3;          // entries of Shared::rawModes
constexpr size_t kKeyQueueLimit = 65536; // events held at most; more typed ahead are dropped

// The most one refresh sends: per row a cursor move, then per cell a move,
// colours, a glyph of at most 4 bytes and two marks of as many; plus the
// clear and the cursor's hiding and showing.
constexpr size_t kFrameBytesMost = kScreenRows * (8 + kScreenColumns * (8 + 12 + 4 + 8)) + 64;

// The break's end where what the terminal shows is not the last frame (the
// size note, or a terminal left by a stop or resized and not yet redrawn):
// the "^C" and its line end where the terminal's cursor stands.
constexpr std::string_view kPlainBreak = "\x1b[0m^C\r\n";

// ============================ shared with handlers ==========================
//
// Everything a signal handler reads or writes. A handler runs on the thread
// it interrupts, between any two steps of the main flow, and calls only
// async-signal-safe functions (write, poll, fcntl, tcsetattr, tcflush,
// sigaction, raise, _exit), keeping errno when it returns. Each field is safe
// by one of three rules, named in its comment:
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
                                           // to standard error (0); B; [guard]
  volatile sig_atomic_t breakDumpsScreen = 0;  // a test's end with no terminal: the text of
                                           // screen->ended to standard error instead; B; [guard]
  volatile sig_atomic_t noteShown = 0;     // the terminal shows the size note, not the form; B; [guard]
  const char* breakBytes = nullptr;        // "^C" and a line end drawn from what is shown; B; [guard]
  volatile sig_atomic_t breakLength = 0;   // bytes at breakBytes, 0..kFrameBytesMost; B; [guard]
};

extern Shared shared;  // what the signal handlers see

// Raises a guard once the fields it guards are written. The handler runs on
// this thread, so only the compiler could move those writes past the guard;
// the signal fence keeps them ahead of it.
inline void RaiseGuard(volatile sig_atomic_t& guard, sig_atomic_t value) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guard = value;
}

// Lowers a guard before the fields it guards change.
inline void LowerGuard(volatile sig_atomic_t& guard) {
  guard = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// ============================== the main flow ===============================

// The screen: the model, the truth of what is shown, and what the drawing
// terminal shows of it. About 100 KiB, so it is taken from the heap by the
// first reset, not carried in the program's image: a tight data limit then
// lets the loader start the program and the usage be answered.
struct Screen {
  ScreenModel model;  // the screen model
  TerminalView view;  // what the drawing terminal shows
  ScreenModel ended;  // the model with the break's "^C" put, as PrepareBreakEnd left it; B
                      // dumps it for a test's end with no terminal; [guard] breakAtOnce
};

extern Screen* screen;  // from the heap once, kept by every reset; nullptr before

// The screen's text as a test's end with no terminal leaves it on standard
// error (Session::dumpsScreen): glyphs in UTF-8, a line feed after each row,
// into text (kDumpBytes); returns the bytes used. A walk over the cells that
// allocates nothing, so the break handler may call it. Async-signal-safe.
constexpr size_t kDumpBytes = kScreenRows * (kRowTextBytes + 1);
size_t DumpText(const ScreenModel& m, char* text);

// The run's messages, as a run with no terminal leaves them on standard error
// in place of its screen: each one line, "tavix: " and the text written from
// ConsoleBeginMessage up to its line end, glyphs in UTF-8. Bounded: text
// beyond kMessageBytes is dropped, the line end of the last one kept.
constexpr size_t kMessageBytes = 2048;  // a few messages of 255 glyphs of up to 3 bytes

struct Session {
  bool drawFdOwned = false;   // shared.drawFd is our /dev/tty, not standard output
  bool ending = false;        // the process is ending: no more break checks
  bool breakEnds = false;     // the end is the break's: its writes to the terminal wait briefly
  bool breakCut = false;      // the break came while the terminal took nothing: a frame or the
                              // leave gave way, and the run ends with 255
  bool finished = false;      // ConsoleFinish ran: the terminal is no longer ours
  int toneCount = 0;          // StartTone calls since start or reset, 0..
  bool screenChanged = false; // the model holds writes that no frame has sent yet
  TextPlace screenText{0, 0}; // where the screen's own text goes next; column 0: at the cursor
  bool messageOpen = false;   // text written is also the open message's, up to its line end
  bool messageHasText = false;  // the open message took text: its "tavix: " is written
  bool dumpsScreen = false;   // a test's end with no terminal: the screen's text, not the messages
  size_t messageLength = 0;   // bytes in messages, 0..kMessageBytes
  char messages[kMessageBytes];  // the messages so far, each "tavix: TEXT\n"; the open one
                                 // without its line end, and without its head before its text
};

extern Session session;  // the terminal as the main flow alone sees it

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

extern KeySource source;  // where keys come from, and what was decoded of them

// The storage of source's queue of decoded key events, a ring: the events
// are at (queueHead + k) % kKeyQueueLimit for k < queueCount. It stands
// outside KeySource so that a fresh KeySource empties the queue without
// touching its storage; taken from the heap by the first reset.
extern uint16_t* keyRing;  // kKeyQueueLimit events once allocated; nullptr before

// The append buffer of one refresh, kFrameBytesMost reserved: not state, as
// nothing in it outlives the refresh. Reserved at start, so no refresh
// allocates (the run-time error report comes through a refresh when memory
// has run out).
extern std::string frame;

// What the break handler writes when it ends the process itself, built by
// PrepareBreakEnd after every flush, kFrameBytesMost reserved at start like
// frame; shared.breakBytes points into it while breakAtOnce is up.
extern std::string breakEnd;

// The state of a console with no terminal and no keys: the key terminal's
// modes put back (typed input dropped), our own descriptors closed, and every
// struct of state assigned a fresh value. The handlers stay installed: the
// guards are lowered first, so one that comes during the reset reads none of
// what they guard; only the wake-up pipe is kept. The hooks for the files and
// the process end are installed first. The first reset takes the screen and
// the key ring from the heap (none to be had: run-time error 203).
void ResetState();

// Installs the terminal's hooks for the files and the process end
// (terminal_hooks.cc); installing them again changes nothing.
void InstallHooks();

// ====================== the terminal (console_terminal.cc) ==================

enum class Leave : uint8_t {
  kForGood,  // the process ends: done once, the guards lowered first
  kForStop,  // a stop: the guards stay up, for the continue to take the terminal back
};

// How long the leave may wait for the terminal.
enum class Waits : uint8_t {
  kAsLongAsItTakes,  // the orderly end: the leave is written whole, the modes set once
                     // it is sent (TCSADRAIN); but once the break comes, as kBriefly
                     // (kWaitUntilBreak)
  kBriefly,          // a handler: the leave waits for room about a second at most and the
                     // modes are set at once (TCSANOW), so a stalled terminal cannot hold
                     // up the end of the process
};

// What every end of the process, and a stop, owes the terminal: the leave
// sequence prepared for its size (nothing is built here), then the key
// terminal's saved modes (at once where the leave gave way); a key not taken
// stays for the shell. Returns how the leave was written (kAll when none was
// owed). Async-signal-safe; the orderly end and the handlers all leave
// through it.
internal::Written LeaveTerminal(Leave how, Waits waits);

// The break has come, pending or being acted on by the end: from then on the
// main flow's writes to the terminal wait briefly.
bool BreakCame();

// Waits for room as long as it takes, until the break comes; from then on as
// AwaitRoomBriefly, sharing the ends' one second, so a terminal that takes
// nothing cannot hold up the break. The main flow's writes to the terminal
// (the frames, the orderly leave) wait through it.
bool AwaitRoomUntilBreak(int fd);
constexpr internal::RoomPolicy kWaitUntilBreak{AwaitRoomUntilBreak, true};

// Reads the drawing terminal's size into a fresh view and prepares the leave
// sequence for it.
void StartView();

// Prepares the leave sequence for the current view where a handler can take
// it without building anything.
void PrepareLeaveSequence();

// Sets the raw modes of index (kKeyModes, kTextModes, kFieldModes) when
// another set is on; nothing without raw mode. TCSADRAIN: typed keys stay.
void UseRawModes(int index);

// Empties the wake-up pipe that the handlers write to.
void DrainWakePipe();

// The break acted on at a key read or write, or a key read at the end of a
// non-terminal key source: the process ends with 255, and ConsoleFinish,
// finding the break pending, writes the "^C" as for one it finds itself.
[[noreturn]] void ActOnBreak();

// ActOnBreak when the break is pending and the process is not ending.
void BreakCheck();

// ==================== drawing and flush (console_screen.cc) =================

// Brings the terminal up to date with the model, then sends extra (the
// bell), all in one write: the one frame of all the writes since the last.
// It is sent when the program waits (for a key, a descriptor, a time, the
// end) and when it asks (RefreshScreen, KeyWaiting), never by a write; on a terminal too small for the form the size
// note stands in its place until the process ends. A failed write records
// the pending I/O error and forgets what the terminal shows, so the next
// refresh draws everything. Once the break has come the frame waits for
// room only briefly (kWaitUntilBreak): one that gave way to it on a terminal
// that took nothing is forgotten as a failed one, and ends the run as the
// break. Then the break's end is prepared again, and a break that came while
// the frame was sent is acted on.
void Flush(std::string_view extra = {});

// =========================== the keys (console_keys.cc) =====================

// Puts key events on the queue (those beyond kKeyQueueLimit are dropped).
void Enqueue(const DecodedKeys& keys);

// Empties the queue.
void ClearQueue();

// Drops every key decoded or typed and not yet taken.
void DiscardKeys();

// One whole key event, extended keys as kExtendedKey + scan: waits for it,
// drawing first. Acts as the break key when the break was pressed or the key
// source has ended.
uint16_t TakeEvent();

}  // namespace platform::console_state

// ================ the terminal's side of the files' hooks ===================
// What stands behind the hooks of platform/files/terminal_link.h, which say
// what each does: the standard input handed over and the waits in
// console_keys.cc, the typed text in typed_line.cc, the screen's own text in
// console_screen.cc.

namespace platform::internal {

bool StandardInputGivesKeys();
bool HandStandardInputToText();
void ReturnStandardInputToKeys();
uint32_t ReadTypedText(unsigned char* out, uint32_t capacity);
Awaited AwaitDescriptor(int fd, short events, int timeoutMs);
bool AwaitInput(int fd);
bool IsScreenTerminal(int fd);
void BeginScreenText();
void WriteScreenText(const unsigned char* bytes, size_t count);

}  // namespace platform::internal

#endif  // TAVIX_PLATFORM_TERMINAL_CONSOLE_STATE_H_
