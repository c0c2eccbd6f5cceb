// The PC character set (code page 437) as Unicode: the glyph of every byte,
// control codes 0..31 and 127 included, and the way back for typed characters.
//
// Invariant: every byte has exactly one glyph, and no glyph is a control
// character, so a byte drawn through this table never reaches a terminal raw.
// The way back maps only the glyphs of 128..255; it never yields a control code.
#ifndef TAVIX_PLATFORM_CP437_H_
#define TAVIX_PLATFORM_CP437_H_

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

// Appends the glyph of byte c in UTF-8: one byte for 32..126, two or three
// for the others.
void AppendCp437Glyph(uint8_t c, std::string& out);

}  // namespace platform

#endif  // TAVIX_PLATFORM_CP437_H_
