// The line-edit field driven by any key codes, on any field size and place and
// in any text window: the text never exceeds its capacity (its storage is
// exactly that big, so ASan sees a store past it), the cursor index stays
// within 0..length after every key, the field edits its text as a reference
// reading of the editing keys does, beeps for each refused character, and the
// screen model is never written outside the window. When the field and
// everything it may blank fit in the window's row, the row shows the final
// text followed by blanks, in the current attribute, with the cursor just past
// the field.
//
// Input: a 16-byte head, then the keys.
//   0: bit 0 keys as script bytes through the key reader (else key codes
//      straight from a key-code source); bit 1 the name field's storage
//      (capacity 66) instead of raw storage of byte 1's capacity; bit 2 a
//      starting text of UTF-8 characters, stray bytes and control bytes
//      (else letters), which the field edits as whole characters
//   1: capacity - 1          2: width        3: column       4: row
//   5-8: window corners (left, top, right, bottom; an invalid window is ignored)
//   9: starting length       10: attribute   11-12: allowed codes first..last
//   13-15: extra terminators (13, Enter, always ends the field)
// Key codes run out into Enter; a key script gets its Ctrl-C bytes removed (the
// key reader would stop the process) and Enter twice at the end (a script that
// runs out acts as the break key and ends the process).
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/line_edit.h"
#include "console/line_edit_testing.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_testing.h"
#include "platform/terminal/key_decoder.h"
#include "platform/text/bounded_string.h"
#include "platform/text/cp437.h"

// The refusal beep waits 200 ms; a fuzz run has no time for tones. Waits under
// one second return at once (libFuzzer's own one-second waits still sleep).
extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
  if (request->tv_sec >= 1) {
    struct timespec left = *request;
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) != 0) {
    }
  }
  if (remaining != nullptr) *remaining = timespec{0, 0};
  return 0;
}

namespace {

namespace ct = console::testing;
namespace pt = platform::testing;
using console::CharSet;

constexpr size_t kHead = 16;
constexpr uint8_t kEnter = 13;

[[noreturn]] void Fail(const char* what, size_t key) {
  std::fprintf(stderr, "edit_line: %s (key %zu)\n", what, key);
  std::abort();
}

// ---- the key-code source and the observer ---------------------------------------

const uint8_t* sourceCodes = nullptr;  // key codes for the source
size_t sourceLeft = 0;                  // codes not yet handed out

uint8_t NextCode() {
  if (sourceLeft == 0) return kEnter;
  --sourceLeft;
  return *sourceCodes++;
}

std::vector<ct::FieldState> seen;  // the field's state after each key

void Observe(const ct::FieldState& state) {
  if (state.cursorIndex < 0 || state.cursorIndex > state.length) {
    Fail("cursor index outside 0..length", seen.size());
  }
  if (state.length > state.limit || state.limit > state.capacity) {
    Fail("text longer than its field or capacity", seen.size());
  }
  seen.push_back(state);
}

uint8_t Upper(uint8_t code) { return code >= 'a' && code <= 'z' ? code - 32 : code; }

// ---- the reference field ------------------------------------------------------------

struct Reference {
  std::string text;            // the field's text
  int index = 0;               // the cursor index
  std::vector<int> indices;    // index after each key
  std::vector<int> lengths;    // length after each key
  int beeps = 0;               // refused characters
  uint8_t key = 0;             // the upper-cased terminating code
};

// The bytes of the unit at text[p], as the screen shows it in one cell: a
// character the screen draws (with the marks that join it), else the byte
// alone. The field edits by these units; which bytes form one is the screen's
// rule, checked by its own tests, so the reference takes it as it is.
int UnitAt(const std::string& text, size_t p) {
  return platform::GlyphUnitAt(reinterpret_cast<const uint8_t*>(text.data()) + p,
                               static_cast<int>(text.size() - p))
      .length;
}

// The start of the character that holds byte p - 1 (p above 0), or that
// holds byte p (p below the size) for StartAt.
int StartBefore(const std::string& text, int p) {
  int start = 0;
  for (int next = 0; next < p; next += UnitAt(text, static_cast<size_t>(next))) start = next;
  return start;
}
int StartAt(const std::string& text, int p) {
  return p < static_cast<int>(text.size()) ? StartBefore(text, p + 1) : p;
}

// The editing keys read plainly: a printable code is inserted at the cursor when
// the cursor is before the field's end and the code is allowed (the first key of
// the field replaces the text; a full field loses its last character), else it
// beeps; the movement, delete and cut keys as the field's table gives them.
Reference Edit(std::string text, int limit, const CharSet& allowed, const CharSet& terminators,
               const std::vector<uint8_t>& codes) {
  Reference r;
  r.text = text.substr(0, static_cast<size_t>(limit));
  bool first = true;
  for (uint8_t code : codes) {
    const uint8_t upper = Upper(code);
    const bool ends = terminators.Contains(upper);
    if (ends) {
      r.key = upper;
    } else if (code >= 32 && code <= 126) {
      if (r.index < limit && allowed.Contains(code)) {
        if (first) r.text.clear();
        if (static_cast<int>(r.text.size()) == limit) {
          r.text.resize(static_cast<size_t>(StartBefore(r.text, limit)));
        }
        r.text.insert(r.text.begin() + r.index, static_cast<char>(code));
        // Past it, and past the marks after it that now join it.
        r.index += UnitAt(r.text, static_cast<size_t>(r.index));
      } else {
        ++r.beeps;
      }
    } else {
      const int length = static_cast<int>(r.text.size());
      switch (code) {
        case 19: case 203: if (r.index > 0) r.index = StartBefore(r.text, r.index); break;
        case 4: case 205: if (r.index < length) r.index += UnitAt(r.text, r.index); break;
        case 1: case 199: r.index = 0; break;
        case 6: case 207: r.index = length; break;
        case 7: case 211:
          if (r.index < length) {
            r.text.erase(r.index, UnitAt(r.text, r.index));
            r.index = StartAt(r.text, r.index);
          }
          break;
        case 8:
          if (r.index > 0) {
            const int start = StartBefore(r.text, r.index);
            r.text.erase(start, r.index - start);
            r.index = StartAt(r.text, start);
          }
          break;
        case 25: r.text.resize(r.index); break;
        default: break;
      }
    }
    first = false;
    r.indices.push_back(r.index);
    r.lengths.push_back(static_cast<int>(r.text.size()));
    if (ends) break;
  }
  return r;
}

// The codes the key reader makes of a script. The console hands an extended
// key over as 0 and then its scan code; the reader takes a 0 with a key still
// waiting as the start of an extended key, so the next byte it takes becomes
// 128 + that byte (unchanged from 128 up), also after a plain 0 (Ctrl-Space)
// that another key follows. A 0 with nothing after it stays 0.
std::vector<uint8_t> ScriptCodes(const std::string& script) {
  platform::KeyDecoder decoder(true);
  std::vector<uint8_t> taken;  // what the console's key takes give, one by one
  auto add = [&taken](const platform::DecodedKeys& keys) {
    for (int i = 0; i < keys.count; ++i) {
      if (keys.keys[i] & platform::kExtendedKey) taken.push_back(0);
      taken.push_back(static_cast<uint8_t>(keys.keys[i] & 0xFF));
    }
  };
  for (char ch : script) add(decoder.Feed(static_cast<uint8_t>(ch)));
  add(decoder.Timeout());
  std::vector<uint8_t> codes;
  for (size_t i = 0; i < taken.size(); ++i) {
    uint8_t code = taken[i];
    if (code == 0 && i + 1 < taken.size()) {
      const uint8_t scan = taken[++i];
      code = scan < 128 ? static_cast<uint8_t>(scan + 128) : scan;
    }
    codes.push_back(code);
  }
  return codes;
}

// ---- the screen ---------------------------------------------------------------------

// Every cell but the bottom-right one (which would scroll) gets a mark.
void DrawBackground() {
  platform::SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    std::string marks;
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      marks.push_back(static_cast<char>('!' + (row * 7 + column) % 90));
    }
    if (row == platform::kScreenRows) marks.pop_back();
    platform::SetForeground(row % 16);
    platform::PlaceCursor(1, row);
    platform::ConsoleWrite(marks);
  }
}

struct Window {
  int left, top, right, bottom;  // absolute corners
};

// The window SetWindow keeps for these corners (the whole screen when it
// refuses them, as it leaves the background's window in place).
Window ChosenWindow(const uint8_t* head) {
  Window w{1 + head[5] % 80, 1 + head[6] % 25, 1 + head[7] % 80, 1 + head[8] % 25};
  if (w.left > w.right || w.top > w.bottom) w = Window{1, 1, 80, 25};
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHead) return 0;
  const uint8_t* head = data;
  const bool scripted = (head[0] & 1) != 0;
  const bool nameStorage = (head[0] & 2) != 0;
  const int capacity = nameStorage ? platform::kNameCapacity : 1 + head[1] % 255;
  const uint8_t width = head[2];
  const uint8_t column = head[3];
  const uint8_t row = head[4];
  const int startLength = head[9] % (capacity + 1);
  const CharSet allowed = CharSet::Range(head[11] % 128, head[12]);
  CharSet terminators;
  terminators.Add(kEnter);
  for (int i = 13; i < 16; ++i) terminators.Add(head[i]);
  const uint8_t* keys = data + kHead;
  const size_t keyCount = size - kHead;

  const bool utf8Start = (head[0] & 4) != 0;
  std::string startText;
  if (utf8Start) {
    // Characters of one and two cells, a combining mark, stray and control
    // bytes, a surrogate's bytes, a format character (U+202E) and a valid
    // sequence of no width that the screen shows as its bytes (U+D7D8).
    static const char* const kPieces[] = {
        "\xc3\xa9", "a",  "\xe6\x97\xa5", "\xf0\x9f\x98\x80", "\xc3",         "\xa9",
        "\t",       "\xed\xa0\x80",     "\r",            "\xcc\x81",  "\xe2\x80\xae", "\xed\x9f\x98"};
    constexpr int kPieceCount = sizeof(kPieces) / sizeof(kPieces[0]);
    for (int i = 0;; ++i) {
      const std::string piece = kPieces[(i * 5 + head[10]) % kPieceCount];
      if (startText.size() + piece.size() > static_cast<size_t>(startLength)) break;
      startText += piece;
    }
  } else {
    for (int i = 0; i < startLength; ++i) startText.push_back(static_cast<char>('a' + i % 26));
  }

  // The keys, as codes for the reference and as the field will get them.
  std::vector<uint8_t> codes;
  std::optional<ct::KeyCodeFeed> feed;  // the codes fed in place of the keyboard, if not scripted
  if (scripted) {
    std::string script;
    for (size_t i = 0; i < keyCount; ++i) {
      if (keys[i] != 3) script.push_back(static_cast<char>(keys[i]));
    }
    script += "\r\r";  // one Enter even when a 0 before it takes the first
    codes = ScriptCodes(script);
    pt::ResetConsoleModel();
    pt::ScriptKeys(script);
  } else {
    codes.assign(keys, keys + keyCount);
    codes.push_back(kEnter);
    pt::ResetConsoleModel();
    sourceCodes = keys;
    sourceLeft = keyCount;
    feed.emplace(NextCode);
  }
  seen.clear();
  const ct::FieldWatch watch(Observe);

  DrawBackground();
  const Window w = ChosenWindow(head);
  platform::SetWindow(head[5] % 80 + 1, head[6] % 25 + 1, head[7] % 80 + 1, head[8] % 25 + 1);
  platform::SetForeground(head[10] & 15);
  platform::SetBackground(head[10] >> 4);
  const uint8_t attribute = platform::testing::TextAttribute();
  pt::Cell before[platform::kScreenRows][platform::kScreenColumns];
  for (int r = 1; r <= platform::kScreenRows; ++r) {
    for (int c = 1; c <= platform::kScreenColumns; ++c) before[r - 1][c - 1] = pt::ScreenCell(c, r);
  }
  const int toneBase = pt::ToneCount();

  // The text in storage of exactly its capacity.
  std::string finalText;
  uint8_t key = 0;
  if (nameStorage) {
    auto name = std::make_unique<platform::FileName>(startText);
    console::EditLine(*name, width, column, row, allowed, terminators, key);
    finalText = std::string(name->View());
  } else {
    auto chars = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity));
    std::memcpy(chars.get(), startText.data(), startText.size());
    uint8_t length = static_cast<uint8_t>(startText.size());
    console::EditLineChars(length, chars.get(), capacity, width, column, row, allowed, terminators,
                           key);
    if (length > capacity) Fail("length past the capacity", seen.size());
    finalText.assign(reinterpret_cast<const char*>(chars.get()), length);
  }

  // The text, the cursor and the tones against the reference.
  const int limit = width < capacity ? width : capacity;
  const Reference ref = Edit(startText, limit, allowed, terminators, codes);
  if (seen.size() != ref.indices.size()) Fail("a different number of keys handled", seen.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    if (seen[i].limit != limit) Fail("field limit is not min(width, capacity)", i);
    if (seen[i].cursorIndex != ref.indices[i]) Fail("cursor index differs", i);
    if (seen[i].length != ref.lengths[i]) Fail("text length differs", i);
  }
  if (finalText != ref.text) Fail("final text differs", seen.size());
  if (key != ref.key) Fail("terminating key differs", seen.size());
  if (pt::ToneCount() - toneBase != ref.beeps) Fail("beeps differ", seen.size());
  if (platform::testing::TextAttribute() != attribute) Fail("attribute changed", seen.size());

  // Nothing outside the window changed.
  for (int r = 1; r <= platform::kScreenRows; ++r) {
    for (int c = 1; c <= platform::kScreenColumns; ++c) {
      if (r >= w.top && r <= w.bottom && c >= w.left && c <= w.right) continue;
      pt::Cell now = pt::ScreenCell(c, r);
      if (now.ch != before[r - 1][c - 1].ch || now.attr != before[r - 1][c - 1].attr) {
        Fail("a cell outside the window was written", seen.size());
      }
    }
  }

  // A field whose widest blanking (the cut, width blanks from a cursor after
  // the last column) stays inside the window without scrolling it shows the
  // text, then blanks, wrapped at the window's right edge onto the rows below.
  const int windowWidth = w.right - w.left + 1;
  const int windowHeight = w.bottom - w.top + 1;
  // (Only for a text of letters: a character may start the next row.)
  if (!utf8Start && limit >= 1 && column >= 1 && column <= windowWidth && row >= 1 &&
      row + (column - 1 + 2 * limit) / windowWidth <= windowHeight) {
    for (int i = 0; i < limit; ++i) {
      const int offset = column - 1 + i;  // columns from the window's left edge on the field row
      pt::Cell cell = pt::ScreenCell(w.left + offset % windowWidth,
                                     w.top + row - 1 + offset / windowWidth);
      const uint8_t want = i < static_cast<int>(finalText.size())
                               ? static_cast<uint8_t>(finalText[static_cast<size_t>(i)])
                               : ' ';
      if (cell.ch != want) Fail("the field does not show its text", seen.size());
      if (cell.attr != attribute) Fail("the field is not in the current attribute", seen.size());
    }
    const int past = column - 1 + limit;
    if (platform::CursorColumn() != past % windowWidth + 1 ||
        platform::CursorRow() != row + past / windowWidth) {
      Fail("the cursor is not just past the field", seen.size());
    }
  }
  return 0;
}
