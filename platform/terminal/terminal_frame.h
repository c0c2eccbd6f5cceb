// The frame builder: what the terminal shows (the front image) against the
// screen model (the back image), and the bytes that bring the terminal up to
// date. A pure unit: it appends to a buffer and never writes a descriptor.
//
// Invariant: view.shown holds, for every model cell that the terminal can
// show, exactly the character and attribute on the terminal, or kUnknownCell;
// sgrAttr and the cursor fields are the terminal's state or "unknown". Only
// changed cells are sent, colours only when they change, the cursor moved
// only when the next cell is not where the terminal cursor stands.
//
// A terminal smaller than 80 x 25 shows the bottom rows and the left columns
// that fit; a larger one shows the model at rows 1..25, columns 1..80.
// Sequences used: CUP ESC[r;cH, SGR ESC[0;3x;4y(;5)m (ESC[0m to reset),
// ESC[?25l / ESC[?25h, ESC[2J, CR LF, and UTF-8 glyphs of code page 437.
// A gap of up to four unchanged cells in the current colours is sent again
// instead of a cursor move.
//
// A run of cells whose bytes spell one UTF-8 character (Utf8CharacterAt) is
// drawn as that character, in the first cell's colours; every other cell is
// its code page 437 glyph. Such a row still takes 80 terminal columns: what a
// character takes less than its bytes is given back as blanks at the row's
// end, in the colours of its last cell. A row that holds such a character, or
// did when it was last drawn, is drawn whole whenever any of its cells changed.
#ifndef TAVIX_PLATFORM_TERMINAL_TERMINAL_FRAME_H_
#define TAVIX_PLATFORM_TERMINAL_TERMINAL_FRAME_H_

#include <cstdint>
#include <string>

#include "platform/terminal/screen_size.h"

namespace platform {

struct CellImage {
  uint8_t ch;    // PC character code
  uint8_t attr;  // attribute byte: bits 0-3 foreground, 4-6 background, 7 blink
};

struct ScreenImage {
  CellImage cells[kScreenRows][kScreenColumns];  // [row - 1][column - 1]
};

// How one model row is laid out on the terminal. Index c is model column c + 1.
struct RowLayout {
  char32_t glyph[kScreenColumns];   // what the unit that starts at c draws
  uint8_t span[kScreenColumns];     // cells of the unit that starts at c, 1..4; 0 inside one
  uint8_t width[kScreenColumns];    // terminal columns of the unit that starts at c, 1 or 2
  uint8_t column[kScreenColumns];   // terminal column, from 1, of the unit holding cell c
  int usedColumns;                  // columns the units take, 20..80; the rest is given back
  bool composed;                    // some unit spans more than one cell
};

// Lays out a row of cells. REQUIRES: cells holds kScreenColumns cells.
void LayOutRow(const CellImage* cells, RowLayout& layout);

struct TerminalView {
  int rows;                                    // terminal rows, >= 1
  int columns;                                 // terminal columns, >= 1
  bool clearPending;                           // the next frame resets colours and clears first
  int sgrAttr;                                 // attribute of the terminal's colours, -1 unknown
  int cursorRow;                               // terminal cursor row, 1-based; 0 unknown
  int cursorColumn;                            // terminal cursor column, 1-based; 0 unknown
  uint32_t shown[kScreenRows][kScreenColumns];  // ShownCode of each model cell, kUnknownShown
  bool composed[kScreenRows];                   // the row was last drawn with UTF-8 characters
};

constexpr uint32_t kUnknownShown = 0xFFFFFFFF;  // the terminal's content there is not known
inline uint32_t ShownCode(CellImage cell) { return cell.ch | (uint32_t{cell.attr} << 8); }

// Forgets what the terminal shows: the next frame clears it and draws every
// cell. rows or columns below 1 (an unknown size) count as 25 and 80.
void ResetView(TerminalView& view, int rows, int columns);

// The model row shown on terminal row 1 (1 unless the terminal is short).
int FirstShownRow(const TerminalView& view);

// Appends the bytes that make the terminal show screen, with the terminal
// cursor at the model cursor (absolute column and row, 1-based; moved to the
// nearest shown cell when the terminal cannot show it). Appends nothing when
// the terminal is up to date. Updates view to what the bytes leave.
// REQUIRES: cursorColumn in 1..80, cursorRow in 1..25.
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
