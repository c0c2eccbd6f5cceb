// The terminal emulator of the tests: a byte-at-a-time parser in the manner of
// a VT500 state machine, over a grid of cells.
#include "tests/support/vt_screen.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cassert>
#include <cstdio>

namespace support {

namespace {

constexpr char32_t kReplacement = 0xFFFD;  // shown for a malformed UTF-8 sequence
constexpr uint8_t kEsc = 0x1B;

// ANSI colour number 0..7 to the PC colour of the same name.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// One CSI parameter: a value and its colon-separated sub-values; -1 = omitted.
using Param = std::vector<int>;

std::vector<Param> ParseParams(std::string_view text) {
  std::vector<Param> params;
  Param current{-1};
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      int& v = current.back();
      v = v < 0 ? c - '0' : std::min(v * 10 + (c - '0'), 99999);
    } else if (c == ':') {
      current.push_back(-1);
    } else if (c == ';') {
      params.push_back(current);
      current = Param{-1};
    }
  }
  params.push_back(current);
  return params;
}

// The first value of parameter i, or fallback when it is missing or 0 and
// zeroMeansDefault (as for cursor movements).
int Arg(const std::vector<Param>& params, size_t i, int fallback, bool zeroMeansDefault = true) {
  if (i >= params.size() || params[i][0] < 0) return fallback;
  if (zeroMeansDefault && params[i][0] == 0) return fallback;
  return params[i][0];
}

}  // namespace

std::optional<uint8_t> PcAttribute(const Style& style) {
  int32_t fg = style.reverse ? style.bg : style.fg;
  int32_t bg = style.reverse ? style.fg : style.bg;
  if (fg < 0 || fg > 15 || bg < 0 || bg > 7) return std::nullopt;
  uint8_t attribute = static_cast<uint8_t>((kAnsiToPc[fg & 7] | (fg & 8)) | (kAnsiToPc[bg] << 4));
  if (style.blink) attribute |= 0x80;
  return attribute;
}

std::string Utf8(char32_t code) {
  std::string out;
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacement;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

int CharacterColumns(char32_t code) {
  if (code < 0x300) return 1;  // below the first combining and wide characters
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return 1;
  locale_t previous = uselocale(utf8);
  int columns = wcwidth(static_cast<wchar_t>(code));
  uselocale(previous);
  return columns == 2 ? 2 : 1;
}

std::u32string DecodeUtf8(std::string_view utf8) {
  // The grid's own decoder on a one-row screen too wide to wrap, so that the
  // same rules apply to what is searched for and to what was drawn.
  VtScreen line(static_cast<int>(utf8.size()) + 1, 1);
  line.Feed(utf8);
  std::u32string codes;
  for (int column = 1; column < line.CursorColumn(); ++column) {
    char32_t code = line.At(column, 1).code;
    if (code != kRightHalf) codes += code;
  }
  return codes;
}

int DisplayColumns(std::string_view utf8) {
  int columns = 0;
  for (char32_t code : DecodeUtf8(utf8)) columns += CharacterColumns(code);
  return columns;
}

std::string Utf8(std::u32string_view codes) {
  std::string out;
  for (char32_t c : codes) out += Utf8(c);
  return out;
}

VtScreen::VtScreen(int columns, int rows) : columns_(columns), rows_(rows) {
  assert(columns >= 1 && rows >= 1);
  cells_.assign(static_cast<size_t>(columns_) * rows_, Cell{});
  scrollBottom_ = rows_;
}

bool VtScreen::Idle() const { return state_ == State::Ground && utf8Left_ == 0; }

void VtScreen::Feed(std::string_view bytes) {
  for (char c : bytes) FeedByte(static_cast<uint8_t>(c));
}

std::string VtScreen::TakeReplies() {
  std::string out;
  out.swap(replies_);
  return out;
}

// ---------------------------------------------------------------- parsing

void VtScreen::FeedByte(uint8_t byte) {
  switch (state_) {
    case State::Ground:
      if (utf8Left_ > 0) {
        if ((byte & 0xC0) == 0x80) {
          utf8Code_ = (utf8Code_ << 6) | (byte & 0x3F);
          if (--utf8Left_ == 0) {
            static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
            char32_t code = utf8Code_;
            bool bad = code < kMin[utf8Length_] || code > 0x10FFFF ||
                       (code >= 0xD800 && code <= 0xDFFF);
            Print(bad ? kReplacement : code);
          }
          return;
        }
        utf8Left_ = 0;  // interrupted: show the broken character, then this byte
        Print(kReplacement);
      }
      if (byte < 0x20 || byte == 0x7F) {
        Control(byte);
      } else if (byte < 0x80) {
        Print(byte);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        utf8Code_ = byte & 0x1F, utf8Left_ = 1, utf8Length_ = 2;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        utf8Code_ = byte & 0x0F, utf8Left_ = 2, utf8Length_ = 3;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        utf8Code_ = byte & 0x07, utf8Left_ = 3, utf8Length_ = 4;
      } else {
        Print(kReplacement);
      }
      return;

    case State::Escape:
      if (byte == kEsc) return;  // a new ESC restarts the sequence
      if (byte < 0x20) {
        if (byte == 0x18 || byte == 0x1A) state_ = State::Ground;
        Control(byte);
        return;
      }
      if (byte >= 0x80) {  // not a sequence after all
        state_ = State::Ground;
        FeedByte(byte);
        return;
      }
      if (byte == '[') {
        state_ = State::Csi;
        params_.clear();
        intermediates_.clear();
      } else if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
        state_ = State::String;
      } else if (byte >= 0x20 && byte <= 0x2F) {
        intermediates_.assign(1, static_cast<char>(byte));
        state_ = State::EscapeIntermediate;
      } else {
        state_ = State::Ground;
        EscapeFinal(byte);
      }
      return;

    case State::EscapeIntermediate:
      if (byte == kEsc) {
        state_ = State::Escape;
      } else if (byte < 0x20) {
        if (byte == 0x18 || byte == 0x1A) state_ = State::Ground;
        Control(byte);
      } else if (byte <= 0x2F) {
        intermediates_ += static_cast<char>(byte);
      } else if (byte < 0x7F) {
        state_ = State::Ground;  // charset designations and the like: ignored
      } else if (byte >= 0x80) {
        state_ = State::Ground;
        FeedByte(byte);
      }
      return;

    case State::Csi:
    case State::CsiIgnore:
      if (byte == kEsc) {
        state_ = State::Escape;
      } else if (byte < 0x20) {
        if (byte == 0x18 || byte == 0x1A) state_ = State::Ground;
        Control(byte);  // controls inside a sequence act at once
      } else if (byte >= 0x80) {
        state_ = State::Ground;
        FeedByte(byte);
      } else if (byte >= 0x40 && byte <= 0x7E) {
        bool ok = state_ == State::Csi;
        state_ = State::Ground;
        if (ok) CsiDispatch(byte);
      } else if (byte == 0x7F || state_ == State::CsiIgnore) {
        // skipped
      } else if (byte >= 0x30 && byte <= 0x3F) {
        // Parameters after an intermediate, or a private marker after the
        // first position, make the sequence malformed.
        bool marker = byte >= 0x3C;
        if (!intermediates_.empty() || (marker && !params_.empty())) {
          state_ = State::CsiIgnore;
        } else {
          params_ += static_cast<char>(byte);
        }
      } else {
        intermediates_ += static_cast<char>(byte);
      }
      return;

    case State::String:
      if (byte == 0x07) {
        state_ = State::Ground;  // BEL ends an OSC; it rings nothing
      } else if (byte == kEsc) {
        state_ = State::StringEscape;
      } else if (byte == 0x18 || byte == 0x1A) {
        state_ = State::Ground;
      }
      return;

    case State::StringEscape:
      if (byte == '\\') {
        state_ = State::Ground;
      } else {
        state_ = State::Escape;  // the string ended; a new sequence begins
        FeedByte(byte);
      }
      return;
  }
}

void VtScreen::Control(uint8_t byte) {
  switch (byte) {
    case 0x07:
      ++bells_;
      break;
    case 0x08:
      if (cursorColumn_ > 1) --cursorColumn_;
      wrapPending_ = false;
      break;
    case 0x09: {
      int next = ((cursorColumn_ - 1) / 8 + 1) * 8 + 1;
      cursorColumn_ = std::min(next, columns_);
      wrapPending_ = false;
      break;
    }
    case 0x0A:
    case 0x0B:
    case 0x0C:
      LineFeed();
      break;
    case 0x0D:
      cursorColumn_ = 1;
      wrapPending_ = false;
      break;
    case kEsc:
      state_ = State::Escape;
      intermediates_.clear();
      break;
    default:
      break;  // NUL, SO, SI, DEL and the rest: nothing
  }
}

void VtScreen::EscapeFinal(uint8_t byte) {
  switch (byte) {
    case '7':
      saved_ = Saved{cursorColumn_, cursorRow_, style_};
      break;
    case '8':
      MoveTo(saved_.column, saved_.row);
      style_ = saved_.style;
      break;
    case 'D':
      LineFeed();
      break;
    case 'E':
      cursorColumn_ = 1;
      LineFeed();
      break;
    case 'M':
      ReverseIndex();
      break;
    case 'c': {
      int bells = bells_;
      *this = VtScreen(columns_, rows_);
      bells_ = bells;
      break;
    }
    default:
      break;  // keypad modes, single shifts and the rest: nothing to show
  }
}

// ---------------------------------------------------------------- grid

Cell& VtScreen::CellAt(int column, int row) {
  return cells_[static_cast<size_t>(row - 1) * columns_ + (column - 1)];
}

const Cell& VtScreen::At(int column, int row) const {
  assert(column >= 1 && column <= columns_ && row >= 1 && row <= rows_);
  return cells_[static_cast<size_t>(row - 1) * columns_ + (column - 1)];
}

Cell VtScreen::Blank() const {
  Cell blank;
  blank.style.fg = style_.fg;
  blank.style.bg = style_.bg;
  return blank;
}

void VtScreen::MoveTo(int column, int row) {
  cursorColumn_ = std::clamp(column, 1, columns_);
  cursorRow_ = std::clamp(row, 1, rows_);
  wrapPending_ = false;
}

void VtScreen::Print(char32_t code) {
  const int width = columns_ >= 2 ? CharacterColumns(code) : 1;
  if (wrapPending_ && autowrap_) {
    cursorColumn_ = 1;
    LineFeed();
  }
  wrapPending_ = false;
  if (width == 2 && cursorColumn_ == columns_) {  // no room: it goes on the next row
    if (!autowrap_) return;
    cursorColumn_ = 1;
    LineFeed();
  }
  // A wide character partly overwritten leaves a blank in its other column.
  if (CellAt(cursorColumn_, cursorRow_).code == kRightHalf && cursorColumn_ > 1) {
    CellAt(cursorColumn_ - 1, cursorRow_).code = U' ';
  }
  const int end = cursorColumn_ + width - 1;  // last column this character takes
  if (end < columns_ && CellAt(end + 1, cursorRow_).code == kRightHalf) {
    CellAt(end + 1, cursorRow_).code = U' ';
  }
  Cell& cell = CellAt(cursorColumn_, cursorRow_);
  cell.code = code;
  cell.style = style_;
  if (width == 2) CellAt(end, cursorRow_) = Cell{kRightHalf, style_};
  lastPrinted_ = code;
  cursorColumn_ = end;
  if (cursorColumn_ == columns_) {
    wrapPending_ = autowrap_;
  } else {
    ++cursorColumn_;
  }
}

void VtScreen::LineFeed() {
  wrapPending_ = false;
  if (cursorRow_ == scrollBottom_) {
    ScrollUp(scrollTop_, scrollBottom_, 1);
  } else if (cursorRow_ < rows_) {
    ++cursorRow_;
  }
}

void VtScreen::ReverseIndex() {
  wrapPending_ = false;
  if (cursorRow_ == scrollTop_) {
    ScrollDown(scrollTop_, scrollBottom_, 1);
  } else if (cursorRow_ > 1) {
    --cursorRow_;
  }
}

void VtScreen::ScrollUp(int top, int bottom, int count) {
  count = std::min(count, bottom - top + 1);
  for (int row = top; row <= bottom; ++row) {
    for (int column = 1; column <= columns_; ++column) {
      CellAt(column, row) = row + count <= bottom ? CellAt(column, row + count) : Blank();
    }
  }
}

void VtScreen::ScrollDown(int top, int bottom, int count) {
  count = std::min(count, bottom - top + 1);
  for (int row = bottom; row >= top; --row) {
    for (int column = 1; column <= columns_; ++column) {
      CellAt(column, row) = row - count >= top ? CellAt(column, row - count) : Blank();
    }
  }
}

void VtScreen::EraseCells(int row, int fromColumn, int toColumn) {
  fromColumn = std::max(fromColumn, 1);
  toColumn = std::min(toColumn, columns_);
  for (int column = fromColumn; column <= toColumn; ++column) CellAt(column, row) = Blank();
}

void VtScreen::Resize(int columns, int rows) {
  assert(columns >= 1 && rows >= 1);
  std::vector<Cell> cells(static_cast<size_t>(columns) * rows, Cell{});
  for (int row = 1; row <= std::min(rows, rows_); ++row) {
    for (int column = 1; column <= std::min(columns, columns_); ++column) {
      cells[static_cast<size_t>(row - 1) * columns + column - 1] = CellAt(column, row);
    }
  }
  cells_.swap(cells);
  savedCells_.clear();
  columns_ = columns;
  rows_ = rows;
  scrollTop_ = 1;
  scrollBottom_ = rows_;
  MoveTo(cursorColumn_, cursorRow_);
}

// ---------------------------------------------------------------- CSI

void VtScreen::CsiDispatch(uint8_t final) {
  bool isPrivate = !params_.empty() && params_[0] >= 0x3C;
  std::vector<Param> params = ParseParams(isPrivate ? std::string_view(params_).substr(1)
                                                    : std::string_view(params_));
  if (!intermediates_.empty()) return;  // DECSCUSR, DECSTR and the like change nothing shown
  if (isPrivate && final != 'h' && final != 'l') return;
  int n = Arg(params, 0, 1);
  switch (final) {
    case 'A':
      MoveTo(cursorColumn_, cursorRow_ - n);
      break;
    case 'B':
    case 'e':
      MoveTo(cursorColumn_, cursorRow_ + n);
      break;
    case 'C':
    case 'a':
      MoveTo(cursorColumn_ + n, cursorRow_);
      break;
    case 'D':
      MoveTo(cursorColumn_ - n, cursorRow_);
      break;
    case 'E':
      MoveTo(1, cursorRow_ + n);
      break;
    case 'F':
      MoveTo(1, cursorRow_ - n);
      break;
    case 'G':
    case '`':
      MoveTo(n, cursorRow_);
      break;
    case 'd':
      MoveTo(cursorColumn_, n);
      break;
    case 'H':
    case 'f':
      MoveTo(Arg(params, 1, 1), n);
      break;
    case 'J': {
      int mode = Arg(params, 0, 0, false);
      if (mode == 0) {
        EraseCells(cursorRow_, cursorColumn_, columns_);
        for (int row = cursorRow_ + 1; row <= rows_; ++row) EraseCells(row, 1, columns_);
      } else if (mode == 1) {
        for (int row = 1; row < cursorRow_; ++row) EraseCells(row, 1, columns_);
        EraseCells(cursorRow_, 1, cursorColumn_);
      } else if (mode == 2 || mode == 3) {
        for (int row = 1; row <= rows_; ++row) EraseCells(row, 1, columns_);
      }
      break;
    }
    case 'K': {
      int mode = Arg(params, 0, 0, false);
      if (mode == 0) EraseCells(cursorRow_, cursorColumn_, columns_);
      if (mode == 1) EraseCells(cursorRow_, 1, cursorColumn_);
      if (mode == 2) EraseCells(cursorRow_, 1, columns_);
      break;
    }
    case 'X':
      EraseCells(cursorRow_, cursorColumn_, cursorColumn_ + n - 1);
      break;
    case '@':
    case 'P': {
      std::vector<Cell> row(cells_.begin() + (cursorRow_ - 1) * columns_,
                            cells_.begin() + cursorRow_ * columns_);
      int at = cursorColumn_ - 1;
      int count = std::min(n, columns_ - at);
      if (final == '@') {
        row.insert(row.begin() + at, static_cast<size_t>(count), Blank());
        row.resize(static_cast<size_t>(columns_));
      } else {
        row.erase(row.begin() + at, row.begin() + at + count);
        row.resize(static_cast<size_t>(columns_), Blank());
      }
      std::copy(row.begin(), row.end(), cells_.begin() + (cursorRow_ - 1) * columns_);
      wrapPending_ = false;
      break;
    }
    case 'L':
    case 'M':
      if (cursorRow_ >= scrollTop_ && cursorRow_ <= scrollBottom_) {
        if (final == 'L') {
          ScrollDown(cursorRow_, scrollBottom_, n);
        } else {
          ScrollUp(cursorRow_, scrollBottom_, n);
        }
        cursorColumn_ = 1;
        wrapPending_ = false;
      }
      break;
    case 'S':
      ScrollUp(scrollTop_, scrollBottom_, n);
      break;
    case 'T':
      ScrollDown(scrollTop_, scrollBottom_, n);
      break;
    case 'b':
      for (int i = 0; i < std::min(n, columns_ * rows_); ++i) Print(lastPrinted_);
      break;
    case 'r': {
      int top = Arg(params, 0, 1);
      int bottom = Arg(params, 1, rows_);
      if (top < bottom && bottom <= rows_) {
        scrollTop_ = top;
        scrollBottom_ = bottom;
        MoveTo(1, 1);
      }
      break;
    }
    case 's':
      saved_ = Saved{cursorColumn_, cursorRow_, style_};
      break;
    case 'u':
      MoveTo(saved_.column, saved_.row);
      style_ = saved_.style;
      break;
    case 'm':
      Sgr(params);
      break;
    case 'h':
    case 'l':
      for (const Param& p : params) {
        if (p[0] >= 0) SetMode(p[0], isPrivate, final == 'h');
      }
      break;
    case 'n': {
      int query = Arg(params, 0, 0, false);
      if (query == 5) replies_ += "\x1b[0n";
      if (query == 6) {
        char reply[32];
        std::snprintf(reply, sizeof reply, "\x1b[%d;%dR", cursorRow_, cursorColumn_);
        replies_ += reply;
      }
      break;
    }
    case 'c':
      if (Arg(params, 0, 0, false) == 0) replies_ += "\x1b[?1;2c";
      break;
    default:
      break;  // the rest is parsed and ignored
  }
}

void VtScreen::SetMode(int mode, bool isPrivate, bool on) {
  if (!isPrivate) return;
  switch (mode) {
    case 7:
      autowrap_ = on;
      if (!on) wrapPending_ = false;
      break;
    case 25:
      cursorVisible_ = on;
      break;
    case 47:
    case 1047:
    case 1049:
      if (on == alternate_) break;
      if (mode == 1049 && on) saved_ = Saved{cursorColumn_, cursorRow_, style_};
      if (on) {
        savedCells_ = cells_;
        cells_.assign(cells_.size(), Blank());
      } else {
        cells_ = savedCells_;
        savedCells_.clear();
      }
      alternate_ = on;
      if (mode == 1049 && !on) {
        MoveTo(saved_.column, saved_.row);
        style_ = saved_.style;
      }
      break;
    default:
      break;
  }
}

void VtScreen::Sgr(const std::vector<Param>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    int code = p[0] < 0 ? 0 : p[0];
    if (code == 38 || code == 48) {
      // Extended colour, as 38;5;n / 38;2;r;g;b or with colons 38:5:n / 38:2::r:g:b.
      int32_t color = kDefaultColor;
      std::vector<int> rest;
      if (p.size() > 1) {
        rest.assign(p.begin() + 1, p.end());
        if (rest.size() == 5 && rest[0] == 2) rest.erase(rest.begin() + 1);  // colour space id
      } else {
        size_t want = i + 1 < params.size() && params[i + 1][0] == 5 ? 2 : 4;
        for (size_t k = 0; k < want && i + 1 < params.size(); ++k) rest.push_back(params[++i][0]);
      }
      if (rest.size() >= 2 && rest[0] == 5 && rest[1] >= 0 && rest[1] <= 255) {
        color = rest[1];
      } else if (rest.size() >= 4 && rest[0] == 2) {
        color = kDirectColor | (std::clamp(rest[1], 0, 255) << 16) |
                (std::clamp(rest[2], 0, 255) << 8) | std::clamp(rest[3], 0, 255);
      } else {
        continue;  // malformed: no change
      }
      (code == 38 ? style_.fg : style_.bg) = color;
      continue;
    }
    if (code == 0) {
      style_ = Style{};
    } else if (code == 1) {
      style_.bold = true;
    } else if (code == 22 || code == 21) {
      style_.bold = false;
    } else if (code == 5 || code == 6) {
      style_.blink = true;
    } else if (code == 25) {
      style_.blink = false;
    } else if (code == 7) {
      style_.reverse = true;
    } else if (code == 27) {
      style_.reverse = false;
    } else if (code >= 30 && code <= 37) {
      style_.fg = code - 30;
    } else if (code == 39) {
      style_.fg = kDefaultColor;
    } else if (code >= 40 && code <= 47) {
      style_.bg = code - 40;
    } else if (code == 49) {
      style_.bg = kDefaultColor;
    } else if (code >= 90 && code <= 97) {
      style_.fg = code - 90 + 8;
    } else if (code >= 100 && code <= 107) {
      style_.bg = code - 100 + 8;
    }
    // 2, 3, 4, 8, 9 and their resets change nothing this grid records.
  }
}

// ---------------------------------------------------------------- reading

std::u32string VtScreen::RowCodes(int row) const {
  assert(row >= 1 && row <= rows_);
  std::u32string out;
  for (int column = 1; column <= columns_; ++column) {
    if (At(column, row).code != kRightHalf) out += At(column, row).code;
  }
  return out;
}

std::string VtScreen::RowText(int row) const { return Utf8(RowCodes(row)); }

std::string VtScreen::TrimmedRow(int row) const {
  std::u32string codes = RowCodes(row);
  while (!codes.empty() && codes.back() == U' ') codes.pop_back();
  return Utf8(codes);
}

std::string VtScreen::Text(int column, int row, int length) const {
  assert(column >= 1 && column <= columns_ && row >= 1 && row <= rows_ && length >= 0);
  std::u32string codes;
  for (int c = column; c < column + length && c <= columns_; ++c) {
    if (At(c, row).code != kRightHalf) codes += At(c, row).code;
  }
  return Utf8(codes);
}

std::optional<std::pair<int, int>> VtScreen::Find(std::string_view utf8) const {
  std::u32string needle = DecodeUtf8(utf8);
  for (int row = 1; row <= rows_; ++row) {
    size_t at = RowCodes(row).find(needle);
    if (at != std::u32string::npos) return std::pair<int, int>{static_cast<int>(at) + 1, row};
  }
  return std::nullopt;
}

std::string VtScreen::Dump() const {
  std::string out;
  char head[64];
  std::snprintf(head, sizeof head, "screen %dx%d, cursor (%d, %d) %s, %d bell(s)\n", columns_,
                rows_, cursorColumn_, cursorRow_, cursorVisible_ ? "shown" : "hidden", bells_);
  out += head;
  for (int row = 1; row <= rows_; ++row) {
    std::snprintf(head, sizeof head, "%2d|", row);
    out += head;
    out += TrimmedRow(row);
    out += '\n';
  }
  return out;
}

}  // namespace support
