// UTF-8 sequences in a run of bytes: whether a valid character starts at a
// byte, and how long it is. A pure unit over bytes; it knows nothing of
// widths, glyphs or the screen.
//
// Invariant: a valid sequence is a lead byte 0xC2..0xF4 and the continuation
// bytes it calls for, with no overlong form, no surrogate and nothing above
// U+10FFFF. No byte below 0x80 is part of one, so ASCII bytes (controls
// included) are always units of their own.
#ifndef TAVIX_PLATFORM_TEXT_UTF8_H_
#define TAVIX_PLATFORM_TEXT_UTF8_H_

#include <cstdint>

namespace platform {

// The bytes, 2..4, of the sequence that lead starts; 0 for a byte that
// starts none (ASCII, a continuation byte, C0, C1, F5..FF). The sequence is
// valid only when Utf8SequenceAt says so.
int Utf8LeadLength(uint8_t lead);

// The length, 2..4, of the valid UTF-8 sequence at the start of
// bytes[0..count), with its code point in u; 0 (u untouched) when the bytes
// there start none, or it is cut short by count. REQUIRES: count >= 0.
int Utf8SequenceAt(const uint8_t* bytes, int count, char32_t& u);

// The bytes of the unit at the start of bytes[0..count): a valid sequence
// whole, any other byte alone. REQUIRES: count >= 1.
int Utf8UnitLength(const uint8_t* bytes, int count);

}  // namespace platform

#endif  // TAVIX_PLATFORM_TEXT_UTF8_H_
