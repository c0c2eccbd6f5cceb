// The PC character set (code page 437) as Unicode: the glyph of every byte,
// control codes 0..31 and 127 included, and the way back for typed characters;
// and the units a run of written bytes (a name, a text) makes on the screen.
//
// Invariant: every byte has exactly one glyph, and no glyph is a control
// character, so a byte drawn through this table never reaches a terminal raw.
// The way back maps only the glyphs of 128..255; it never yields a control code.
// A UTF-8 character is taken only when it is valid, printable with a width of
// one or two cells or a combining mark, and no format character, so it is
// never a control, nor anything a terminal would act on or reorder.
#ifndef TAVIX_PLATFORM_TEXT_CP437_H_
#define TAVIX_PLATFORM_TEXT_CP437_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The glyph of byte c. Byte 0 is drawn as a blank (U+0020), byte 255 as the
// no-break space (U+00A0).
char32_t Cp437Glyph(uint8_t c);

// The byte 128..255 whose glyph is u, or -1 when there is none (ASCII and
// the control pictures of 1..31 and 127 included: typing them must not give a
// control code).
int Cp437FromUnicode(char32_t u);

// Appends the UTF-8 form of u (REQUIRES: u <= 0x10FFFF, not a surrogate).
void AppendUtf8(char32_t u, std::string& out);
// Stores the UTF-8 form of u at out (room for 4 bytes); returns its length.
size_t EncodeUtf8(char32_t u, char* out);

// Appends the glyph of byte c in UTF-8: one byte for 32..126, two or three
// for the others.
void AppendCp437Glyph(uint8_t c, std::string& out);

// How the screen shows a character, by the program's one width rule: the
// C.UTF-8 locale's width table (glibc's wcwidth, East Asian ambiguous
// characters one cell), taken from a locale object made once with newlocale,
// which reads no environment variable; without that locale every character
// is kBytes.
enum class Shape : uint8_t {
  kBytes,   // not shown as itself: the code page 437 glyph of each of its bytes
  kNarrow,  // one cell
  kWide,    // two cells
  kMark,    // a combining mark: shown with the character before it, in no cell of its own
};
// kBytes for a character of no width or one the table calls unprintable
// (controls, C1 controls U+0080..U+009F, unassigned ones), for every format
// character (bidi controls, the zero-width joiner, the soft hyphen, ...) and
// for the variation selectors: emoji sequences are not joined.
Shape ShapeOf(char32_t u);

constexpr int kMarksPerCell = 2;  // combining marks shown in one cell, at most

// One unit of written text as it stands on the screen: a byte shown as its
// code page 437 glyph or a character, and the combining marks that follow it
// (at most kMarksPerCell). A mark with nothing before it in the text to join
// (the first of the text, or one after a cell's two) is its own glyph: a
// blank that shows it.
struct GlyphUnit {
  char32_t ch;                     // the byte 0..255 (isByte) or the character's code point
  bool isByte;                     // ch is a byte, shown as its code page 437 glyph
  uint8_t cells;                   // cells the unit takes: 1, or 2 for a wide character
  uint8_t length;                  // bytes of text the unit takes, 1..12
  char32_t marks[kMarksPerCell];   // the marks shown with it, in order; 0 for none
};

// The unit at the start of bytes[0..count): a valid UTF-8 character of shape
// kNarrow or kWide, or a single byte (any byte of something else), with the
// kMark characters right after it. REQUIRES: count >= 1.
GlyphUnit GlyphUnitAt(const uint8_t* bytes, int count);

}  // namespace platform

#endif  // TAVIX_PLATFORM_TEXT_CP437_H_
