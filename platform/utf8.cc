// UTF-8 sequences; see utf8.h.
#include "platform/utf8.h"

#include <cassert>

namespace platform {

// Decodes one character from its lead byte and continuation bytes, setting u only once every check
// has passed; Utf8UnitLength turns a failure's 0 into one byte.
int Utf8SequenceAt(const uint8_t* bytes, int count, char32_t& u) {
  assert(count >= 0);
  if (count < 2) return 0;
  const uint8_t lead = bytes[0];
  int length;
  char32_t code;
  char32_t least;  // the smallest code point of that length: below it, an overlong form
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // Keeps the loop below from reading past count when a sequence is cut short.
  if (length > count) return 0;
  for (int k = 1; k < length; ++k) {
    if ((bytes[k] & 0xC0) != 0x80) return 0;
    // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    code = (code << 6) | (bytes[k] & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  u = code;
  return length;
}

int Utf8UnitLength(const uint8_t* bytes, int count) {
  assert(count >= 1);
  char32_t u = 0;
  const int length = Utf8SequenceAt(bytes, count, u);
  // Never 0, so a caller stepping by it moves past malformed bytes.
  return length > 0 ? length : 1;
}

}  // namespace platform
