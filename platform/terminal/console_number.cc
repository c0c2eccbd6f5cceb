// The typed-number rule.
#include "platform/terminal/console_number.h"

namespace platform {

bool ParseConsoleNumber(std::string_view word, int32_t& value) {
  if (word.empty()) return false;
  if (word[0] == '$') {
    std::string_view digits = word.substr(1);
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t bits = 0;
    for (char ch : digits) {
      uint32_t d;
      if (ch >= '0' && ch <= '9') {
        d = static_cast<uint32_t>(ch - '0');
      } else if (ch >= 'A' && ch <= 'F') {
        d = static_cast<uint32_t>(ch - 'A' + 10);
      } else if (ch >= 'a' && ch <= 'f') {
        d = static_cast<uint32_t>(ch - 'a' + 10);
      } else {
        return false;
      }
      bits = (bits << 4) | d;
    }
    value = static_cast<int32_t>(bits);  // the 32-bit pattern, two's complement
    return true;
  }
  bool negative = word[0] == '-';
  std::string_view digits = (word[0] == '+' || word[0] == '-') ? word.substr(1) : word;
  if (digits.empty()) return false;
  // Formed in 64 bits: the test against the limit comes before any overflow,
  // since at most one digit is added past a value of 2147483647.
  int64_t magnitude = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return false;
    magnitude = magnitude * 10 + (ch - '0');
    if (magnitude > INT32_MAX) return false;
  }
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

std::string_view NumberWord(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && static_cast<uint8_t>(line[start]) <= 32) ++start;
  size_t end = start;
  while (end < line.size() && static_cast<uint8_t>(line[end]) > 32) ++end;
  std::string_view word = line.substr(start, end - start);
  return word.substr(0, kNumberWordLimit);
}

}  // namespace platform
