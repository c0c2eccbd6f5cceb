// The size of the screen that Tavix draws, 80 columns of 25 rows, and the
// rule by which a written character wraps at a window's edge. The one place
// that says them, for the console, the name field and the pure units that lay
// the screen out (screen_model.h, terminal_frame.h) alike.
#ifndef TAVIX_PLATFORM_TERMINAL_SCREEN_SIZE_H_
#define TAVIX_PLATFORM_TERMINAL_SCREEN_SIZE_H_

namespace platform {

constexpr int kScreenColumns = 80;  // columns of the screen, numbered 1..80
constexpr int kScreenRows = 25;     // rows of the screen, numbered 1..25

// The glyph writes' wrap rule: the cells skipped before a character of
// `cells` cells (1, or 2 for a wide one) that would start at window column
// `column` of a window `columns` wide: the rest of the row when it would cross
// the right edge, else 0. A character wider than the window is never moved:
// no row could hold it.
// REQUIRES: 1 <= column <= columns, cells >= 1.
constexpr int GlyphWrapSkip(int column, int cells, int columns) {
  return cells > 1 && cells <= columns && column + cells - 1 > columns ? columns - column + 1 : 0;
}

}  // namespace platform

#endif  // TAVIX_PLATFORM_TERMINAL_SCREEN_SIZE_H_
