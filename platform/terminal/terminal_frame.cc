// The frame builder.
#include "platform/terminal/terminal_frame.h"

#include <cassert>

#include "platform/text/cp437.h"
#include "platform/text/decimal.h"

namespace platform {
namespace {

// PC colour number to ANSI colour number.
constexpr int kAnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(int n, std::string& out) {
  assert(n >= 0);
  char digits[kDecimalDigitsMost];
  out.append(digits, static_cast<size_t>(FormatDecimal(static_cast<uint32_t>(n), digits)));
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
      const CellImage& cell = screen.cells[row - 1][c - 1];
      const bool oneCell = cell.kind == CellKind::kByte || cell.kind == CellKind::kNarrow;
      bridge = oneCell && cell.attr == view.sgrAttr && view.shown[row - 1][c - 1] == cell;
    }
    if (bridge) {
      for (int c = view.cursorColumn; c < column; ++c) {
        AppendCellGlyph(screen.cells[row - 1][c - 1], out);
      }
      return;
    }
  }
  AppendCursorMove(termRow, column, out);
}

int ShownColumns(const TerminalView& view) {
  return view.columns < kScreenColumns ? view.columns : kScreenColumns;
}

// The terminal cursor after a glyph that ended in terminal column `last`:
// past the terminal's last column it waits to wrap, and where it stands then
// differs between terminals, so it counts as unknown.
void CursorAfter(TerminalView& view, int termRow, int last) {
  view.cursorRow = termRow;
  view.cursorColumn = last < view.columns ? last + 1 : 0;
  if (view.cursorColumn == 0) view.cursorRow = 0;
}

void SetColours(TerminalView& view, uint8_t attr, std::string& out) {
  if (view.sgrAttr == attr) return;
  AppendSgr(attr, out);
  view.sgrAttr = attr;
}

}  // namespace

void AppendCellGlyph(const CellImage& cell, std::string& out) {
  if (cell.kind == CellKind::kRightHalf) return;
  if (cell.kind == CellKind::kByte) {
    AppendCp437Glyph(static_cast<uint8_t>(cell.ch), out);
  } else {
    AppendUtf8(cell.ch, out);
  }
  for (char32_t mark : cell.marks) {
    if (mark != 0) AppendUtf8(mark, out);
  }
}

void ResetView(TerminalView& view, int rows, int columns) {
  view.rows = rows >= 1 ? rows : kScreenRows;
  view.columns = columns >= 1 ? columns : kScreenColumns;
  view.clearPending = true;
  view.sgrAttr = -1;
  view.cursorRow = 0;
  view.cursorColumn = 0;
  for (auto& row : view.shown) {
    for (auto& cell : row) cell = CellImage{0, 0, CellKind::kUnknown};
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

namespace {

// Hides the cursor once, before the frame's first change: hidden tells
// whether it is hidden already.
void HideCursorOnce(bool& hidden, std::string& out) {
  if (hidden) return;
  out += "\x1b[?25l";
  hidden = true;
}

// The cells of model row `row` (terminal row termRow) that differ from what
// the terminal shows, sent in their colours, the view following them.
void AppendRowChanges(TerminalView& view, const ScreenImage& screen, int row, int termRow,
                      bool& hidden, std::string& out) {
  const int shownColumns = ShownColumns(view);
  const CellImage* cells = screen.cells[row - 1];
  CellImage* shown = view.shown[row - 1];
  for (int column = 1; column <= shownColumns; ++column) {
    const CellImage& cell = cells[column - 1];
    // A right half is sent with its left cell, which comes first.
    if (cell.kind == CellKind::kRightHalf) continue;
    const bool wide = cell.kind == CellKind::kWide;
    assert(!wide || (column < kScreenColumns && cells[column].kind == CellKind::kRightHalf));
    if (shown[column - 1] == cell && (!wide || shown[column] == cells[column])) continue;
    HideCursorOnce(hidden, out);
    MoveCursor(view, screen, row, termRow, column, out);
    SetColours(view, cell.attr, out);
    int last = column;  // terminal column the glyph ends in
    if (wide && column == shownColumns) {
      out.push_back(' ');  // the terminal's last column cannot hold it whole
    } else {
      AppendCellGlyph(cell, out);
      if (wide) last = column + 1;
    }
    shown[column - 1] = cell;
    if (wide) shown[column] = cells[column];
    CursorAfter(view, termRow, last);
  }
}

// The cursor to the cell of the model's cursor, (cursorColumn, cursorRow),
// where the terminal shows it: the left cell of a wide character, the top
// shown row at the least and the last shown column at the most.
void PlaceFrameCursor(TerminalView& view, const ScreenImage& screen, int cursorColumn,
                      int cursorRow, std::string& out) {
  const int firstRow = FirstShownRow(view);
  int wantRow = cursorRow - firstRow + 1;
  if (wantRow < 1) wantRow = 1;
  int wantColumn = cursorColumn;
  if (wantColumn > 1 &&
      screen.cells[wantRow + firstRow - 2][wantColumn - 1].kind == CellKind::kRightHalf) {
    --wantColumn;
  }
  const int shownColumns = ShownColumns(view);
  if (wantColumn > shownColumns) wantColumn = shownColumns;
  MoveCursor(view, screen, wantRow + firstRow - 1, wantRow, wantColumn, out);
  view.cursorRow = wantRow;
  view.cursorColumn = wantColumn;
}

}  // namespace

void AppendFrame(TerminalView& view, const ScreenImage& screen, int cursorColumn, int cursorRow,
                 std::string& out) {
  assert(cursorColumn >= 1 && cursorColumn <= kScreenColumns);
  assert(cursorRow >= 1 && cursorRow <= kScreenRows);
  bool hidden = false;  // the cursor is hidden while the frame's changes are drawn
  if (view.clearPending) {
    // Default colours before the clear, so what lies outside the 80 x 25
    // cells is left in the terminal's own colours.
    out += "\x1b[?25l\x1b[0m\x1b[2J";
    hidden = true;
    view.clearPending = false;
    view.sgrAttr = -1;
  }
  const int firstRow = FirstShownRow(view);
  for (int row = firstRow; row <= kScreenRows; ++row) {
    AppendRowChanges(view, screen, row, row - firstRow + 1, hidden, out);
  }
  PlaceFrameCursor(view, screen, cursorColumn, cursorRow, out);
  if (hidden) out += "\x1b[?25h";
}

void AppendLeaveSequence(const TerminalView& view, std::string& out) {
  int lastRow = view.rows < kScreenRows ? view.rows : kScreenRows;
  out += "\x1b[0m";
  AppendCursorMove(lastRow, 1, out);
  out += "\r\n\x1b[?25h";
}

}  // namespace platform
