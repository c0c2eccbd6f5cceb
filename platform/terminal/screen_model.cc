// The screen model and its write rules; see screen_model.h.
#include "platform/terminal/screen_model.h"

#include <cassert>

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"

namespace platform {
namespace {

constexpr uint8_t kBlank = 32;
constexpr uint8_t kStartAttribute = 7;  // light grey on black

CellImage& CellRef(ScreenModel& m, int column, int row) {  // absolute, 1-based
  assert(column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows);
  return m.screen.cells[row - 1][column - 1];
}

CellImage Blank(uint8_t attr) { return CellImage{kBlank, attr}; }

// A wide character that loses one of its halves loses the other too: when
// the cell at (column, row), absolute, is about to change, the other half of
// the wide character it is part of becomes a blank in its own attribute.
void Unpair(ScreenModel& m, int column, int row) {
  const CellKind kind = CellRef(m, column, row).kind;
  if (kind == CellKind::kRightHalf && column > 1) {
    CellImage& left = CellRef(m, column - 1, row);
    left = Blank(left.attr);
  } else if (kind == CellKind::kWide && column < kScreenColumns) {
    CellImage& right = CellRef(m, column + 1, row);
    right = Blank(right.attr);
  }
}

// After cells from `column` on changed while those before it did not (the
// edge of a scrolled window): a wide character cut there leaves a blank.
void MendCut(ScreenModel& m, int column, int row) {
  if (column <= 1 || column > kScreenColumns) return;
  CellImage& left = CellRef(m, column - 1, row);
  CellImage& right = CellRef(m, column, row);
  const bool leftWide = left.kind == CellKind::kWide;
  const bool rightHalf = right.kind == CellKind::kRightHalf;
  if (leftWide && !rightHalf) left = Blank(left.attr);
  if (rightHalf && !leftWide) right = Blank(right.attr);
}

void BlankSpan(ScreenModel& m, int row, int fromColumn, int toColumn) {  // absolute, inclusive
  Unpair(m, fromColumn, row);
  Unpair(m, toColumn, row);
  for (int c = fromColumn; c <= toColumn; ++c) CellRef(m, c, row) = Blank(m.attr);
}

// The whole screen one row up, the new bottom row blank in the current
// attribute; textFloor moves up with the text.
void ScrollScreenUp(ScreenModel& m) {
  for (int r = 1; r < kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) CellRef(m, c, r) = CellRef(m, c, r + 1);
  }
  BlankSpan(m, kScreenRows, 1, kScreenColumns);
  if (m.textFloor > 1) --m.textFloor;
}

// Below the screen's text the whole screen scrolls, so that no row of the
// text is cut at the window's edges.
void ScrollWindowUp(ScreenModel& m) {
  if (m.textFloor > 0) return ScrollScreenUp(m);
  for (int r = m.top; r < m.bottom; ++r) {
    for (int c = m.left; c <= m.right; ++c) CellRef(m, c, r) = CellRef(m, c, r + 1);
    MendCut(m, m.left, r);
    MendCut(m, m.right + 1, r);
  }
  BlankSpan(m, m.bottom, m.left, m.right);
}

void LineFeed(ScreenModel& m) {
  if (m.row < WindowHeight(m)) {
    ++m.row;
  } else {
    ScrollWindowUp(m);
  }
}

// The cursor one cell on, wrapping to the next row and scrolling the window
// up at its bottom.
void Advance(ScreenModel& m) {
  if (m.column < WindowWidth(m)) {
    ++m.column;
  } else {
    m.column = 1;
    LineFeed(m);
  }
}

// Once there is screen text, a row written on is taken, as the text's are.
void TakeRow(ScreenModel& m, int row) {
  if (m.textFloor > 0 && m.textFloor <= row) m.textFloor = row + 1;
}

// Moves the cursor down to textFloor on its column, when it stands above it;
// a floor below the window scrolls the whole screen up to the window's bottom
// row first. Returns the rows the screen scrolled.
int KeepBelowText(ScreenModel& m) {
  if (m.textFloor == 0 || CursorScreenRow(m) >= m.textFloor) return 0;
  int scrolled = 0;
  for (; m.textFloor > m.bottom; ++scrolled) ScrollScreenUp(m);
  m.row = m.textFloor - m.top + 1;  // the floor is below the cursor, so inside the window
  return scrolled;
}

// Stores a one-cell character at the cursor and advances the cursor.
void StoreCell(ScreenModel& m, const CellImage& cell) {
  const int column = CursorScreenColumn(m), row = CursorScreenRow(m);
  Unpair(m, column, row);
  CellRef(m, column, row) = cell;
  TakeRow(m, row);
  Advance(m);
}

// Stores a wide character at the cursor, its right half in the next cell,
// and advances the cursor past both. REQUIRES: the window holds both cells.
void StoreWide(ScreenModel& m, const CellImage& cell) {
  assert(m.column < WindowWidth(m));
  const int column = CursorScreenColumn(m), row = CursorScreenRow(m);
  Unpair(m, column, row);
  Unpair(m, column + 1, row);
  CellRef(m, column, row) = cell;
  CellRef(m, column + 1, row) = CellImage{0, cell.attr, CellKind::kRightHalf};
  TakeRow(m, row);
  Advance(m);
  Advance(m);
}

}  // namespace

ScreenModel FreshScreenModel() {
  ScreenModel m{};
  for (auto& row : m.screen.cells) {
    for (auto& cell : row) cell = CellImage{kBlank, kStartAttribute};
  }
  m.left = 1, m.top = 1, m.right = kScreenColumns, m.bottom = kScreenRows;
  m.column = 1, m.row = 1;
  m.attr = kStartAttribute;
  m.textFloor = 0;
  return m;
}

const CellImage& CellAt(const ScreenModel& m, int column, int row) {
  assert(column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows);
  return m.screen.cells[row - 1][column - 1];
}

bool SetModelWindow(ScreenModel& m, int left, int top, int right, int bottom) {
  if (left < 1 || left > right || right > kScreenColumns) return false;
  if (top < 1 || top > bottom || bottom > kScreenRows) return false;
  m.left = left, m.top = top, m.right = right, m.bottom = bottom;
  m.column = m.row = 1;
  KeepBelowText(m);
  return true;
}

bool PlaceModelCursor(ScreenModel& m, int column, int row) {
  if (column < 1 || column > WindowWidth(m) || row < 1 || row > WindowHeight(m)) return false;
  m.column = column;
  m.row = row;
  KeepBelowText(m);
  return true;
}

void BlankModelWindow(ScreenModel& m) {
  for (int r = m.top; r <= m.bottom; ++r) BlankSpan(m, r, m.left, m.right);
  m.column = m.row = 1;
}

void BlankModelToLineEnd(ScreenModel& m) {
  BlankSpan(m, CursorScreenRow(m), CursorScreenColumn(m), m.right);
}

void SetModelForeground(ScreenModel& m, int color) {
  uint8_t c = static_cast<uint8_t>(color);
  if (c > 15) c = static_cast<uint8_t>((c & 15) | 128);
  m.attr = static_cast<uint8_t>((m.attr & 0x70) | c);
}

void SetModelBackground(ScreenModel& m, int color) {
  m.attr = static_cast<uint8_t>((m.attr & 0x8F) | ((color & 7) * 16));
}

void DimModelForeground(ScreenModel& m) { m.attr &= 0xF7; }

void PutCode(ScreenModel& m, uint8_t c) {
  switch (c) {
    case 13:
      m.column = 1;
      break;
    case 10:
      LineFeed(m);
      break;
    case 8:
      if (m.column > 1) --m.column;
      break;
    default:
      StoreCell(m, CellImage{c, m.attr});
  }
}

void PutGlyphs(ScreenModel& m, std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int count = static_cast<int>(text.size());
  for (int at = 0; at < count;) {
    const GlyphUnit unit = GlyphUnitAt(bytes + at, count - at);
    at += unit.length;
    const int columns = WindowWidth(m);
    for (int skip = GlyphWrapSkip(m.column, unit.cells, columns); skip > 0; --skip) {
      StoreCell(m, Blank(m.attr));
    }
    CellImage cell{unit.ch, m.attr, unit.isByte ? CellKind::kByte : CellKind::kNarrow,
                   {unit.marks[0], unit.marks[1]}};
    if (unit.cells == 1) {
      StoreCell(m, cell);
    } else if (columns >= 2) {
      cell.kind = CellKind::kWide;
      StoreWide(m, cell);
    } else {
      StoreCell(m, Blank(m.attr));  // no row of the window holds it
    }
  }
}

void PutText(ScreenModel& m, std::string_view text) {
  for (char ch : text) PutCode(m, static_cast<uint8_t>(ch));
}

void PutScreenText(ScreenModel& m, TextPlace& at, std::string_view bytes) {
  assert(at.column >= 1 && at.column <= kScreenColumns && at.row >= 1 && at.row <= kScreenRows);
  // The window and the cursor, put back afterwards.
  const int left = m.left, top = m.top, right = m.right, bottom = m.bottom;
  const int column = m.column, row = m.row;
  m.left = 1, m.top = 1, m.right = kScreenColumns, m.bottom = kScreenRows;
  m.column = at.column, m.row = at.row;
  if (m.textFloor == 0) m.textFloor = 1;  // from now on each row written is taken
  // Each run of bytes between line ends is drawn as a name is, as glyphs.
  while (!bytes.empty()) {
    const size_t end = bytes.find_first_of("\r\n");
    PutGlyphs(m, bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    m.column = 1;
    if (bytes[end] == '\n') LineFeed(m);
    bytes.remove_prefix(end + 1);
  }
  at = TextPlace{m.column, m.row};
  // A line ended takes its row too, however empty.
  if (at.column == 1 && m.textFloor < at.row) m.textFloor = at.row;
  m.left = left, m.top = top, m.right = right, m.bottom = bottom;
  m.column = column, m.row = row;
  at.row -= KeepBelowText(m);
}

size_t RowText(const ScreenModel& m, int row, bool utf8, char* out) {
  const CellImage* cells = m.screen.cells[row - 1];
  int end = kScreenColumns;
  while (end > 0 && cells[end - 1] == Blank(cells[end - 1].attr)) --end;
  size_t used = 0;
  for (int c = 0; c < end; ++c) {
    const CellImage& cell = cells[c];
    if (cell.kind == CellKind::kByte) {
      // A byte as itself, or as its glyph: the same byte for printable ASCII.
      const auto byte = static_cast<uint8_t>(cell.ch);
      if (!utf8 || (byte >= 32 && byte < 127)) {
        out[used++] = static_cast<char>(byte);
      } else {
        used += EncodeUtf8(Cp437Glyph(byte), out + used);
      }
    } else if (cell.kind != CellKind::kRightHalf) {
      used += EncodeUtf8(cell.ch, out + used);
    }
    if (cell.marks[0] == 0) continue;
    used += EncodeUtf8(cell.marks[0], out + used);
    if (cell.marks[1] != 0) used += EncodeUtf8(cell.marks[1], out + used);
  }
  return used;
}

}  // namespace platform
