// UTF-8 sequences; see utf8.h.
#include "platform/text/utf8.h"

#include <cassert>

namespace platform {

int Utf8LeadLength(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

int Utf8SequenceAt(const uint8_t* bytes, int count, char32_t& u) {
  assert(count >= 0);
  if (count < 2) return 0;
  const int length = Utf8LeadLength(bytes[0]);
  if (length == 0 || length > count) return 0;
  // The lead's payload bits, and the smallest code point of that length:
  // below it, an overlong form.
  static constexpr uint8_t kLeadBits[5] = {0, 0, 0x1F, 0x0F, 0x07};
  static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  char32_t code = bytes[0] & kLeadBits[length];
  for (int k = 1; k < length; ++k) {
    if ((bytes[k] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (bytes[k] & 0x3F);
  }
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  u = code;
  return length;
}

int Utf8UnitLength(const uint8_t* bytes, int count) {
  assert(count >= 1);
  char32_t u = 0;
  const int length = Utf8SequenceAt(bytes, count, u);
  return length > 0 ? length : 1;
}

}  // namespace platform
