// What the text files need of the terminal, as hooks the terminal installs
// when it starts: the key source and the input of the file to sort may be one
// stream, a read or a write that waits must still answer the keys, and an
// output that is the screen's own terminal is drawn as the screen's text.
// The files call the terminal only through these hooks, so this library does
// not depend on the terminal's; only the text input and output
// (text_input.cc, text_output.cc) call them.
//
// Standard input is one stream: while it is the key source, the keys are
// taken from it one byte at a time, so a text file that reads it afterwards
// starts exactly after the last key taken. From the first read of such a text
// file on, the console takes no keys from it: a file gives none at all any
// more, and a terminal's typed keys are the text until the file is closed.
#ifndef TAVIX_PLATFORM_FILES_TERMINAL_LINK_H_
#define TAVIX_PLATFORM_FILES_TERMINAL_LINK_H_

#include <cstddef>
#include <cstdint>

namespace platform::internal {

constexpr uint32_t kTypedTextCapacity = 257;  // the longest typed line and its line end

// How a wait on a descriptor ended.
enum class Awaited : uint8_t {
  kReady,     // the descriptor is ready for what was asked, or has a fault to report
  kTimeUp,    // the time given passed first
  kKeyWaits,  // a key or the break key waits: the caller gives way (keyWaiting is true)
};

struct TerminalHooks {
  // KeyWaiting (console.h): a key or the break key waits; takes nothing.
  bool (*keyWaiting)();

  // True when standard input is where the keys come from (a terminal, a pipe,
  // a file), not the controlling terminal or a test's script.
  bool (*standardInputGivesKeys)();

  // Hands standard input from the keys to a text file about to read it; after
  // this keyWaiting reports only the break key. Returns true when the last key
  // taken was an Enter whose line feed may still follow (a CR of a key file):
  // a line feed first in the text then belongs to that key.
  // REQUIRES: standardInputGivesKeys().
  bool (*handStandardInputToText)();

  // Gives a terminal's keys back to the key reader once the text typed there
  // has been read (the file is closed). Nothing when none was handed over.
  void (*returnStandardInputToKeys)();

  // The terminal read as a text file: one line typed there, echoed at the
  // console's cursor (Backspace takes back the last character), into out with
  // the line end 13, 10 after it; returns its length, or 0 once Ctrl-Z or
  // Ctrl-D is typed at the start of a line (the end of the text). The break key
  // ends the run as at any key read.
  // REQUIRES: handStandardInputToText() was called, standard input is a
  // terminal, capacity >= kTypedTextCapacity.
  uint32_t (*readTypedText)(unsigned char* out, uint32_t capacity);

  // Waits until fd is ready for events (POLLIN, POLLOUT; it then has bytes, its
  // end, room or a fault), until timeoutMs have passed (-1: no limit), or until
  // a key or the break key waits, whichever comes first; brings the screen up
  // to date before it waits (a descriptor ready at once needs no wait) and
  // redraws on a resize meanwhile. fd -1 waits for the time and the keys only.
  Awaited (*awaitDescriptor)(int fd, short events, int timeoutMs);

  // Waits until fd has something for a read (bytes, its end, a fault) or a key
  // or the break key waits, and redraws on a resize meanwhile. True: read fd
  // now; false: a key waits, so the caller gives way to it (keyWaiting is true).
  bool (*awaitInput)(int fd);

  // The screen's own text. An output file that is the terminal the screen is
  // drawn on goes into the screen model, as a teletype over the whole screen
  // (PutScreenText, screen_model.h), instead of reaching the terminal raw: the
  // model stays the truth, so every later text lands in its cell.
  //
  // True when fd is a terminal and the very one the screen is drawn on (the
  // same device, under whatever name it was opened: standard output, /dev/tty).
  bool (*isScreenTerminal)(int fd);
  // A new screen text begins: its first byte goes where the cursor is when it
  // is written.
  void (*beginScreenText)();
  // Draws bytes as the screen's own text and shows them before returning; the
  // break key is acted on as after every console write. A failing terminal
  // write records the pending I/O code; while a code is pending, nothing.
  void (*writeScreenText)(const unsigned char* bytes, size_t count);
};

// Installed by the terminal when it starts (and by every reset of its test
// seams); hooks outlives its use.
void SetTerminalHooks(const TerminalHooks* hooks);
// The installed hooks. REQUIRES: SetTerminalHooks was called.
const TerminalHooks& Terminal();

}  // namespace platform::internal

#endif  // TAVIX_PLATFORM_FILES_TERMINAL_LINK_H_
