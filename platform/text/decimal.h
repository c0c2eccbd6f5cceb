// The decimal digits of a number, the one way the platform writes one: the
// console's numbers, the parameters of the terminal's sequences and the code
// of the run-time error's report. Pure: no allocation, no locale, so a signal
// handler may call it.
#ifndef TAVIX_PLATFORM_TEXT_DECIMAL_H_
#define TAVIX_PLATFORM_TEXT_DECIMAL_H_

#include <cassert>
#include <cstdint>

namespace platform {

constexpr int kDecimalDigitsMost = 10;  // digits of the largest 32-bit value

// Writes value in decimal to out, most significant digit first, with leading
// zeros up to minDigits; returns the digits written, 1..10 (or minDigits).
// REQUIRES: minDigits in 1..10; out has room for the digits.
inline int FormatDecimal(uint32_t value, char* out, int minDigits = 1) {
  assert(minDigits >= 1 && minDigits <= kDecimalDigitsMost);
  char reversed[kDecimalDigitsMost];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count < minDigits) reversed[count++] = '0';
  for (int i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  return count;
}

}  // namespace platform

#endif  // TAVIX_PLATFORM_TEXT_DECIMAL_H_
