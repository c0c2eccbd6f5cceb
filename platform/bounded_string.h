// BoundedString: a length byte (0..N) followed by N character positions, the
// string type of every name, line, key and message in the program.
//
// Invariant: length <= Capacity. Assigning a longer text keeps its first
// Capacity characters. Bytes past the length carry no meaning and are never
// read by the comparisons. The type is trivially copyable and byte-aligned, so
// two of them laid side by side form a record with no padding.
#ifndef TAVIX_PLATFORM_BOUNDED_STRING_H_
#define TAVIX_PLATFORM_BOUNDED_STRING_H_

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
  bool Empty() const { return length == 0; }
  static constexpr int kCapacity = Capacity;
};

// Byte-by-byte unsigned comparison over the shorter length; when those bytes
// are equal, the shorter string sorts first. Returns <0, 0 or >0.
inline int CompareBounded(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// A file name: the characters kept of one, and the width of the field that
// takes one typed.
constexpr int kNameCapacity = 66;
using FileName = BoundedString<kNameCapacity>;

// A message, and the temporary copy that a name or key is taken into.
constexpr int kLongTextCapacity = 255;
using LongText = BoundedString<kLongTextCapacity>;

}  // namespace platform

#endif  // TAVIX_PLATFORM_BOUNDED_STRING_H_
