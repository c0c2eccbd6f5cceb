// The screen model: 80 x 25 cells of character and attribute, one text window,
// a cursor in it and the current attribute, with the rules that write text
// into it. A pure unit: it changes the model it is given and nothing else; the
// console owns the one model that is shown, and draws it with AppendFrame.
//
// Invariant: 1 <= left <= right <= 80, 1 <= top <= bottom <= 25, and the
// cursor is inside the window (column 1..WindowWidth, row 1..WindowHeight).
// A cell holds one character, and a wide character is whole: its left cell
// (kWide) with its right half after it (terminal_frame.h). Every function
// keeps both; a request that would break the first changes nothing, and a
// write or blank over either half of a wide character blanks the other half
// (in that cell's attribute), whether inside the window or not.
// Once the screen's own text is written, nothing comes over it: the cursor is
// placed no higher than textFloor (the whole screen scrolled up when the
// window has no row left below the text), and a scroll of the window scrolls
// the whole screen, so the text's rows stay whole.
#ifndef TAVIX_PLATFORM_TERMINAL_SCREEN_MODEL_H_
#define TAVIX_PLATFORM_TERMINAL_SCREEN_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/terminal/screen_size.h"
#include "platform/terminal/terminal_frame.h"

namespace platform {

struct ScreenModel {
  ScreenImage screen;  // the 80 x 25 cells, the truth of what is shown
  int left;            // window's left column, absolute, 1..right
  int top;             // window's top row, absolute, 1..bottom
  int right;           // window's right column, absolute, left..80
  int bottom;          // window's bottom row, absolute, top..25
  int column;          // cursor column in the window, 1..right - left + 1
  int row;             // cursor row in the window, 1..bottom - top + 1
  uint8_t attr;        // current attribute: bits 0-3 foreground, 4-6 background, 7 blink
  int textFloor;       // 0 until the screen's own text is written (PutScreenText); then the
                       // first absolute row, 1..26, below that text and all written after it
};

// Blank cells in attribute 7, the whole screen as the window, cursor (1, 1),
// attribute 7.
ScreenModel FreshScreenModel();

inline int WindowWidth(const ScreenModel& m) { return m.right - m.left + 1; }
inline int WindowHeight(const ScreenModel& m) { return m.bottom - m.top + 1; }
inline int CursorScreenColumn(const ScreenModel& m) { return m.left + m.column - 1; }  // absolute
inline int CursorScreenRow(const ScreenModel& m) { return m.top + m.row - 1; }        // absolute

// The cell at an absolute position. REQUIRES: column 1..80, row 1..25.
const CellImage& CellAt(const ScreenModel& m, int column, int row);

// The window's corners, absolute, and the cursor to (1, 1) (or below the
// screen's text); false, with nothing changed, unless 1 <= left <= right <= 80
// and 1 <= top <= bottom <= 25.
bool SetModelWindow(ScreenModel& m, int left, int top, int right, int bottom);

// The cursor, relative to the window, and no higher than textFloor (on the
// same column); false, with nothing changed, outside the window.
bool PlaceModelCursor(ScreenModel& m, int column, int row);

void BlankModelWindow(ScreenModel& m);     // blanks in the current attribute; cursor to (1, 1)
void BlankModelToLineEnd(ScreenModel& m);  // from the cursor to the window's right edge

// The attribute rules. SetModelForeground takes c, the low byte of color, as
// (c & 15) | 128 when it is above 15.
void SetModelForeground(ScreenModel& m, int color);  // attr = (attr & 0x70) | c
void SetModelBackground(ScreenModel& m, int color);  // attr = (attr & 0x8F) | ((color & 7) << 4)
void DimModelForeground(ScreenModel& m);             // attr &= 0xF7

// Writes codes at the cursor in the current attribute: 13 goes to the
// window's left column, 10 one row down, 8 one column left (not past the edge,
// erasing nothing); every other code is stored as a byte in a cell (drawn as
// its code page 437 glyph) and the cursor advances, wrapping to the next row
// and scrolling the window up at its bottom.
void PutCode(ScreenModel& m, uint8_t c);
void PutText(ScreenModel& m, std::string_view text);
// Writes text as glyphs (ConsoleWriteGlyphs), none acted on: each unit of it
// (GlyphUnitAt, cp437.h) in its cell, a UTF-8 character with the combining
// marks that join it, a wide one in two cells, any other byte as a byte; the
// cursor moves by cells. A wide character that would cross the window's
// right edge starts the next row (GlyphWrapSkip), the cell it skips blanked in
// the current attribute; in a window one column wide it is a blank.
void PutGlyphs(ScreenModel& m, std::string_view text);

// Where the screen's own text writes next: an absolute place, 1..80, 1..25.
struct TextPlace {
  int column;  // 1..80
  int row;     // 1..25
};

// The screen's own text (an output file that is the screen's terminal),
// written at `at` as a teletype over the whole screen, whatever the window:
// 10 goes to column 1 of the next row and 13 to column 1; the bytes between
// are written as PutGlyphs writes them (a control code shown as its glyph,
// never a move; a wide character kept whole at the right edge), wrapping
// after column 80 and scrolling the whole screen up below row 25 (the new row
// blank in the current attribute). `at` is left where the next byte goes; the
// window stays as it was, and so does the cursor unless the text reached its
// row: it then goes to the window's row below the text, on its column (the
// whole screen scrolled up first when that row is below the window; `at`
// moves up with it). REQUIRES: at inside the screen.
void PutScreenText(ScreenModel& m, TextPlace& at, std::string_view bytes);

// A row's text, trailing blanks cut, cell by cell: a byte as itself (utf8
// false) or as its glyph in UTF-8 (utf8 true, as the terminal shows it); a
// character in UTF-8 either way; the marks of a cell after it; a right half
// nothing. Fills out and returns the bytes stored. Allocates nothing.
// REQUIRES: row 1..25, out holds kRowTextBytes.
constexpr size_t kRowTextBytes = kScreenColumns * 12;  // a cell: 4 bytes, and 4 for each mark
size_t RowText(const ScreenModel& m, int row, bool utf8, char* out);

}  // namespace platform

#endif  // TAVIX_PLATFORM_TERMINAL_SCREEN_MODEL_H_
