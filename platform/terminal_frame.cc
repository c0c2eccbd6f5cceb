// The frame builder.
#include "platform/terminal_frame.h"

#include <cassert>

#include "platform/cp437.h"

namespace platform {
namespace {

// PC colour number to ANSI colour number.
constexpr int kAnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(int n, std::string& out) {
  assert(n >= 0);
  char digits[12];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out.push_back(digits[--len]);
}

constexpr int kMaxBridge = 4;  // unchanged cells sent again rather than moving over them

// Puts the terminal cursor on terminal row termRow (model row `row`) at
// column: nothing when it stands there, the cells in between sent again when
// they are few, unchanged and in the current colours (cheaper than a cursor
// move), else a cursor move. Leaves view's cursor fields to the caller.
void MoveCursor(const TerminalView& view, const ScreenImage& screen, int row, int termRow,
                int column, std::string& out) {
  if (view.cursorRow == termRow && view.cursorColumn == column) return;
  if (view.cursorRow == termRow && view.cursorColumn < column &&
      column - view.cursorColumn <= kMaxBridge) {
    bool bridge = true;
    for (int c = view.cursorColumn; c < column && bridge; ++c) {
      const CellImage cell = screen.cells[row - 1][c - 1];
      bridge = cell.attr == view.sgrAttr && view.shown[row - 1][c - 1] == ShownCode(cell);
    }
    if (bridge) {
      for (int c = view.cursorColumn; c < column; ++c) {
        AppendCp437Glyph(screen.cells[row - 1][c - 1].ch, out);
      }
      return;
    }
  }
  AppendCursorMove(termRow, column, out);
}

int ShownColumns(const TerminalView& view) {
  return view.columns < kScreenColumns ? view.columns : kScreenColumns;
}

}  // namespace

void ResetView(TerminalView& view, int rows, int columns) {
  view.rows = rows >= 1 ? rows : kScreenRows;
  view.columns = columns >= 1 ? columns : kScreenColumns;
  view.clearPending = true;
  view.sgrAttr = -1;
  view.cursorRow = 0;
  view.cursorColumn = 0;
  for (auto& row : view.shown) {
    for (auto& cell : row) cell = kUnknownShown;
  }
}

int FirstShownRow(const TerminalView& view) {
  return view.rows >= kScreenRows ? 1 : kScreenRows - view.rows + 1;
}

void AppendSgr(uint8_t attr, std::string& out) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  out += "\x1b[0;";
  AppendNumber(fg < 8 ? 30 + kAnsiColor[fg] : 90 + kAnsiColor[fg - 8], out);
  out.push_back(';');
  AppendNumber(40 + kAnsiColor[bg], out);
  if (attr & 0x80) out += ";5";
  out.push_back('m');
}

void AppendCursorMove(int row, int column, std::string& out) {
  out += "\x1b[";
  AppendNumber(row, out);
  out.push_back(';');
  AppendNumber(column, out);
  out.push_back('H');
}

void AppendFrame(TerminalView& view, const ScreenImage& screen, int cursorColumn, int cursorRow,
                 std::string& out) {
  assert(cursorColumn >= 1 && cursorColumn <= kScreenColumns);
  assert(cursorRow >= 1 && cursorRow <= kScreenRows);
  const int firstRow = FirstShownRow(view);
  const int shownColumns = ShownColumns(view);
  bool hidden = false;
  if (view.clearPending) {
    // Default colours before the clear, so what lies outside the 80 x 25
    // cells is left in the terminal's own colours.
    out += "\x1b[?25l\x1b[0m\x1b[2J";
    hidden = true;
    view.clearPending = false;
    view.sgrAttr = -1;
  }
  for (int row = firstRow; row <= kScreenRows; ++row) {
    const int termRow = row - firstRow + 1;
    for (int column = 1; column <= shownColumns; ++column) {
      const CellImage cell = screen.cells[row - 1][column - 1];
      uint32_t& shown = view.shown[row - 1][column - 1];
      if (shown == ShownCode(cell)) continue;
      if (!hidden) {
        out += "\x1b[?25l";
        hidden = true;
      }
      MoveCursor(view, screen, row, termRow, column, out);
      if (view.sgrAttr != cell.attr) {
        AppendSgr(cell.attr, out);
        view.sgrAttr = cell.attr;
      }
      AppendCp437Glyph(cell.ch, out);
      shown = ShownCode(cell);
      view.cursorRow = termRow;
      // After the terminal's last column the cursor waits to wrap: where it
      // stands then differs between terminals, so it counts as unknown.
      view.cursorColumn = column < view.columns ? column + 1 : 0;
      if (view.cursorColumn == 0) view.cursorRow = 0;
    }
  }
  int wantRow = cursorRow - firstRow + 1;
  if (wantRow < 1) wantRow = 1;
  int wantColumn = cursorColumn <= shownColumns ? cursorColumn : shownColumns;
  MoveCursor(view, screen, wantRow + firstRow - 1, wantRow, wantColumn, out);
  view.cursorRow = wantRow;
  view.cursorColumn = wantColumn;
  if (hidden) out += "\x1b[?25h";
}

void AppendLeaveSequence(const TerminalView& view, std::string& out) {
  int lastRow = view.rows < kScreenRows ? view.rows : kScreenRows;
  out += "\x1b[0m";
  AppendCursorMove(lastRow, 1, out);
  out += "\r\n\x1b[?25h";
}

}  // namespace platform
