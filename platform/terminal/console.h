// Console services: an 80 x 25 screen of character and attribute cells with
// one text window, a cursor and a current attribute, drawn on the terminal;
// keys read from standard input (or the terminal); the bell, a millisecond
// wait and the break key.
//
// Invariant: the screen model is the truth. Every write changes the model first
// and is then shown on the terminal (if there is one) before the call returns,
// in one write(2) (a frame larger than PIPE_BUF in pieces of it). With no
// terminal at all the screen is shown nowhere: the run's messages
// (ConsoleBeginMessage) go to standard error, one line each, when the process
// ends, and a run that wrote none writes nothing there.
//
// Positions are 1-based. Window corners are absolute screen positions; the
// cursor is relative to the window's top-left cell.
//
// This module does not end the process on its own except for the break key
// (Ctrl-\, SIGINT, SIGQUIT, or the end of a non-terminal key source): there it
// writes "^C" and a line end and calls EndProcess(255); and for SIGTERM and
// SIGHUP (exit code 128 + the signal) and every other signal whose default
// action ends the process (which then ends by it), whose handlers restore the
// terminal and remove the scratch files.
// Ctrl-C is the ordinary key 3; Ctrl-Z suspends and the resume redraws.
#ifndef TAVIX_PLATFORM_TERMINAL_CONSOLE_H_
#define TAVIX_PLATFORM_TERMINAL_CONSOLE_H_

#include <cstdint>
#include <string_view>

#include "platform/terminal/screen_size.h"

namespace platform {

// Where the keys come from. kStandardInput: standard input. kTerminal: the
// controlling terminal when standard input is no terminal and /dev/tty can be
// opened (standard input is then left for the file to sort), else standard
// input all the same. kTerminalOnly: a terminal or nothing: standard input
// when it is a terminal, else the controlling terminal, else no key source at
// all; a standard input that is no terminal is never read as keys, so data or
// /dev/null on it cannot end the run (for a run that asks nothing). With no
// key source KeyWaiting is false but for the break key, and a key read acts
// as the break key.
enum class KeyOrigin : uint8_t { kStandardInput, kTerminal, kTerminalOnly };

// Where the screen is drawn. kOnTerminal: on the terminal that ConsoleStart
// finds, if any. kNowhere: on none, as with no terminal at all (the messages
// go to standard error at the end), while the keys still come as keys say.
enum class Drawing : uint8_t { kOnTerminal, kNowhere };

// True when the screen would be drawn on a terminal (standard output is one,
// or the controlling terminal can be opened) and TERM says that terminal
// cannot place the cursor ("dumb"). Reads the environment; leaves nothing
// open. Called before ConsoleStart.
bool TerminalCannotDraw();

// Sets up the console: the model (whole-screen window, cursor (1, 1),
// attribute 7, blank cells), the key source (as keys says; raw mode when it
// is a terminal) and the drawing target (standard output when a terminal, else
// /dev/tty, else none; none at all for Drawing::kNowhere). Standard output that is no terminal is never written,
// so it stays free for data. Installs the signal handlers that restore the
// terminal. Called once by the entry point before anything is drawn.
void ConsoleStart(KeyOrigin keys = KeyOrigin::kStandardInput,
                  Drawing drawing = Drawing::kOnTerminal);

// The writes below change the screen's model only. The terminal gets one
// frame of all they changed when the program waits: for a key, for a
// descriptor, for a time, at a look for a key (KeyWaiting) and at the end;
// RefreshScreen sends it before work that waits for nothing (the sort).
void RefreshScreen();

// Window and cursor.
void SetWindow(int left, int top, int right, int bottom);  // ignored unless valid; cursor to (1, 1)
void ClearWindow();      // blanks in the current attribute over the window; cursor to (1, 1)
void ClearToLineEnd();   // blanks from the cursor to the window's right edge; cursor stays
void PlaceCursor(int column, int row);  // ignored outside the window
int CursorColumn();
int CursorRow();
int WindowColumns();  // the window's width, 1..80: where written text wraps

// Attribute: bits 0-3 foreground, 4-6 background, 7 blink. SetForeground
// takes c, the low byte of color, as (c & 15) | 128 when it is above 15.
void SetForeground(int color);  // attribute = (attribute & 0x70) | c
void SetBackground(int color);  // attribute = (attribute & 0x8F) | ((color & 7) << 4)
void DimForeground();           // attribute &= 0xF7

// Writes at the cursor in the current attribute, blanks in front filling up to
// width; 13 goes to the window's left column, 10 one row down, 8 one column
// left (not past the edge, erasing nothing); other codes are drawn and the
// cursor advances, wrapping and scrolling within the window. Shown before
// returning. A failing terminal write records a pending I/O error; while a
// code is pending, a write does nothing (the I/O check after it stops).
void ConsoleWrite(std::string_view text, int width = 0);
void ConsoleWriteChar(uint8_t c, int width = 0);
void ConsoleWriteNumber(int32_t number, int width = 0);  // decimal; REQUIRES: number >= 0
void ConsoleWriteLineEnd();                               // 13, 10

// Marks what is written next, up to its line end (or the end of the
// process), as one of the run's messages: a note after the sort or the reason
// the run ends. It is drawn as any text; with no terminal the end writes it
// on standard error as a line, "tavix: " first, glyphs in UTF-8, each message
// in the order written and the break's "^C" last.
void ConsoleBeginMessage();

// Writes text at the cursor as glyphs, as a name is shown: nothing in it is
// acted on (a control code is drawn as its code page 437 picture, never a
// cursor move); a UTF-8 character takes its cell (two for a wide one) with the
// combining marks after it, and any other byte a cell as its glyph; the
// cursor moves by cells, and a wide character that would cross the window's
// right edge starts the next row, the cell it leaves blanked (PutGlyphs,
// screen_model.h). Otherwise as ConsoleWrite.
void ConsoleWriteGlyphs(std::string_view text);

// Keys. TakeKey waits and returns the character code; a key without one gives
// 0 and the next call its scan code (KeyWaiting is true in between). The bytes
// of one key may arrive up to about 100 ms apart; ESC alone is the Esc key
// once that long has passed without more.
// KeyWaiting takes nothing: at a terminal the waiting key is left unread, so
// the key that ends a run reaches the shell afterwards. It is cheap enough to
// call once per input line (it looks at the key source at most once per tick
// of a coarse clock). It is true once the break key is pressed; the break is
// acted on by the next key read or write. At the end of a non-terminal key
// source it is false and a key read acts as the break key. While standard
// input is read as the file to sort, its keys are text: KeyWaiting then
// reports only the break key. Writes made since the last frame are sent
// first, as one frame: a loop over a file shows its lines once.
bool KeyWaiting();
uint8_t TakeKey();

// True when the keys are typed by someone who sees the screen: the key source
// is a terminal (or a test's script). False when they come from a pipe or a
// file, or when there is no key source: a field would then be filled by keys
// that no one typed for it.
bool KeysTyped();

// Reads a typed line (echoed at the cursor), returns the number in it and drops
// the rest of the line. A line with no valid number records I/O error 106 and
// gives 0.
int32_t ReadConsoleNumber();

// Tone and time.
void StartTone(int hz);  // a terminal's bell: no pitch, and it stops by itself
void WaitMilliseconds(int ms);

// Called by the process end (EndProcess and the stops) as their last console
// work: the final flush with its break check (which may turn the exit code into
// 255 after writing "^C"), then the terminal restored, colours reset and the
// cursor shown, or the messages written to standard error when there is no
// terminal. Returns the exit code to use.
int ConsoleFinish(int exitCode);

}  // namespace platform

#endif  // TAVIX_PLATFORM_TERMINAL_CONSOLE_H_
