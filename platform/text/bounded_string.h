// BoundedString: a length byte (0..N) followed by N character positions, the
// string type of every name, line, key and message in the program.
//
// Invariant: length <= Capacity. Assigning a longer text keeps its first
// Capacity characters. Bytes past the length carry no meaning and View never
// shows them. The type is trivially copyable and byte-aligned, so
// two of them laid side by side form a record with no padding.
#ifndef TAVIX_PLATFORM_TEXT_BOUNDED_STRING_H_
#define TAVIX_PLATFORM_TEXT_BOUNDED_STRING_H_

#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform {

template <int Capacity>
struct BoundedString {
  static_assert(Capacity >= 1 && Capacity <= 255, "capacity fits the length byte");

  uint8_t length;           // characters in use, 0..Capacity
  uint8_t chars[Capacity];  // position i (1-based) is chars[i - 1]

  BoundedString() : length(0) {}
  explicit BoundedString(std::string_view text) { Assign(text); }

  // Copies the first Capacity characters of text; the rest is dropped.
  void Assign(std::string_view text) {
    size_t n = text.size() < static_cast<size_t>(Capacity) ? text.size() : Capacity;
    if (n > 0) std::memcpy(chars, text.data(), n);
    length = static_cast<uint8_t>(n);
  }

  std::string_view View() const {
    return std::string_view(reinterpret_cast<const char*>(chars), length);
  }
};

// The upper-cased form of one code, the fold of every sort key: a..z less 32,
// every other code (128 up included) itself.
constexpr uint8_t UpperCasedCode(uint8_t code) {
  return code >= 'a' && code <= 'z' ? static_cast<uint8_t>(code - ('a' - 'A')) : code;
}

// A file name: the characters kept of one, and the width of the field that
// takes one typed.
constexpr int kNameCapacity = 66;
using FileName = BoundedString<kNameCapacity>;

// A message, and the temporary copy that a name or key is taken into.
constexpr int kLongTextCapacity = 255;
using LongText = BoundedString<kLongTextCapacity>;

}  // namespace platform

#endif  // TAVIX_PLATFORM_TEXT_BOUNDED_STRING_H_
