// VtScreen: a small terminal emulator that turns the bytes a program wrote into
// a grid of code points with SGR colours, a cursor, its visibility and bells.
// Invariant: every byte goes to exactly one of the UTF-8 decoder, the controls
// or an escape sequence parsed whole (CSI, OSC, DCS, short ESC forms), so an
// unknown sequence never leaks onto the grid. It acts as xterm does (deferred
// autowrap, scrolling, erasing in the current background); no scrollback.
#ifndef TAVIX_TESTS_SUPPORT_VT_SCREEN_H_
#define TAVIX_TESTS_SUPPORT_VT_SCREEN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// Colour values of a cell or of the current style.
constexpr int32_t kDefaultColor = -1;         // the terminal's own default colour
constexpr int32_t kDirectColor = 0x1000000;  // OR-ed with 0xRRGGBB for 24-bit colour

struct Style {
  int32_t fg = kDefaultColor;  // kDefaultColor, palette index 0..255, or kDirectColor | rgb
  int32_t bg = kDefaultColor;  // as fg
  bool bold = false;           // SGR 1 (off at 22)
  bool blink = false;          // SGR 5 or 6 (off at 25)
  bool reverse = false;        // SGR 7 (off at 27)
  bool operator==(const Style&) const = default;
};

// The code of the cell that holds the second column of a wide character (one
// that a UTF-8 terminal draws over two columns, such as U+65E5).
constexpr char32_t kRightHalf = 0x110000;

struct Cell {
  char32_t code = U' ';  // code point shown in the cell; a blank when erased; kRightHalf
  Style style;           // colours and flags the cell was drawn or erased with
};

// Turns a cell's colours back into a PC text attribute (bits 0-3 foreground,
// 4-6 background, 7 blink), reading ANSI colours 0..7 as the PC order black,
// red, green, brown, blue, magenta, cyan, grey and 8..15 as their bright forms.
// Empty when a colour is the default, beyond the 16 colours, or a bright
// background.
std::optional<uint8_t> PcAttribute(const Style& style);

// The UTF-8 form of one code point (U+FFFD for an invalid one).
std::string Utf8(char32_t code);
std::string Utf8(std::u32string_view codes);
// The code points of UTF-8 text (printable text only: controls are dropped).
std::u32string DecodeUtf8(std::string_view utf8);
// Terminal columns of a code point (2 for a wide character, else 1) and of text.
int CharacterColumns(char32_t code);
int DisplayColumns(std::string_view utf8);

class VtScreen {
 public:
  // A blank screen of columns x rows in the default style, cursor at (1, 1)
  // and visible. REQUIRES: columns >= 1, rows >= 1.
  explicit VtScreen(int columns = 80, int rows = 25);

  // Interprets the bytes; a sequence or UTF-8 character split across calls is
  // completed by the next call.
  void Feed(std::string_view bytes);

  // True when no escape sequence, string or UTF-8 character is in progress.
  bool Idle() const;

  // Changes the size, keeping the top-left part of the grid; the cursor is
  // clamped and the scroll margins reset to the whole screen.
  void Resize(int columns, int rows);

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

  // Cells and text; columns and rows count from 1. REQUIRES: in range.
  const Cell& At(int column, int row) const;
  // Rows and text read as characters: the second column of a wide character
  // gives nothing of its own.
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
  bool AlternateScreen() const { return alternate_; }

  // Bytes a real terminal would send back (answers to status and attribute
  // queries), taken out by this call.
  std::string TakeReplies();

 private:
  enum class State : uint8_t {
    Ground,            // text and controls
    Escape,            // after ESC
    EscapeIntermediate,  // ESC, then bytes 0x20-0x2F, awaiting the final byte
    Csi,               // after ESC [, collecting parameters and intermediates
    CsiIgnore,         // malformed CSI, skipped up to its final byte
    String,            // OSC, DCS, SOS, PM or APC body, up to BEL or ST
    StringEscape,      // ESC inside a string: ST when a backslash follows
  };

  void FeedByte(uint8_t byte);
  void Control(uint8_t byte);
  void Print(char32_t code);
  void EscapeFinal(uint8_t byte);
  void CsiDispatch(uint8_t final);
  void Sgr(const std::vector<std::vector<int>>& params);
  void SetMode(int mode, bool isPrivate, bool on);

  void LineFeed();
  void ReverseIndex();
  void ScrollUp(int top, int bottom, int count);
  void ScrollDown(int top, int bottom, int count);
  void EraseCells(int row, int fromColumn, int toColumn);
  Cell& CellAt(int column, int row);
  Cell Blank() const;
  void MoveTo(int column, int row);

  int columns_;                     // grid width, >= 1
  int rows_;                        // grid height, >= 1
  std::vector<Cell> cells_;         // row-major, (column, row) at (row-1)*columns_+column-1
  std::vector<Cell> savedCells_;    // the other buffer while the alternate screen is in use
  bool alternate_ = false;          // the alternate screen (mode 47/1047/1049) is shown
  int cursorColumn_ = 1;            // 1..columns_
  int cursorRow_ = 1;               // 1..rows_
  bool wrapPending_ = false;        // a character was written in the last column; the
                                    // next printable character wraps first
  bool autowrap_ = true;            // mode 7
  bool cursorVisible_ = true;       // mode 25
  int scrollTop_ = 1;               // top margin row, 1..scrollBottom_
  int scrollBottom_ = 1;            // bottom margin row, scrollTop_..rows_
  Style style_;                     // the style for the next character and erasures
  int bells_ = 0;                   // BEL characters seen in text (not those ending an OSC)
  char32_t lastPrinted_ = U' ';     // for REP (CSI b)

  struct Saved {
    int column = 1;             // saved cursor column
    int row = 1;                // saved cursor row
    Style style;                // saved style
  } saved_;                     // DECSC / CSI s

  State state_ = State::Ground;     // parser state
  std::string params_;              // CSI parameter bytes 0x30-0x3F so far
  std::string intermediates_;       // intermediate bytes 0x20-0x2F so far
  char32_t utf8Code_ = 0;           // code point being assembled
  int utf8Left_ = 0;                // continuation bytes still expected, 0..3
  int utf8Length_ = 0;              // total length of the sequence in progress, 2..4
  std::string replies_;             // answers not yet taken
};

}  // namespace support

#endif  // TAVIX_TESTS_SUPPORT_VT_SCREEN_H_
