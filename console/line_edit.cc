// Key reader and line-edit field.
#include "console/line_edit.h"

#include <cassert>
#include <cstring>
#include <string_view>

#include "console/alerts.h"
#include "console/checked_console.h"
#include "console/file_names.h"
#include "console/line_edit_testing.h"
#include "platform/terminal/console.h"
#include "platform/text/cp437.h"

namespace console {

namespace {

// Key codes the field acts on; from 128 up they are 128 + scan code.
constexpr uint8_t kCtrlA = 1;        // Home
constexpr uint8_t kCtrlC = 3;        // the user's stop
constexpr uint8_t kCtrlD = 4;        // Right
constexpr uint8_t kCtrlF = 6;        // End
constexpr uint8_t kCtrlG = 7;        // Del
constexpr uint8_t kBackspace = 8;    // also Ctrl-H
constexpr uint8_t kEnter = 13;
constexpr uint8_t kCtrlS = 19;       // Left
constexpr uint8_t kCtrlY = 25;       // cut to the end
constexpr uint8_t kEsc = 27;
constexpr uint8_t kHomeKey = 199;    // scan code 71
constexpr uint8_t kLeftKey = 203;    // scan code 75
constexpr uint8_t kRightKey = 205;   // scan code 77
constexpr uint8_t kEndKey = 207;     // scan code 79
constexpr uint8_t kDelKey = 211;     // scan code 83
constexpr uint8_t kExtendedBase = 128;  // added to a scan code below 128

constexpr uint8_t kFirstPrintable = 32;  // the blank
constexpr uint8_t kLastPrintable = 126;  // '~'; 127 is never inserted

testing::FieldObserver fieldObserver = nullptr;  // a test's watch, told after every key; nullptr: none
testing::KeyCodeSource keyCodeSource = nullptr;  // a test's stand-in keyboard; nullptr: ReadKeyCode

// ---- screen ------------------------------------------------------------------

// The field's characters from chars on, as text for the console.
std::string_view Chars(const uint8_t* chars, int count) {
  return std::string_view(reinterpret_cast<const char*>(chars), static_cast<size_t>(count));
}

// ---- field state ---------------------------------------------------------------

// One field for the duration of an EditLineChars call.
struct Field {
  uint8_t& length;  // the caller's length byte: bytes of the text, 0..limit
  uint8_t* chars;   // the caller's bytes, position i (from 1) at chars[i - 1]
  int capacity;     // storage of chars, 1..255
  int limit;        // width bounded by the capacity: the field's columns and greatest length
  int column;       // first column of the field, window-relative, from 1
  int row;          // row of the field, window-relative, from 1
  int index;        // cursor index: bytes before the cursor, 0..length, at a character's start
  bool firstKey;    // set until the first key of the call has been handled
};

// The field invariant, for asserts.
[[maybe_unused]] bool FieldIsSound(const Field& f) {
  return f.limit >= 0 && f.limit <= f.capacity && f.length <= f.limit && f.index >= 0 &&
         f.index <= f.length;
}

// ---- characters --------------------------------------------------------------

// The bytes of the character at 0-based position p (below the length), as
// the screen shows it in a cell (GlyphUnitAt): a UTF-8 character whole with
// the combining marks that join it, any other byte alone.
platform::GlyphUnit UnitAt(const Field& f, int p) {
  return platform::GlyphUnitAt(f.chars + p, f.length - p);
}
int CharLength(const Field& f, int p) { return UnitAt(f, p).length; }

// The start of the character that holds the byte before position p (above 0).
int CharStartBefore(const Field& f, int p) {
  int start = 0;
  for (int next = 0; next < p; next += CharLength(f, next)) start = next;
  return start;
}

// The start of the character that holds position p, or p itself at the
// length. A deletion can join a lone lead byte with continuation bytes after
// it into one character, with the cursor inside it: it goes to its start.
int CharStartAt(const Field& f, int p) { return p < f.length ? CharStartBefore(f, p + 1) : p; }

// ---- screen ------------------------------------------------------------------

// The cells from the window's left edge on the field row (across rows, a row
// being the window's width) to where the glyph write of the text puts the
// character at position p, or to where the text ends when p is the length.
// What is written past the window's right edge goes on at the start of the
// next row, and a wide character that would cross that edge starts there
// (GlyphWrapSkip), so the cells of the text are laid out as it writes: each
// character its cells, its marks none.
// REQUIRES: p is the start of a character, or the length.
int CellOffset(const Field& f, int p) {
  const int columns = platform::WindowColumns();
  int offset = f.column - 1;
  for (int at = 0; at <= p && at < f.length;) {
    const platform::GlyphUnit unit = UnitAt(f, at);
    const int cells = unit.cells <= columns ? unit.cells : 1;  // too wide: one blank cell
    offset += platform::GlyphWrapSkip(offset % columns + 1, cells, columns);
    if (at == p) break;
    offset += cells;
    at += unit.length;
  }
  return offset;
}

// Places the screen cursor on the cell of the character at position p (or
// just past the text); a place below the window's last row is ignored by
// the console, as any outside it.
void PlaceFieldAt(const Field& f, int p) {
  const int columns = platform::WindowColumns();
  const int offset = CellOffset(f, p);
  platform::PlaceCursor(offset % columns + 1, f.row + offset / columns);
}

void PlaceFieldCursor(const Field& f) { PlaceFieldAt(f, f.index); }

// Writes the text from position p to its end, then blanks over what it took
// beyond that before the edit (oldEnd, a CellOffset of the length), at least
// minBlanks of them.
void RedrawFrom(const Field& f, int p, int oldEnd, int minBlanks) {
  PlaceFieldAt(f, p);
  WriteGlyphs(Chars(f.chars + p, f.length - p));
  const int freed = oldEnd - CellOffset(f, f.length);
  WriteBlanks(freed > minBlanks ? freed : minBlanks);
}

// Blanks the field's width from the character at position p on, and more
// when the text drawn there reaches further (its characters moved to the
// next row leave cells that the width does not count).
void BlankFrom(const Field& f, int p) {
  const int drawn = CellOffset(f, f.length) - CellOffset(f, p);
  WriteBlanks(drawn > f.limit ? drawn : f.limit);
}

// Removes the character at 0-based position p, which is below the length.
void RemoveAt(Field& f, int p) {
  const int length = CharLength(f, p);
  std::memmove(f.chars + p, f.chars + p + length, f.length - p - length);
  f.length = static_cast<uint8_t>(f.length - length);
}

uint8_t NextKeyCode() {
#ifndef NDEBUG
  if (keyCodeSource != nullptr) return keyCodeSource();  // a test's feed
#endif
  return ReadKeyCode();
}

// ---- editing -------------------------------------------------------------------

// A printable code: inserted at the cursor when there is room in front of the
// cursor and the code is allowed; otherwise refused with a beep.
void TypeCharacter(Field& f, uint8_t code, const CharSet& allowed) {
  if (f.index >= f.limit || !allowed.Contains(code)) {
    Beep();
    return;
  }
  if (f.firstKey) {
    // The first key replaces the offered text; the cursor stands at column 1
    // of the field since the index is 0.
    BlankFrom(f, 0);
    f.length = 0;
    PlaceFieldCursor(f);
  }
  const int oldEnd = CellOffset(f, f.length);
  // A full field loses its last character (all its bytes); the cursor stands
  // before it, as the index is below the limit.
  if (f.length == f.limit) RemoveAt(f, CharStartBefore(f, f.length));
  std::memmove(f.chars + f.index + 1, f.chars + f.index, f.length - f.index);
  f.chars[f.index] = code;
  ++f.length;
  // From where the new character now is: a character there before it may
  // have stood at the next row's start.
  RedrawFrom(f, f.index, oldEnd, 0);
  // Past it, and past the marks after it that now join it.
  f.index += CharLength(f, f.index);
}

// The editing keys; every other code is ignored without a beep.
void ApplyEditingKey(Field& f, uint8_t code) {
  switch (code) {
    case kCtrlS:
    case kLeftKey:
      if (f.index > 0) f.index = CharStartBefore(f, f.index);
      break;
    case kCtrlD:
    case kRightKey:
      if (f.index < f.length) f.index += CharLength(f, f.index);
      break;
    case kCtrlA:
    case kHomeKey:
      f.index = 0;
      break;
    case kCtrlF:
    case kEndKey:
      f.index = f.length;
      break;
    case kCtrlG:
    case kDelKey:
      if (f.index < f.length) {
        const int oldEnd = CellOffset(f, f.length);
        RemoveAt(f, f.index);
        f.index = CharStartAt(f, f.index);
        RedrawFrom(f, f.index, oldEnd, 1);
      }
      break;
    case kBackspace:
      if (f.index > 0) {
        const int oldEnd = CellOffset(f, f.length);
        const int start = CharStartBefore(f, f.index);
        RemoveAt(f, start);
        WriteChar(kBackspace);  // one column left, erasing nothing
        // The 8 stops at the window's left edge, and a character may span
        // cells: the text is written again from the place of its new start.
        f.index = CharStartAt(f, start);
        RedrawFrom(f, f.index, oldEnd, 1);
      }
      break;
    case kCtrlY:
      // Blanks the field's width from the cursor, so past the field's end when
      // the cursor is not at its start.
      BlankFrom(f, f.index);
      f.length = static_cast<uint8_t>(f.index);
      break;
    default:
      break;
  }
}

void TellObserver(const Field& f, uint8_t code) {
#ifndef NDEBUG
  if (fieldObserver == nullptr) return;  // no test's watch
  fieldObserver(testing::FieldState{f.index, f.length, f.limit, f.capacity, code});
#else
  (void)f, (void)code;
#endif
}

}  // namespace

// ---- CharSet -----------------------------------------------------------------------

CharSet::CharSet() { std::memset(bits, 0, sizeof bits); }

CharSet CharSet::Range(int first, int last) {
  assert(first >= 0 && last <= 255);
  CharSet set;
  for (int c = first; c <= last; ++c) set.Add(static_cast<uint8_t>(c));
  return set;
}

void CharSet::Add(uint8_t code) { bits[code / 8] |= static_cast<uint8_t>(1u << (code % 8)); }

bool CharSet::Contains(uint8_t code) const { return (bits[code / 8] >> (code % 8)) & 1u; }

// ---- keys ----------------------------------------------------------------------------

uint8_t ReadKeyCode() {
  uint8_t code = TakeKey();
  if (code == 0 && platform::KeyWaiting()) {
    const uint8_t scan = TakeKey();
    code = scan < kExtendedBase ? static_cast<uint8_t>(scan + kExtendedBase) : scan;
  }
  if (code == kCtrlC) FatalStop("Program terminated by user");
  return code;
}

// ---- the field -------------------------------------------------------------------------

void EditLineChars(uint8_t& length, uint8_t* chars, int capacity, uint8_t width, uint8_t column,
                   uint8_t row, CharSet allowed, CharSet terminators, uint8_t& key) {
  assert(capacity >= 1 && capacity <= 255);
  assert(length <= capacity);
  Field f{length, chars, capacity, width < capacity ? width : capacity, column, row, 0, true};
  if (f.length > f.limit) f.length = static_cast<uint8_t>(f.limit);  // cut to the field

  PlaceFieldAt(f, 0);
  WriteGlyphs(Chars(f.chars, f.length));

  for (;;) {
    PlaceFieldCursor(f);
    const uint8_t code = NextKeyCode();
    const uint8_t upper = UpperCasedCode(code);
    const bool ends = terminators.Contains(upper);  // a printable terminator is never inserted
    if (!ends) {
      if (code >= kFirstPrintable && code <= kLastPrintable) {
        TypeCharacter(f, code, allowed);
      } else {
        ApplyEditingKey(f, code);
      }
    }
    f.firstKey = false;  // whatever the key was
    assert(FieldIsSound(f));
    assert(f.index == CharStartAt(f, f.index));  // the cursor stands between characters
    TellObserver(f, code);
    if (ends) {
      key = upper;
      break;
    }
  }

  f.index = f.length;
  PlaceFieldCursor(f);
  WriteBlanks(f.limit - f.length);
}

bool PromptField(platform::FileName& name, bool mustExist) {
  // The place is taken once: every pass of the edit starts there.
  const uint8_t column = static_cast<uint8_t>(platform::CursorColumn());
  const uint8_t row = static_cast<uint8_t>(platform::CursorRow());
  const CharSet allowed = CharSet::Range(32, 127);
  CharSet terminators;
  terminators.Add(kEnter);
  terminators.Add(kEsc);

  for (;;) {
    uint8_t key = 0;
    EditLine(name, platform::kNameCapacity, column, row, allowed, terminators, key);
    if (key == kEsc) return false;
    if (!mustExist || FileExists(platform::LongText(name.View()))) return true;
    Beep();  // refused: the same field again, on the name as edited
  }
}

// ---- test seams ----------------------------------------------------------------------------

testing::FieldWatch::FieldWatch(FieldObserver observer) {
  assert(fieldObserver == nullptr && observer != nullptr);
  fieldObserver = observer;
}
testing::FieldWatch::~FieldWatch() { fieldObserver = nullptr; }

testing::KeyCodeFeed::KeyCodeFeed(KeyCodeSource source) {
  assert(keyCodeSource == nullptr && source != nullptr);
  keyCodeSource = source;
}
testing::KeyCodeFeed::~KeyCodeFeed() { keyCodeSource = nullptr; }

}  // namespace console
