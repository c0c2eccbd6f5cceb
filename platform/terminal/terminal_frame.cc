// The frame builder.
#include "platform/terminal/terminal_frame.h"

#include <cassert>

#include "platform/text/cp437.h"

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

// Draws model row `row` whole from terminal column 1, laid out as layout: the
// units that fit the terminal (a wide one that would cross its edge as a
// blank), then the columns given back as blanks.
void DrawWholeRow(TerminalView& view, const ScreenImage& screen, int row, int termRow,
                  const RowLayout& layout, std::string& out) {
  const CellImage* cells = screen.cells[row - 1];
  const int shownColumns = ShownColumns(view);
  if (view.cursorRow != termRow || view.cursorColumn != 1) AppendCursorMove(termRow, 1, out);
  int last = 0;  // terminal column the last glyph ended in
  for (int c = 0; c < kScreenColumns && last < shownColumns; c += layout.span[c]) {
    SetColours(view, cells[c].attr, out);
    if (layout.column[c] + layout.width[c] - 1 > shownColumns) {
      out.push_back(' ');
      last = shownColumns;
      break;
    }
    AppendUtf8(layout.glyph[c], out);
    last = layout.column[c] + layout.width[c] - 1;
  }
  if (last < shownColumns) {
    SetColours(view, cells[kScreenColumns - 1].attr, out);
    for (; last < shownColumns; ++last) out.push_back(' ');
  }
  for (int c = 0; c < kScreenColumns; ++c) view.shown[row - 1][c] = ShownCode(cells[c]);
  view.composed[row - 1] = layout.composed;
  CursorAfter(view, termRow, last);
}

bool RowChanged(const TerminalView& view, const ScreenImage& screen, int row) {
  for (int c = 0; c < kScreenColumns; ++c) {
    if (view.shown[row - 1][c] != ShownCode(screen.cells[row - 1][c])) return true;
  }
  return false;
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
  for (bool& composed : view.composed) composed = false;
}

void LayOutRow(const CellImage* cells, RowLayout& layout) {
  layout.composed = false;
  int termColumn = 1;
  for (int c = 0; c < kScreenColumns;) {
    uint8_t bytes[4];
    const int count = kScreenColumns - c < 4 ? kScreenColumns - c : 4;
    for (int k = 0; k < count; ++k) bytes[k] = cells[c + k].ch;
    char32_t u = 0;
    int width = 1;
    int length = Utf8CharacterAt(bytes, count, u, width);
    if (length == 0) {
      length = 1;
      u = Cp437Glyph(cells[c].ch);
    } else {
      layout.composed = true;
    }
    layout.glyph[c] = u;
    layout.width[c] = static_cast<uint8_t>(width);
    for (int k = 0; k < length; ++k) {
      layout.span[c + k] = k == 0 ? static_cast<uint8_t>(length) : 0;
      layout.column[c + k] = static_cast<uint8_t>(termColumn);
    }
    termColumn += width;
    c += length;
  }
  layout.usedColumns = termColumn - 1;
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
  RowLayout layouts[kScreenRows];  // [row - 1], for the rows shown
  for (int row = firstRow; row <= kScreenRows; ++row) {
    const int termRow = row - firstRow + 1;
    RowLayout& layout = layouts[row - 1];
    LayOutRow(screen.cells[row - 1], layout);
    if (layout.composed || view.composed[row - 1]) {
      // The terminal columns of the cells shift on such a row: drawn whole.
      if (!RowChanged(view, screen, row)) continue;
      if (!hidden) {
        out += "\x1b[?25l";
        hidden = true;
      }
      DrawWholeRow(view, screen, row, termRow, layout, out);
      continue;
    }
    for (int column = 1; column <= shownColumns; ++column) {
      const CellImage cell = screen.cells[row - 1][column - 1];
      uint32_t& shown = view.shown[row - 1][column - 1];
      if (shown == ShownCode(cell)) continue;
      if (!hidden) {
        out += "\x1b[?25l";
        hidden = true;
      }
      MoveCursor(view, screen, row, termRow, column, out);
      SetColours(view, cell.attr, out);
      AppendCp437Glyph(cell.ch, out);
      shown = ShownCode(cell);
      CursorAfter(view, termRow, column);
    }
  }
  int wantRow = cursorRow - firstRow + 1;
  if (wantRow < 1) wantRow = 1;
  // The cursor stands where its cell is drawn: on a row with UTF-8
  // characters, at the start of the character that holds the cell.
  const RowLayout& cursorLayout = layouts[wantRow + firstRow - 2];
  int wantColumn = cursorLayout.column[cursorColumn - 1];
  if (wantColumn > shownColumns) wantColumn = shownColumns;
  if (cursorLayout.composed) {
    if (view.cursorRow != wantRow || view.cursorColumn != wantColumn) {
      AppendCursorMove(wantRow, wantColumn, out);
    }
  } else {
    MoveCursor(view, screen, wantRow + firstRow - 1, wantRow, wantColumn, out);
  }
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
