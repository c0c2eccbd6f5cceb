// The PC character set (code page 437) as Unicode: the glyph of every byte,
// control codes 0..31 and 127 included, and the way back for typed characters;
// and the UTF-8 characters that a run of bytes may spell (file names).
//
// Invariant: every byte has exactly one glyph, and no glyph is a control
// character, so a byte drawn through this table never reaches a terminal raw.
// The way back maps only the glyphs of 128..255; it never yields a control code.
// A UTF-8 character is taken only when it is valid and printable with a width
// of one or two columns, so it is never a control either.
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

// A UTF-8 character of two to four bytes at the start of bytes[0..count):
// its length, with its code point in u and its width in terminal columns (1
// or 2) in columns; 0 when the bytes there form none. Taken are only valid
// forms (no overlong form, no surrogate, nothing above U+10FFFF) of characters
// that the C.UTF-8 locale's width table calls printable and not of width 0
// (a combining mark would merge with its neighbour). The table is that of a
// locale object made once with newlocale, which reads no environment
// variable; without that locale nothing is taken.
// REQUIRES: count >= 0.
int Utf8CharacterAt(const uint8_t* bytes, int count, char32_t& u, int& columns);

}  // namespace platform

#endif  // TAVIX_PLATFORM_TEXT_CP437_H_
