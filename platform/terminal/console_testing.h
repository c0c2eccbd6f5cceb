// Test seams of the console: the screen model read back, a scripted key source
// and a count of tones. Only tests include this header.
#ifndef TAVIX_PLATFORM_TERMINAL_CONSOLE_TESTING_H_
#define TAVIX_PLATFORM_TERMINAL_CONSOLE_TESTING_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::testing {

struct Cell {
  char32_t ch;   // PC character code, or the code point of a character (0 for a right half)
  uint8_t attr;  // attribute byte
};

// Puts the console in its start state with no terminal: blank cells in
// attribute 7, whole-screen window, cursor (1, 1), no keys, tone count 0.
// Its end writes the final screen on standard error (25 rows of text, as the
// tests read a child's screen) in place of the run's messages.
void ResetConsoleModel();

// From now on the end with no terminal writes the run's messages, as the
// program's own end does, in place of the screen.
void EndWithMessages();

// Replaces the key source by these bytes, decoded by the rules of a
// non-terminal key source (CR, LF and CR LF are one Enter). When they run out,
// KeyWaiting is false and a key read acts as the break key. The script
// counts as typed keys (KeysTyped).
void ScriptKeys(std::string_view bytes);

// The break key pressed (as Ctrl-\ or SIGINT would): acted on at the next
// key read, console write or ConsoleFinish.
void PressBreakKey();

// Draws from now on on fd (a pipe, say) as on a terminal of rows x columns
// that was just cleared; ConsoleFinish then writes the leave sequence there
// instead of the screen dump. The descriptor stays the caller's.
void DrawOnDescriptor(int fd, int rows, int columns);

Cell ScreenCell(int column, int row);    // absolute screen position
// A row's cells as codes: a byte as itself, a character and its marks in
// UTF-8, a right half nothing (an ASCII row is its 80 bytes).
std::string ScreenRow(int row);
std::string ScreenText();                // 25 rows of codes, trailing blanks cut, '\n' after each
int ToneCount();                         // StartTone calls since the reset
uint8_t TextAttribute();                 // the attribute the next write takes

}  // namespace platform::testing

#endif  // TAVIX_PLATFORM_TERMINAL_CONSOLE_TESTING_H_
