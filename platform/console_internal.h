// The console's side of reading text files: the key source and the input of
// the file to sort may be one stream, and a read that waits must still answer
// the keys. Implemented by the console; only the platform's text input
// (text_input.cc) calls it.
//
// Standard input is one stream: while it is the key source, the keys are
// taken from it one byte at a time, so a text file that reads it afterwards
// starts exactly after the last key taken. From the first read of such a text
// file on, the console takes no keys from it: a file gives none at all any
// more, and a terminal's typed keys are the text until the file is closed.
#ifndef TAVIX_PLATFORM_CONSOLE_INTERNAL_H_
#define TAVIX_PLATFORM_CONSOLE_INTERNAL_H_

#include <cstdint>

namespace platform::internal {

// True when standard input is where the keys come from (a terminal, a pipe,
// a file), not the controlling terminal or a test's script.
bool StandardInputGivesKeys();

// Hands standard input from the keys to a text file about to read it; after
// this KeyWaiting reports only the break key. Returns true when the last key
// taken was an Enter whose line feed may still follow (a CR of a key file):
// a line feed first in the text then belongs to that key.
// REQUIRES: StandardInputGivesKeys().
bool HandStandardInputToText();

// Gives a terminal's keys back to the key reader once the text typed there
// has been read (the file is closed). Nothing when none was handed over.
void ReturnStandardInputToKeys();

// The terminal read as a text file: one line typed there, echoed at the
// console's cursor (Backspace takes back the last character), into out with
// the line end 13, 10 after it; returns its length, or 0 once Ctrl-Z or
// Ctrl-D is typed at the start of a line (the end of the text). The break key
// ends the run as at any key read.
// REQUIRES: HandStandardInputToText() was called, standard input is a
// terminal, capacity >= kTypedTextCapacity.
constexpr uint32_t kTypedTextCapacity = 257;  // the longest typed line and its line end
uint32_t ReadTypedText(unsigned char* out, uint32_t capacity);

// Waits until fd has something for a read (bytes, its end, a fault) or a key
// or the break key waits, and redraws on a resize meanwhile. True: read fd
// now; false: a key waits, so the caller gives way to it (KeyWaiting is true).
bool AwaitInput(int fd);

}  // namespace platform::internal

#endif  // TAVIX_PLATFORM_CONSOLE_INTERNAL_H_
