// Checked console calls: the platform's console operation, then the I/O check
// with the caller's place.
#include "console/checked_console.h"

#include "platform/process/io_error.h"
#include "platform/terminal/console.h"

namespace console {

// The header's default argument is evaluated at the call, so where already names the caller's
// line; it must be handed on to CheckIo for the stop to report that line.
void RefreshScreen(Place where) {
  platform::RefreshScreen();
  platform::CheckIo(where);
}

void Write(std::string_view text, Place where) {
  platform::ConsoleWrite(text);
  platform::CheckIo(where);
}

void WriteGlyphs(std::string_view text, Place where) {
  platform::ConsoleWriteGlyphs(text);
  platform::CheckIo(where);
}

void WriteNumber(int32_t number, Place where) {
  platform::ConsoleWriteNumber(number);
  platform::CheckIo(where);
}

void WriteChar(uint8_t code, Place where) {
  platform::ConsoleWriteChar(code);
  platform::CheckIo(where);
}

void WriteLineEnd(Place where) {
  platform::ConsoleWriteLineEnd();
  platform::CheckIo(where);
}

void WriteBlanks(int count, Place where) {
  // Callers may pass a plain difference: a field 66 wide holding 10 bytes asks for 56 blanks, a
  // full one for 0, which ends here without a console call.
  if (count <= 0) return;
  platform::ConsoleWrite(std::string_view(), count);  // blanks fill up to the width
  platform::CheckIo(where);
}

void ClearWindow(Place where) {
  platform::ClearWindow();
  platform::CheckIo(where);
}

void ClearToLineEnd(Place where) {
  platform::ClearToLineEnd();
  platform::CheckIo(where);
}

uint8_t TakeKey(Place where) {
  // Held until the check has passed, so a failed read's value never reaches ReadKeyCode, which
  // calls this twice for an extended key.
  const uint8_t code = platform::TakeKey();
  platform::CheckIo(where);
  return code;
}

int32_t ReadNumber(Place where) {
  const int32_t number = platform::ReadConsoleNumber();
  platform::CheckIo(where);
  return number;
}

}  // namespace console
