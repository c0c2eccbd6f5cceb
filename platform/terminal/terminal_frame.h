// The frame builder: what the terminal shows (the front image) against the
// screen model (the back image), and the bytes that bring the terminal up to
// date. A pure unit: it appends to a buffer and never writes a descriptor.
//
// Invariant: view.shown holds, for every model cell that the terminal can
// show, exactly the character and attribute on the terminal, or kind kUnknown;
// sgrAttr and the cursor fields are the terminal's state or "unknown". Only
// changed cells are sent, colours only when they change, the cursor moved
// only when the next cell is not where the terminal cursor stands.
//
// A terminal smaller than 80 x 25 shows the bottom rows and the left columns
// that fit; a larger one shows the model at rows 1..25, columns 1..80.
// Sequences used: CUP ESC[r;cH, SGR ESC[0;3x;4y(;5)m (ESC[0m to reset),
// ESC[?25l / ESC[?25h, ESC[2J, CR LF, and UTF-8 text: code page 437 glyphs,
// characters and their combining marks.
// A gap of up to four unchanged cells in the current colours is sent again
// instead of a cursor move.
//
// Each cell holds one character: a PC byte drawn as its code page 437 glyph,
// or a character drawn as itself with the combining marks it holds; a wide
// character takes its cell and the one to its right (kRightHalf), and is
// sent once, from its left cell. So every model column is the terminal column
// of the same number: nothing is packed or shifted.
#ifndef TAVIX_PLATFORM_TERMINAL_TERMINAL_FRAME_H_
#define TAVIX_PLATFORM_TERMINAL_TERMINAL_FRAME_H_

#include <cstdint>
#include <string>

#include "platform/terminal/screen_size.h"

namespace platform {

// What a cell holds. A screen image keeps its wide characters whole: a
// kWide cell is followed by its kRightHalf, and a kRightHalf follows a kWide.
enum class CellKind : uint8_t {
  kByte,       // ch is a PC code 0..255, drawn as its code page 437 glyph
  kNarrow,     // ch is a character of one cell
  kWide,       // ch is a character of two cells, and this its left one
  kRightHalf,  // the right cell of the wide character to its left; ch 0, no marks
  kUnknown,    // in a TerminalView only: what the terminal shows there is not known
};

struct CellImage {
  char32_t ch;                        // the PC code (kByte) or the code point
  uint8_t attr;                       // attribute byte: bits 0-3 foreground, 4-6 background, 7 blink
  CellKind kind = CellKind::kByte;    // what ch is
  char32_t marks[2] = {0, 0};         // combining marks drawn with it, in order; 0 for none
  bool operator==(const CellImage&) const = default;
};

struct ScreenImage {
  CellImage cells[kScreenRows][kScreenColumns];  // [row - 1][column - 1]
};

// Appends the UTF-8 form of what the cell shows: its glyph or character and
// its marks; nothing for a kRightHalf.
void AppendCellGlyph(const CellImage& cell, std::string& out);

struct TerminalView {
  int rows;                                    // terminal rows, >= 1
  int columns;                                 // terminal columns, >= 1
  bool clearPending;                           // the next frame resets colours and clears first
  int sgrAttr;                                 // attribute of the terminal's colours, -1 unknown
  int cursorRow;                               // terminal cursor row, 1-based; 0 unknown
  int cursorColumn;                            // terminal cursor column, 1-based; 0 unknown
  CellImage shown[kScreenRows][kScreenColumns];  // each model cell as shown; kind kUnknown
};

// Forgets what the terminal shows: the next frame clears it and draws every
// cell. rows or columns below 1 (an unknown size) count as 25 and 80.
void ResetView(TerminalView& view, int rows, int columns);

// The model row shown on terminal row 1 (1 unless the terminal is short).
int FirstShownRow(const TerminalView& view);

// Appends the bytes that make the terminal show screen, with the terminal
// cursor at the model cursor (absolute column and row, 1-based; on the left
// cell of a wide character whose right half it is at; moved to the nearest
// shown cell when the terminal cannot show it). A wide character that the
// terminal's last column cannot hold whole is drawn there as a blank. Appends nothing when
// the terminal is up to date. Updates view to what the bytes leave.
// REQUIRES: cursorColumn in 1..80, cursorRow in 1..25; screen keeps its wide characters whole.
void AppendFrame(TerminalView& view, const ScreenImage& screen, int cursorColumn, int cursorRow,
                 std::string& out);

// ESC[0;<fg>;<bg>m, with ;5 for blink: PC colours 0..7 are black, blue,
// green, cyan, red, magenta, brown, light grey (ANSI 0,4,2,6,1,5,3,7);
// foregrounds 8..15 are the bright ANSI colours 90..97.
void AppendSgr(uint8_t attr, std::string& out);

void AppendCursorMove(int row, int column, std::string& out);  // ESC[row;columnH

// What leaves the terminal usable below the drawn screen: colours reset, the
// cursor on the line after the last drawn row, the cursor shown.
void AppendLeaveSequence(const TerminalView& view, std::string& out);

}  // namespace platform

#endif  // TAVIX_PLATFORM_TERMINAL_TERMINAL_FRAME_H_
