// Checked console calls: each console operation that can record an I/O code
// (a write, a clear, a key read, a typed number), followed by the I/O check
// at the caller's place. The only way app/ and console/ reach those
// operations, so no call can forget its check and every failing call reports
// where it was made, not where a helper sits.
//
// Invariant: each function returns only when no I/O code is pending; with one
// pending it ends the run with the run-time error stop, reporting `where`.
// Nothing here keeps state, sets a window or a colour.
#ifndef TAVIX_CONSOLE_CHECKED_CONSOLE_H_
#define TAVIX_CONSOLE_CHECKED_CONSOLE_H_

#include <cstdint>
#include <source_location>
#include <string_view>

namespace console {

using Place = std::source_location;  // the caller's file and line, for the stop's report

// Writes at the cursor in the current attribute, as platform::ConsoleWrite.
void Write(std::string_view text, Place where = Place::current());
// Writes text as glyphs, as platform::ConsoleWriteGlyphs: how a name is shown.
void WriteGlyphs(std::string_view text, Place where = Place::current());
void WriteNumber(int32_t number, Place where = Place::current());  // decimal; REQUIRES: number >= 0
void WriteChar(uint8_t code, Place where = Place::current());      // 13, 10 and 8 act as in Write
void WriteLineEnd(Place where = Place::current());                 // 13, 10
// count blanks; a count of 0 or less writes and checks nothing.
void WriteBlanks(int count, Place where = Place::current());

// As platform::ClearWindow and platform::ClearToLineEnd.
void ClearWindow(Place where = Place::current());
void ClearToLineEnd(Place where = Place::current());
// As platform::RefreshScreen: the frame of the writes so far, sent now; a
// terminal that takes it not is the stop with the write's code.
void RefreshScreen(Place where = Place::current());

// As platform::TakeKey and platform::ReadConsoleNumber; a line with no number
// is the run-time error stop 106.
uint8_t TakeKey(Place where = Place::current());
int32_t ReadNumber(Place where = Place::current());

}  // namespace console

#endif  // TAVIX_CONSOLE_CHECKED_CONSOLE_H_
