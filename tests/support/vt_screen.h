// VtScreen: the test terminal. It knows exactly what the program sends and
// turns it into a grid of code points with PC colours, a cursor, its
// visibility and bells. Invariant: every byte is part of one of those units,
// or the running test fails (a gtest failure naming the bytes and their
// offset); such bytes never reach the grid. So whatever drives it checks for
// free that nothing else reached the terminal. No scrollback, no other modes.
//
// Known: CUP ESC[row;columnH inside the screen, SGR ESC[0m and
// ESC[0;<30-37|90-97>;<40-47>m with ;5 for blink, ESC[?25l / ESC[?25h,
// ESC[2J, CR, LF (at the last row it scrolls: asked for), BEL, and UTF-8 text
// of printable characters one or two columns wide (U+65E5 takes two) and of
// combining marks, as terminals treat them: a mark joins the cell of the
// character printed just before it (the left cell of a wide one) and moves
// nothing. Writing over either half of a wide character blanks the other.
// A character after one that filled a row's last column goes on the next
// row. Failures: any other sequence or control byte, malformed UTF-8, a C1
// control or another character of no width that is no mark (a format
// character, a variation selector: terminals differ on them), a mark that
// follows no character printed just before it or would be a cell's third (a
// terminal keeps two), a cursor move off the screen, a wide character with
// one column left on its row, and a character after the last cell, which
// would scroll the screen unasked.
#ifndef TAVIX_TESTS_SUPPORT_VT_SCREEN_H_
#define TAVIX_TESTS_SUPPORT_VT_SCREEN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support {

constexpr int kDefaultColor = -1;  // the terminal's own default colour

// Colours of a cell or of the current style, as the sequences set them.
struct Style {
  int fg = kDefaultColor;  // kDefaultColor, or ANSI 0..7 (SGR 30-37) and 8..15 (SGR 90-97)
  int bg = kDefaultColor;  // kDefaultColor, or ANSI 0..7 (SGR 40-47)
  bool blink = false;      // SGR 5
  bool operator==(const Style&) const = default;
};

// The code of the cell that holds the second column of a wide character.
constexpr char32_t kRightHalf = 0x110000;

constexpr int kMarksKept = 2;  // combining marks a terminal keeps in a cell

struct Cell {
  char32_t code = U' ';             // code point shown in the cell; a blank when erased; kRightHalf
  Style style;                      // colours the cell was drawn or erased with
  char32_t marks[kMarksKept] = {};  // combining marks shown with it, in order; 0 for none
};

// Turns a cell's colours back into a PC text attribute (bits 0-3 foreground,
// 4-6 background, 7 blink), reading ANSI colours 0..7 as the PC order black,
// red, green, brown, blue, magenta, cyan, grey and 8..15 as their bright
// forms. Empty when a colour is the default.
std::optional<uint8_t> PcAttribute(const Style& style);

// The code point of the UTF-8 character that starts at text[at], its byte
// count in length; -1 (length 0) when the bytes there spell none: a
// continuation or invalid lead, a cut or overlong form, a surrogate or a code
// above U+10FFFF. REQUIRES: at < text.size().
int32_t DecodeUtf8At(std::string_view text, size_t at, int& length);
// The UTF-8 form of one code point (U+FFFD for an invalid one).
std::string Utf8(char32_t code);
std::string Utf8(std::u32string_view codes);
// The code points of UTF-8 text, U+FFFD for each byte that starts none.
std::u32string DecodeUtf8(std::string_view utf8);
// Terminal columns of a code point: 1, 2 for a wide character, 0 for a
// control, a combining mark or another character a terminal cannot show.
int CharacterColumns(char32_t code);
// A combining mark (of no width, combining by the C.UTF-8 locale's table),
// not a variation selector.
bool IsCombiningMark(char32_t code);
int DisplayColumns(std::string_view utf8);  // of text: the sum over its characters
// A readable one-line form of the bytes (controls and ESC escaped), for messages.
std::string Printable(std::string_view bytes);

class VtScreen {
 public:
  // A blank screen of columns x rows in the default style, cursor at (1, 1)
  // and visible. REQUIRES: columns >= 1, rows >= 1.
  explicit VtScreen(int columns = 80, int rows = 25);

  // Interprets the bytes; a sequence or UTF-8 character split across calls is
  // completed by the next call. Fails the running test on what it does not know.
  void Feed(std::string_view bytes);

  // True when no escape sequence or UTF-8 character is in progress.
  bool Idle() const;

  // Changes the size, keeping the top-left part of the grid; the cursor is
  // clamped.
  void Resize(int columns, int rows);

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

  // Cells and text; columns and rows count from 1. REQUIRES: in range.
  const Cell& At(int column, int row) const;
  // Rows and text read as characters, each followed by its marks: the second
  // column of a wide character gives nothing of its own.
  std::u32string RowCodes(int row) const;  // all columns of the row
  std::string RowText(int row) const;      // UTF-8, all columns, trailing blanks kept
  std::string TrimmedRow(int row) const;   // UTF-8, trailing blanks cut
  // UTF-8 text of `length` cells from (column, row), cut at the right edge.
  std::string Text(int column, int row, int length) const;
  // The first (column, row) where the UTF-8 text starts on one row, if any.
  std::optional<std::pair<int, int>> Find(std::string_view utf8) const;
  bool Contains(std::string_view utf8) const { return Find(utf8).has_value(); }
  // Every row, trimmed, numbered, with the cursor; for failure messages.
  std::string Dump() const;

  int CursorColumn() const { return cursorColumn_; }
  int CursorRow() const { return cursorRow_; }
  bool CursorVisible() const { return cursorVisible_; }
  int BellCount() const { return bells_; }
  const Style& CurrentStyle() const { return style_; }

 private:
  enum class State : uint8_t {
    kGround,        // text and controls
    kEscape,        // after ESC, and any intermediate bytes 0x20-0x2F
    kCsi,           // after ESC [, collecting bytes 0x20-0x3F up to a final byte
    kString,        // an OSC, DCS, SOS, PM or APC body (already failed), up to BEL or ST
    kStringEscape,  // ESC inside such a body: ST when a backslash follows
  };

  void FeedByte(uint8_t byte);
  void Control(uint8_t byte);
  void Print(char32_t code);
  void Mark(char32_t code);
  void CsiDispatch(uint8_t final);
  void LineFeed();
  Cell& CellAt(int column, int row);
  // Fails the running test: what went wrong, with the bytes concerned.
  void Fault(std::string_view what, std::string_view bytes);

  int columns_;               // grid width, >= 1
  int rows_;                  // grid height, >= 1
  std::vector<Cell> cells_;   // row-major, (column, row) at (row-1)*columns_+column-1
  int cursorColumn_ = 1;      // 1..columns_
  int cursorRow_ = 1;         // 1..rows_
  bool rowFilled_ = false;    // a character filled the last column; the cursor stays on it,
                              // and the next character goes on the next row
  int markColumn_ = 0;        // column of the cell a mark would join: the character printed
                              // last, on the cursor row, when nothing came since; 0: none
  bool cursorVisible_ = true; // ESC[?25h / ESC[?25l
  Style style_;               // the style for the next character and the clear
  int bells_ = 0;             // BEL bytes seen
  int faults_ = 0;            // failures reported, the first kFaultsReported in full
  uint64_t offset_ = 0;       // bytes fed so far, for the failure messages

  State state_ = State::kGround;  // parser state
  std::string sequence_;          // the bytes of the sequence in progress, ESC included
  std::string utf8_;              // the bytes of the UTF-8 character in progress
  size_t utf8Length_ = 0;         // the length its lead byte gives, 2..4; 0 for none
};

}  // namespace support

#endif  // TAVIX_TESTS_SUPPORT_VT_SCREEN_H_
