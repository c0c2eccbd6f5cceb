// The console's drawing: the writes into the screen model, the flush that
// brings the terminal up to date in one write, the size note on a terminal
// too small for the form, the break's prepared end, the tone and the wait,
// the screen's own text, and the end of the run (ConsoleFinish).
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/process/env.h"
#include "platform/process/io_error.h"
#include "platform/process/write_whole.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_state.h"
#include "platform/text/cp437.h"
#include "platform/text/decimal.h"

namespace platform {

namespace console_state {

namespace {

constexpr uint8_t kBlank = 32;

// The note shown in place of the form on a terminal too small for it, and
// the size that is enough: 80 x 24 shows the form without its top row.
constexpr std::string_view kSizeNote = "Tavix needs a terminal of 80 columns and 24 rows";
constexpr int kLeastRows = 24;       // terminal rows the form needs, at least
constexpr int kLeastColumns = 80;    // terminal columns the form needs, at least

// The break's message line, with no terminal: what the screen shows of it.
constexpr std::string_view kMessageHead = "tavix: ";
constexpr std::string_view kBreakMessage = "tavix: ^C\n";

// Appends bytes to the messages while they fit, one byte kept for the line
// end of the open one.
void AppendMessageBytes(const char* bytes, size_t count) {
  if (session.messageLength + count + 1 > kMessageBytes) return;
  std::memcpy(session.messages + session.messageLength, bytes, count);
  session.messageLength += count;
}

// Ends the open message with its line end; none open, or one that took no
// text: nothing (a write that a pending code stopped leaves no empty line).
void CloseMessage() {
  const bool hasText = session.messageHasText;
  session.messageOpen = session.messageHasText = false;
  if (hasText && session.messageLength < kMessageBytes) {
    session.messages[session.messageLength++] = '\n';
  }
}

// Appends the glyph u in UTF-8 to the open message, after its head when it
// is the message's first.
void AppendMessageGlyph(char32_t u) {
  if (!session.messageHasText) {
    AppendMessageBytes(kMessageHead.data(), kMessageHead.size());
    session.messageHasText = true;
  }
  char utf8[4];
  AppendMessageBytes(utf8, EncodeUtf8(u, utf8));
}

// The open message takes text as the screen shows it: written as glyphs,
// each unit (GlyphUnitAt) as its cell shows it, a UTF-8 character with its
// marks and any other byte as its PC glyph; written as codes (glyphs false),
// each byte as its PC glyph, but 13 and 10, which end the message, and 8,
// which is no text.
void AddToMessage(std::string_view text, bool glyphs) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int count = static_cast<int>(text.size());
  for (int at = 0; at < count && session.messageOpen;) {
    const uint8_t c = bytes[at];
    if (!glyphs) {
      if (c == 13 || c == 10) {
        CloseMessage();
        break;
      }
      if (c != 8) AppendMessageGlyph(Cp437Glyph(c));
      ++at;
      continue;
    }
    const GlyphUnit unit = GlyphUnitAt(bytes + at, count - at);
    const char32_t shown = unit.isByte ? Cp437Glyph(static_cast<uint8_t>(unit.ch)) : unit.ch;
    AppendMessageGlyph(shown);
    for (char32_t mark : unit.marks) {
      if (mark != 0) AppendMessageGlyph(mark);
    }
    at += unit.length;
  }
}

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
  ResetView(screen->view, screen->view.rows, screen->view.columns);
  shared.noteShown = 1;
}

// Prepares what the break handler writes when it ends the process itself:
// "^C" and a line end put at the model's cursor, as ConsoleFinish puts them,
// drawn from what the terminal shows (the plain form after the size note);
// with no terminal, the messages so far and "^C" as the last one (a test's
// end: the screen's text with the "^C"). Then raises breakAtOnce. Nothing
// while the process ends. REQUIRES: breakAtOnce is down.
void PrepareBreakEnd() {
  assert(!shared.breakAtOnce);
  if (session.ending || session.finished) return;
  // Not yet reserved: the start itself ran out of memory, and its report
  // comes through here; the break then waits for the key reads and writes.
  if (breakEnd.capacity() < kFrameBytesMost) return;
  breakEnd.clear();
  if (shared.drawFd >= 0 && shared.noteShown) {
    breakEnd += kPlainBreak;
  } else if (shared.drawFd >= 0 || session.dumpsScreen) {
    ScreenModel& ended = screen->ended;
    ended = screen->model;
    PutText(ended, "^C\r\n");
    if (shared.drawFd >= 0) {
      TerminalView view = screen->view;
      AppendFrame(view, ended.screen, CursorScreenColumn(ended), CursorScreenRow(ended), breakEnd);
    }
    // A test's end with no terminal: the handler dumps `ended` itself, so a
    // flush costs a copy of the model, not a layout of every row of it.
  } else {
    breakEnd.append(session.messages, session.messageLength);
    if (session.messageHasText) breakEnd += '\n';
    breakEnd += kBreakMessage;
  }
  assert(breakEnd.size() <= kFrameBytesMost);  // within what was reserved: nothing allocated
  shared.breakOnScreen = shared.drawFd >= 0 ? 1 : 0;
  shared.breakDumpsScreen = shared.drawFd < 0 && session.dumpsScreen ? 1 : 0;
  shared.breakBytes = breakEnd.data();
  shared.breakLength = static_cast<sig_atomic_t>(breakEnd.size());
  RaiseGuard(shared.breakAtOnce, 1);
}

// The text written while the start found no memory for the screen (the
// run-time error report, which stops the run): it goes to standard error as
// it comes, the carriage returns left out, as the screen's dump would show it.
void WriteWithoutScreen(std::string_view text) {
  while (!text.empty()) {
    const size_t run = std::min(text.find('\r'), text.size());
    internal::WriteAll(STDERR_FILENO, text.data(), run, internal::kWaitForRoom);
    text.remove_prefix(run < text.size() ? run + 1 : run);
  }
}

}  // namespace

size_t DumpText(const ScreenModel& m, char* text) {
  size_t used = 0;
  for (int r = 1; r <= kScreenRows; ++r) {
    used += RowText(m, r, true, text + used);
    text[used++] = '\n';
  }
  return used;
}

void Flush(std::string_view extra) {
  LowerGuard(shared.breakAtOnce);  // the handler waits for this frame to be sent whole
  session.screenChanged = false;
  if (shared.drawFd >= 0 && !session.finished) {
    if (shared.resizePending) {
      shared.resizePending = 0;
      StartView();
      shared.noteShown = 0;  // a note is written again for the new size
    }
    if (shared.redrawPending) {
      shared.redrawPending = 0;
      ResetView(screen->view, screen->view.rows, screen->view.columns);
      shared.noteShown = 0;
    }
    frame.clear();
    if (!session.ending && TooSmall(screen->view)) {
      AppendSizeNote(frame);
    } else {
      shared.noteShown = 0;
      const ScreenModel& model = screen->model;
      AppendFrame(screen->view, model.screen, CursorScreenColumn(model), CursorScreenRow(model),
                  frame);
    }
    frame += extra;
    assert(frame.size() <= kFrameBytesMost);
    size_t done;
    const internal::Written sent =
        frame.empty() ? internal::Written::kAll
                      : internal::WriteWhole(shared.drawFd, frame.data(), frame.size(), done,
                                             kWaitUntilBreak);
    if (sent == internal::Written::kGaveWay) {
      session.breakCut = true;  // the break ends the run below, or the end that runs now
    } else if (sent != internal::Written::kAll) {
      if (sent == internal::Written::kTookNothing) errno = EIO;
      internal::SetIoErrorFromErrno(errno, internal::IoOp::kWrite, nullptr);
    }
    if (sent != internal::Written::kAll) {
      ResetView(screen->view, screen->view.rows, screen->view.columns);
      shared.noteShown = 0;
    }
  }
  PrepareBreakEnd();
  if (shared.breakPending && !session.ending) ActOnBreak();
}

}  // namespace console_state

using namespace console_state;

// ================================ the writes ===============================

// A write changed the model: a terminal gets it with the next frame. With no
// terminal there is no frame to wait for, and the break's end, which holds
// the messages so far, is prepared again at once.
void ModelChanged() {
  if (shared.drawFd >= 0) {
    session.screenChanged = true;
  } else {
    Flush();
  }
}

void SetWindow(int left, int top, int right, int bottom) {
  SetModelWindow(screen->model, left, top, right, bottom);
}

void ClearWindow() {
  BlankModelWindow(screen->model);
  Flush();  // the start's clear: the first frame (or the size note) at once
  BreakCheck();
}

void ClearToLineEnd() {
  BlankModelToLineEnd(screen->model);
  ModelChanged();
  BreakCheck();
}

void RefreshScreen() { Flush(); }

void PlaceCursor(int column, int row) { PlaceModelCursor(screen->model, column, row); }

int CursorColumn() { return screen->model.column; }
int CursorRow() { return screen->model.row; }
int WindowColumns() { return WindowWidth(screen->model); }

void SetForeground(int color) { SetModelForeground(screen->model, color); }
void SetBackground(int color) { SetModelBackground(screen->model, color); }
void DimForeground() { DimModelForeground(screen->model); }

void ConsoleWrite(std::string_view text, int width) {
  // A write while an I/O code is pending does nothing, as every text write:
  // the check that follows it stops the run with that code.
  if (internal::PendingIoError() != 0) return;
  if (screen == nullptr) return WriteWithoutScreen(text);
  AddToMessage(text, /*glyphs=*/false);
  for (int pad = width - static_cast<int>(text.size()); pad > 0; --pad) {
    PutCode(screen->model, kBlank);
  }
  PutText(screen->model, text);
  ModelChanged();
  BreakCheck();
}

void ConsoleWriteGlyphs(std::string_view text) {
  if (internal::PendingIoError() != 0) return;  // as ConsoleWrite
  AddToMessage(text, /*glyphs=*/true);
  PutGlyphs(screen->model, text);
  ModelChanged();
  BreakCheck();
}

void ConsoleWriteChar(uint8_t c, int width) {
  char ch = static_cast<char>(c);
  ConsoleWrite(std::string_view(&ch, 1), width);
}

void ConsoleWriteNumber(int32_t number, int width) {
  assert(number >= 0);
  char digits[kDecimalDigitsMost];
  const int count = FormatDecimal(static_cast<uint32_t>(number), digits);
  ConsoleWrite(std::string_view(digits, static_cast<size_t>(count)), width);
}

void ConsoleWriteLineEnd() { ConsoleWrite("\r\n"); }

void ConsoleBeginMessage() {
  CloseMessage();
  session.messageOpen = true;
}

// ============================== tone and time ==============================

void StartTone(int hz) {
  (void)hz;  // a terminal has one bell and no pitch
  ++session.toneCount;
  Flush("\a");
}

void WaitMilliseconds(int ms) {
  Flush();
  if (ms <= 0) return;
  timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (CurrentEnv().nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// ============================== the run's end ==============================

int ConsoleFinish(int exitCode) {
  if (session.finished) return exitCode;
  LowerGuard(shared.breakAtOnce);  // from here the break only waits, and this end writes it
  if (shared.breakPending && !session.ending) {  // the one place the break is written
    shared.breakPending = 0;
    session.breakEnds = true;
    DiscardKeys();
    if (screen != nullptr) PutText(screen->model, "^C\r\n");
    CloseMessage();
    AppendMessageBytes(kBreakMessage.data(), kBreakMessage.size());
    exitCode = 255;
  }
  session.ending = true;
  Flush();
  session.finished = true;
  const Waits waits = BreakCame() ? Waits::kBriefly : Waits::kAsLongAsItTakes;
  if (LeaveTerminal(Leave::kForGood, waits) == internal::Written::kGaveWay && BreakCame()) {
    session.breakCut = true;
  }
  // A break that came during this end is not written, but one that a
  // terminal taking nothing made the end give way to ends it as the break.
  if (session.breakCut) exitCode = 255;
  if (shared.drawFd < 0 && screen != nullptr && session.dumpsScreen) {
    // A test's end: the final screen as text, built whole on the stack and
    // sent in one write.
    char text[kDumpBytes];
    internal::WriteAll(STDERR_FILENO, text, DumpText(screen->model, text),
                       internal::kWaitForRoom);
  } else if (shared.drawFd < 0 && screen != nullptr) {
    // No terminal to leave the screen on: its messages go to standard error,
    // one line each, so a run that sorted completely writes nothing there.
    CloseMessage();
    internal::WriteAll(STDERR_FILENO, session.messages, session.messageLength,
                       internal::kWaitForRoom);
  }
  return exitCode;
}

// ============================ the screen's text ============================

namespace internal {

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
  ScreenModel& model = screen->model;
  if (session.screenText.column == 0) {
    session.screenText = TextPlace{CursorScreenColumn(model), CursorScreenRow(model)};
  }
  PutScreenText(model, session.screenText,
                std::string_view(reinterpret_cast<const char*>(bytes), count));
  Flush();
  BreakCheck();
}

}  // namespace internal

}  // namespace platform
