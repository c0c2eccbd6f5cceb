// The test terminal: a byte-at-a-time parser of the program's few forms over
// a grid of cells; whatever else comes fails the running test.
#include "tests/support/vt_screen.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <cassert>
#include <cstdio>

#include <gtest/gtest.h>

namespace support {

namespace {

constexpr char32_t kReplacement = 0xFFFD;  // for a byte that starts no UTF-8 character
constexpr uint8_t kEsc = 0x1B;
constexpr int kFaultsReported = 5;  // failures one terminal reports in full; the rest are counted

// ANSI colour number 0..7 to the PC colour of the same name.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The decimal parameters of a CSI sequence, split at ';': each one or more
// digits with no leading zero. Empty when the text is not of that form.
std::optional<std::vector<int>> Numbers(std::string_view text) {
  // "12;40" gives {12, 40}; "", "1;" and "01" give nothing, since an empty field or a leading zero
  // is refused while a plain "0" is taken.
  std::vector<int> numbers;
  size_t start = 0;
  for (;;) {
    size_t end = std::min(text.find(';', start), text.size());
    std::string_view field = text.substr(start, end - start);
    // Five digits at most keep the value at 99999 or below, so the sum below cannot overflow an
    // int.
    if (field.empty() || field.size() > 5 || (field[0] == '0' && field.size() > 1)) return {};
    int value = 0;
    for (char c : field) {
      if (c < '0' || c > '9') return {};
      value = value * 10 + (c - '0');
    }
    numbers.push_back(value);
    if (end == text.size()) return numbers;
    start = end + 1;
  }
}

// The codes a cell shows, its marks after its character; none for a right half.
void AppendCell(const Cell& cell, std::u32string& out) {
  // The left cell has already given the wide character's code, so the right half adds nothing and
  // the text holds the character once.
  if (cell.code == kRightHalf) return;
  out += cell.code;
  for (char32_t mark : cell.marks) {
    if (mark != 0) out += mark;
  }
}

}  // namespace

std::optional<uint8_t> PcAttribute(const Style& style) {
  // A negative colour has no PC number, so such a style has no attribute at all.
  if (style.fg < 0 || style.bg < 0) return std::nullopt;
  // The table swaps the red and blue bits and bit 3 (bright) passes unchanged. Foreground 12 on
  // background 1 gives 1 | 8 = 9 and 4 << 4 = 0x40, together 0x49; blink would make it 0xC9.
  uint8_t attribute = static_cast<uint8_t>((kAnsiToPc[style.fg & 7] | (style.fg & 8)) |
                                           (kAnsiToPc[style.bg & 7] << 4));
  if (style.blink) attribute |= 0x80;
  return attribute;
}

// Strict decoding of one character: -1 with length 0 for anything malformed or cut off by the end
// of the text, so a caller must choose its own step forward then.
int32_t DecodeUtf8At(std::string_view text, size_t at, int& length) {
  assert(at < text.size());
  length = 0;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  int count;
  int32_t code;
  int32_t least;  // the smallest code point of that length: below it, an overlong form
  // 0xC0 and 0xC1 could only begin overlong forms and 0xF5 upwards only codes above U+10FFFF, so
  // they count as no lead byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return -1;
  }
  // Checked before the loop, which would otherwise read past the end of the text.
  if (text.size() - at < static_cast<size_t>(count)) return -1;
  for (int k = 1; k < count; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return -1;
    code = (code << 6) | (byte(at + k) & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below 0x800, and ED A0 80
  // to the surrogate U+D800.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
  length = count;
  return code;
}

std::string Utf8(char32_t code) {
  std::string out;
  // Codes that UTF-8 cannot carry are replaced, so the result is well formed for every input.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacement;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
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

std::string Utf8(std::u32string_view codes) {
  std::string out;
  for (char32_t c : codes) out += Utf8(c);
  return out;
}

std::u32string DecodeUtf8(std::string_view utf8) {
  std::u32string codes;
  for (size_t i = 0; i < utf8.size();) {
    int length;
    int32_t code = DecodeUtf8At(utf8, i, length);
    codes += code < 0 ? kReplacement : static_cast<char32_t>(code);
    // After a bad byte decoding resumes at the very next one, so nothing valid is swallowed: E2 82
    // 41 gives two replacement characters and then 'A'.
    i += code < 0 ? 1 : static_cast<size_t>(length);
  }
  return codes;
}

// Columns a character takes: 0 for controls and whatever the C library gives no width, else 1 or
// 2. ASCII is answered without a locale; the rest counts as 1 when C.UTF-8 cannot be had.
int CharacterColumns(char32_t code) {
  if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return 0;
  if (code < 0x7F) return 1;
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return 1;
  // wcwidth goes by the calling thread's locale, so that is switched for this one call and put
  // back; the test's own locale does not affect the widths.
  locale_t previous = uselocale(utf8);
  int columns = wcwidth(static_cast<wchar_t>(code));
  uselocale(previous);
  // wcwidth returns -1 for a character it cannot print, which becomes 0 so that sums of columns
  // stay right.
  return columns == 1 || columns == 2 ? columns : 0;
}

bool IsCombiningMark(char32_t code) {
  // Only characters without a column of their own can be marks; Print relies on this to send them
  // to Mark before it looks at the width.
  if (code < 0x300 || CharacterColumns(code) != 0) return false;
  if ((code >= 0xFE00 && code <= 0xFE0F) || (code >= 0xE0100 && code <= 0xE01EF) ||
      (code >= 0x180B && code <= 0x180F)) {
    // Being no marks and having no width, these end as a fault in Print.
    return false;  // variation selectors
  }
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return false;
  static const wctype_t combining = wctype_l("combining", utf8);
  return combining != 0 && iswctype_l(static_cast<wint_t>(code), combining, utf8) != 0;
}

int DisplayColumns(std::string_view utf8) {
  int columns = 0;
  for (char32_t code : DecodeUtf8(utf8)) columns += CharacterColumns(code);
  return columns;
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    // As unsigned, bytes from 0x80 up are not taken for controls where char is signed, and UTF-8
    // text passes unchanged.
    auto b = static_cast<unsigned char>(c);
    if (b == kEsc) {
      out += "\\e";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

VtScreen::VtScreen(int columns, int rows) : columns_(columns), rows_(rows) {
  assert(columns >= 1 && rows >= 1);
  // Cells lie row by row from the top left, the layout CellAt, LineFeed and Resize count on.
  cells_.assign(static_cast<size_t>(columns_) * rows_, Cell{});
}

// True between characters and sequences, when no byte received so far still waits for others to
// complete it.
bool VtScreen::Idle() const { return state_ == State::kGround && utf8Length_ == 0; }

void VtScreen::Feed(std::string_view bytes) {
  for (char c : bytes) {
    FeedByte(static_cast<uint8_t>(c));
    // Counted after the byte is handled, so a fault raised by it reports that byte's own offset.
    ++offset_;
  }
}

void VtScreen::Fault(std::string_view what, std::string_view bytes) {
  // Counting goes on past the reporting limit, so one broken stream does not bury the test's
  // output.
  ++faults_;
  if (faults_ > kFaultsReported) return;
  ADD_FAILURE() << "the terminal got " << what << ": \"" << Printable(bytes)
                << "\", ending at byte " << offset_ << " of its input, cursor at ("
                << cursorColumn_ << ", " << cursorRow_ << ")"
                << (faults_ == kFaultsReported ? "; further faults are not reported" : "");
}

// ---------------------------------------------------------------- parsing

void VtScreen::FeedByte(uint8_t byte) {
  // Each byte is handled by the state the earlier ones left. A byte that breaks off a character or
  // sequence is not lost: after the fault it is handled again as the start of something new.
  switch (state_) {
    case State::kGround:
      if (utf8Length_ > 0) {
        if ((byte & 0xC0) == 0x80) {
          utf8_ += static_cast<char>(byte);
          // The character is decoded only once its lead byte's count is reached; until then
          // nothing is drawn.
          if (utf8_.size() < utf8Length_) return;
          int length;
          int32_t code = DecodeUtf8At(utf8_, 0, length);
          if (code < 0) {
            Fault("an overlong form, a surrogate or a code above U+10FFFF", utf8_);
          } else {
            Print(static_cast<char32_t>(code));
          }
          utf8_.clear();
          utf8Length_ = 0;
          return;
        }
        // No return follows: the byte that cut the character short is then handled as usual. E2
        // followed by 'A' gives one fault and a printed 'A'.
        Fault("a UTF-8 character cut short", utf8_);
        utf8_.clear();
        utf8Length_ = 0;
      }
      if (byte < 0x20 || byte == 0x7F) {
        Control(byte);
      } else if (byte < 0x80) {
        Print(byte);
      } else if (byte >= 0xC2 && byte <= 0xF4) {
        utf8_.assign(1, static_cast<char>(byte));
        // The length comes from the lead byte alone: C2..DF two, E0..EF three, F0..F4 four. Wrong
        // combinations show when the whole is decoded.
        utf8Length_ = byte <= 0xDF ? 2 : byte <= 0xEF ? 3 : 4;
      } else {
        Fault("a byte that starts no UTF-8 character", std::string(1, static_cast<char>(byte)));
      }
      return;

    case State::kEscape:
      sequence_ += static_cast<char>(byte);
      if (byte == '[') {
        state_ = State::kCsi;
      } else if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
        state_ = State::kString;
        // Reported once at its opening; the string's contents are then swallowed up to its end
        // instead of being drawn as text.
        Fault("a string sequence the program does not send", sequence_);
      } else if (byte >= 0x20 && byte <= 0x2F) {
        // An intermediate byte: the sequence goes on to its final byte.
      } else {
        state_ = State::kGround;
        Fault("an escape sequence the program does not send", sequence_);
        // A control or 8-bit byte is no final byte, so it is handled afresh: after ESC ESC the
        // second one opens a new sequence. A printable byte belongs to the refused sequence and is
        // dropped with it.
        if (byte < 0x20 || byte >= 0x7F) FeedByte(byte);
      }
      return;

    case State::kString:
      if (byte == 0x07) state_ = State::kGround;
      // An escape may be the first half of the terminator ESC \, which the next byte decides.
      if (byte == kEsc) state_ = State::kStringEscape;
      return;

    case State::kStringEscape:
      state_ = State::kGround;
      if (byte != '\\') {
        // Control moves the state to kEscape, so the byte fed next is read as the second of that
        // new sequence.
        Control(kEsc);  // the string ended unterminated; a new sequence begins
        FeedByte(byte);
      }
      return;

    case State::kCsi:
      // Parameter and intermediate bytes are only collected; the first byte in 0x40..0x7E is the
      // final one and names the action.
      if (byte >= 0x20 && byte <= 0x3F) {
        sequence_ += static_cast<char>(byte);
      } else if (byte >= 0x40 && byte <= 0x7E) {
        sequence_ += static_cast<char>(byte);
        state_ = State::kGround;
        CsiDispatch(byte);
      } else {
        state_ = State::kGround;
        Fault("a sequence cut short by a control or 8-bit byte", sequence_);
        FeedByte(byte);
      }
      return;
  }
}

void VtScreen::Control(uint8_t byte) {
  // A bell neither draws nor moves the cursor, so a mark may still join the character before it.
  // After the other controls it may not.
  if (byte != 0x07) markColumn_ = 0;
  switch (byte) {
    case 0x07:
      ++bells_;
      break;
    case 0x0A:
      LineFeed();
      break;
    case 0x0D:
      cursorColumn_ = 1;
      // A carriage return on a filled row stays on that row: the wrap that was due is dropped.
      rowFilled_ = false;
      break;
    case kEsc:
      state_ = State::kEscape;
      sequence_.assign(1, static_cast<char>(kEsc));
      break;
    default:
      Fault("a raw control byte", std::string(1, static_cast<char>(byte)));
      break;
  }
}

void VtScreen::CsiDispatch(uint8_t final) {
  markColumn_ = 0;
  // Strips ESC, '[' and the final byte: ESC[12;40H has 8 bytes, and the 5 from index 2 are
  // "12;40".
  const std::string_view body = std::string_view(sequence_).substr(2, sequence_.size() - 3);
  if ((final == 'h' || final == 'l') && body == "?25") {
    cursorVisible_ = final == 'h';
    return;
  }
  std::optional<std::vector<int>> numbers = Numbers(body);
  // The row comes first. Both numbers must be given; the short forms with defaults end as a fault.
  if (final == 'H' && numbers && numbers->size() == 2) {
    const int row = (*numbers)[0], column = (*numbers)[1];
    if (row < 1 || row > rows_ || column < 1 || column > columns_) {
      // Refused rather than clamped to the edge, so a wrong position fails the test; the cursor
      // stays where it was.
      Fault("a cursor move off the screen", sequence_);
      return;
    }
    cursorRow_ = row;
    cursorColumn_ = column;
    rowFilled_ = false;
    return;
  }
  if (final == 'J' && body == "2") {
    // Blanks take the current colours but never blink. The cursor does not move.
    for (Cell& cell : cells_) cell = Cell{U' ', Style{style_.fg, style_.bg, false}};
    return;
  }
  if (final == 'm' && body == "0") {
    style_ = Style{};
    return;
  }
  if (final == 'm' && numbers && (numbers->size() == 3 || numbers->size() == 4)) {
    const std::vector<int>& n = *numbers;
    const bool fgKnown = (n[1] >= 30 && n[1] <= 37) || (n[1] >= 90 && n[1] <= 97);
    // Accepted are 0;fg;bg and 0;fg;bg;5, which set the whole style at once. 0;93;44;5 gives
    // foreground 93 - 90 + 8 = 11, background 4 and blink.
    if (n[0] == 0 && fgKnown && n[2] >= 40 && n[2] <= 47 && (n.size() == 3 || n[3] == 5)) {
      style_.fg = n[1] < 90 ? n[1] - 30 : n[1] - 90 + 8;
      style_.bg = n[2] - 40;
      style_.blink = n.size() == 4;
      return;
    }
  }
  // Everything not matched exactly above arrives here, with the style, cursor and cells untouched.
  Fault("a sequence the program does not send", sequence_);
}

// ---------------------------------------------------------------- grid

Cell& VtScreen::CellAt(int column, int row) {
  // Columns and rows count from 1: on 80 columns, column 3 of row 2 is cell 80 + 2 = 82.
  return cells_[static_cast<size_t>(row - 1) * columns_ + (column - 1)];
}

const Cell& VtScreen::At(int column, int row) const {
  assert(column >= 1 && column <= columns_ && row >= 1 && row <= rows_);
  return cells_[static_cast<size_t>(row - 1) * columns_ + (column - 1)];
}

// Draws one character at the cursor in the current style. Characters that cannot be shown as a
// real terminal would show them are faulted and leave the cells unchanged.
void VtScreen::Print(char32_t code) {
  if (IsCombiningMark(code)) return Mark(code);
  const int width = CharacterColumns(code);
  if (width == 0) {
    Fault("a character no terminal column shows", Utf8(code));
    return;
  }
  // The wrap is put off until a further character comes. The 80th of 80 columns leaves the cursor
  // on column 80, so a row can be filled to its end, even the bottom one, without scrolling.
  if (rowFilled_) {
    if (cursorRow_ == rows_) {
      Fault("a character past the last cell, which scrolls the screen", Utf8(code));
      return;
    }
    cursorColumn_ = 1;  // it wraps: the next row, which is there to take it
    ++cursorRow_;
    rowFilled_ = false;
  }
  // Tested after the wrap, so it concerns a character that finds only the last column free.
  if (width == 2 && cursorColumn_ == columns_) {
    Fault("a wide character across the right edge", Utf8(code));
    return;
  }
  // A wide character partly overwritten leaves a blank in its other column.
  if (CellAt(cursorColumn_, cursorRow_).code == kRightHalf && cursorColumn_ > 1) {
    CellAt(cursorColumn_ - 1, cursorRow_) = Cell{U' ', CellAt(cursorColumn_ - 1, cursorRow_).style};
  }
  const int end = cursorColumn_ + width - 1;  // last column this character takes
  // The same for a wide character whose left half is overwritten: with one in columns 5 and 6,
  // another drawn in 4 and 5 ends at 5, and column 6 becomes blank.
  if (end < columns_ && CellAt(end + 1, cursorRow_).code == kRightHalf) {
    CellAt(end + 1, cursorRow_) = Cell{U' ', CellAt(end + 1, cursorRow_).style};
  }
  CellAt(cursorColumn_, cursorRow_) = Cell{code, style_};
  if (width == 2) CellAt(end, cursorRow_) = Cell{kRightHalf, style_};
  // Kept before the cursor moves on: it is the character's first column, where a following mark is
  // stored.
  markColumn_ = cursorColumn_;
  cursorColumn_ = end;
  // On the last column the cursor stays put and rowFilled_ alone records that the next character
  // wraps.
  if (cursorColumn_ == columns_) {
    rowFilled_ = true;
  } else {
    ++cursorColumn_;
  }
}

// Terminals join a mark to the cell they wrote last, or to the cell before
// the cursor; they agree only when the mark follows its character at once.
void VtScreen::Mark(char32_t code) {
  if (markColumn_ == 0) {
    Fault("a combining mark that follows no character", Utf8(code));
    return;
  }
  // A column is enough to find the cell: line feeds, cursor moves and resizes clear markColumn_,
  // so a mark does not land on another row.
  Cell& cell = CellAt(markColumn_, cursorRow_);
  // Zero means a free place, so marks fill the cell in the order they came and are read back in
  // that order.
  for (char32_t& mark : cell.marks) {
    if (mark == 0) {
      mark = code;
      return;
    }
  }
  Fault("a combining mark past the ones a terminal keeps in a cell", Utf8(code));
}

void VtScreen::LineFeed() {
  // The column is kept, as only a carriage return goes back to column 1, but a due wrap is
  // dropped; otherwise the next character would go down a second row.
  rowFilled_ = false;
  markColumn_ = 0;
  if (cursorRow_ < rows_) {
    ++cursorRow_;
    return;
  }
  // On the bottom row the screen scrolls: the top row goes, and a blank one in the current colours
  // joins at the end, so the number of cells stays the same.
  cells_.erase(cells_.begin(), cells_.begin() + columns_);
  cells_.resize(cells_.size() + columns_, Cell{U' ', Style{style_.fg, style_.bg, false}});
}

void VtScreen::Resize(int columns, int rows) {
  assert(columns >= 1 && rows >= 1);
  std::vector<Cell> cells(static_cast<size_t>(columns) * rows, Cell{});
  for (int row = 1; row <= std::min(rows, rows_); ++row) {
    for (int column = 1; column <= std::min(columns, columns_); ++column) {
      // The new grid is indexed with the new width while CellAt still uses the old one, so
      // columns_ and rows_ may change only after the copy. Cells outside the common part are lost
      // or start blank.
      cells[static_cast<size_t>(row - 1) * columns + column - 1] = CellAt(column, row);
    }
  }
  cells_.swap(cells);
  columns_ = columns;
  rows_ = rows;
  // A cursor now outside is pulled to the edge: column 95 becomes 80 when the width shrinks to 80.
  cursorColumn_ = std::min(cursorColumn_, columns_);
  cursorRow_ = std::min(cursorRow_, rows_);
  rowFilled_ = false;
  markColumn_ = 0;
}

// ---------------------------------------------------------------- reading

std::u32string VtScreen::RowCodes(int row) const {
  assert(row >= 1 && row <= rows_);
  std::u32string out;
  for (int column = 1; column <= columns_; ++column) AppendCell(At(column, row), out);
  return out;
}

std::string VtScreen::RowText(int row) const { return Utf8(RowCodes(row)); }

std::string VtScreen::TrimmedRow(int row) const {
  // Only the codes are looked at, so blanks with a coloured background are trimmed too.
  std::u32string codes = RowCodes(row);
  while (!codes.empty() && codes.back() == U' ') codes.pop_back();
  return Utf8(codes);
}

std::string VtScreen::Text(int column, int row, int length) const {
  assert(column >= 1 && column <= columns_ && row >= 1 && row <= rows_ && length >= 0);
  std::u32string codes;
  // The length counts columns, not characters, and stops at the right edge. A wide character is
  // included whole if its left half is in the range, and left out if only its right half is.
  for (int c = column; c < column + length && c <= columns_; ++c) AppendCell(At(c, row), codes);
  return Utf8(codes);
}

// Searches row by row from the top, so a text that runs on into the next row is not found.
std::optional<std::pair<int, int>> VtScreen::Find(std::string_view utf8) const {
  std::u32string needle = DecodeUtf8(utf8);
  for (int row = 1; row <= rows_; ++row) {
    std::u32string codes;
    std::vector<int> columnOf;  // the column of the cell each code of codes is shown in
    for (int column = 1; column <= columns_; ++column) {
      AppendCell(At(column, row), codes);
      // Codes and columns differ once there are wide characters or marks: a wide character
      // followed by 'a' has columns 1 and 3. A right half adds no code, so it adds no entry here
      // either.
      columnOf.resize(codes.size(), column);
    }
    size_t at = codes.find(needle);
    if (at != std::u32string::npos) return std::pair<int, int>{columnOf[at], row};
  }
  return std::nullopt;
}

std::string VtScreen::Dump() const {
  std::string out;
  char head[80];
  std::snprintf(head, sizeof head, "screen %dx%d, cursor (%d, %d) %s, %d bell(s)\n", columns_,
                rows_, cursorColumn_, cursorRow_, cursorVisible_ ? "shown" : "hidden", bells_);
  out += head;
  for (int row = 1; row <= rows_; ++row) {
    std::snprintf(head, sizeof head, "%2d|", row);
    out += head;
    // Trailing blanks are left out, so the picture in a failure message stays short.
    out += TrimmedRow(row);
    out += '\n';
  }
  return out;
}

}  // namespace support
