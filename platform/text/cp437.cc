// The code page 437 glyph table, UTF-8 encoding, and the UTF-8 characters
// with their widths.
#include "platform/text/cp437.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <cassert>

#include "platform/text/utf8.h"

namespace platform {
namespace {

// Glyphs of 0..31 (the PC's control pictures; 0 shows as a blank).
constexpr char32_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0..7
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 8..15
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 16..23
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 24..31
};

// Glyphs of 128..255.
constexpr char32_t kHighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 136
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 152
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 168
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 184
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 200
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 216
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 232
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 248
};

// The width table's locale, made on first use; (locale_t)0 when the system
// has no C.UTF-8 locale.
locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Columns of u on a terminal by the locale's table: 1 or 2, 0 for a
// combining or other zero-width character, -1 for one that is not printable;
// and whether the table calls it combining.
int ColumnsOf(char32_t u, bool& combining) {
  combining = false;
  locale_t locale = Utf8Locale();
  if (locale == static_cast<locale_t>(0)) return -1;
  static const wctype_t kCombining = wctype_l("combining", locale);
  locale_t previous = uselocale(locale);
  int columns = wcwidth(static_cast<wchar_t>(u));
  combining = kCombining != 0 && iswctype(static_cast<wint_t>(u), kCombining) != 0;
  uselocale(previous);
  return columns;
}

struct Range {
  char32_t first, last;  // inclusive
};

// The format characters (general category Cf) and the variation selectors:
// some have a width in the table, some count as combining, and none is shown
// as itself.
constexpr Range kNotShown[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180B, 0x180F},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

bool NotShown(char32_t u) {
  for (const Range& r : kNotShown) {
    if (u >= r.first && u <= r.last) return true;
  }
  return false;
}

// The character at bytes[0..count) and its shape: its length, 0 when no
// valid UTF-8 character starts there.
int CharacterAt(const uint8_t* bytes, int count, char32_t& u, Shape& shape) {
  const int length = Utf8SequenceAt(bytes, count, u);
  shape = length > 0 ? ShapeOf(u) : Shape::kBytes;
  return length;
}

}  // namespace

char32_t Cp437Glyph(uint8_t c) {
  if (c < 32) return kLowGlyphs[c];
  if (c == 127) return 0x2302;
  if (c < 127) return c;
  return kHighGlyphs[c - 128];
}

int Cp437FromUnicode(char32_t u) {
  if (u < 0xA0) return -1;  // every glyph of 128..255 is at U+00A0 or above
  for (int i = 0; i < 128; ++i) {
    if (kHighGlyphs[i] == u) return 128 + i;
  }
  return -1;
}

size_t EncodeUtf8(char32_t u, char* out) {
  assert(u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF));
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  if (u < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (u >> 18));
  out[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (u & 0x3F));
  return 4;
}

void AppendUtf8(char32_t u, std::string& out) {
  char bytes[4];
  // Byte by byte: at most four, and the optimiser then sees no copy that
  // could read past the array.
  const size_t n = EncodeUtf8(u, bytes);
  for (size_t i = 0; i < n; ++i) out.push_back(bytes[i]);
}

void AppendCp437Glyph(uint8_t c, std::string& out) {
  if (c >= 32 && c < 127) {
    out.push_back(static_cast<char>(c));
  } else {
    AppendUtf8(Cp437Glyph(c), out);
  }
}

Shape ShapeOf(char32_t u) {
  if (u < 0x80 || NotShown(u)) return Shape::kBytes;
  bool combining = false;
  switch (ColumnsOf(u, combining)) {
    case 0:
      return combining ? Shape::kMark : Shape::kBytes;
    case 1:
      return Shape::kNarrow;
    case 2:
      return Shape::kWide;
    default:
      return Shape::kBytes;
  }
}

GlyphUnit GlyphUnitAt(const uint8_t* bytes, int count) {
  assert(count >= 1);
  GlyphUnit unit{bytes[0], true, 1, 1, {0, 0}};
  char32_t u = 0;
  Shape shape = Shape::kBytes;
  int length = CharacterAt(bytes, count, u, shape);
  int marks = 0;
  if (shape == Shape::kNarrow || shape == Shape::kWide) {
    unit = GlyphUnit{u, false, static_cast<uint8_t>(shape == Shape::kWide ? 2 : 1),
                     static_cast<uint8_t>(length), {0, 0}};
  } else if (shape == Shape::kMark) {
    // Nothing before it to join: its own glyph, on a blank.
    unit = GlyphUnit{' ', true, 1, static_cast<uint8_t>(length), {u, 0}};
    marks = 1;
  }
  while (marks < kMarksPerCell && unit.length < count) {
    length = CharacterAt(bytes + unit.length, count - unit.length, u, shape);
    if (shape != Shape::kMark) break;
    unit.marks[marks++] = u;
    unit.length = static_cast<uint8_t>(unit.length + length);
  }
  return unit;
}

}  // namespace platform
