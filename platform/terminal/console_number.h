// The number rule of the console's typed-number read, as a pure function so
// that it can be tested as a table and fuzzed. The typing itself (echo,
// editing keys, recall) lives in typed_line.cc.
//
// A word is valid when it is an optional + or -, then decimal digits whose
// value lies within -2147483647..2147483647 (leading zeros allowed), or a $
// and 1 to 8 hexadecimal digits of either case (the 32-bit pattern, so $FFFFFFFF
// is -1). Nothing else is valid: no blanks, no sign before $, no empty digits.
#ifndef TAVIX_PLATFORM_TERMINAL_CONSOLE_NUMBER_H_
#define TAVIX_PLATFORM_TERMINAL_CONSOLE_NUMBER_H_

#include <cstdint>
#include <string_view>

namespace platform {

// Only this many leading characters of the typed word are looked at.
constexpr int kNumberWordLimit = 32;

// Sets value and returns true when word is valid; returns false and leaves
// value unchanged otherwise. The caller cuts the word to kNumberWordLimit.
bool ParseConsoleNumber(std::string_view word, int32_t& value);

// The word of a typed line: the first run of codes above 32, cut to
// kNumberWordLimit characters. Empty when the line holds codes up to 32 only.
std::string_view NumberWord(std::string_view line);

}  // namespace platform

#endif  // TAVIX_PLATFORM_TERMINAL_CONSOLE_NUMBER_H_
