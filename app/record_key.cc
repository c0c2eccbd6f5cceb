// The line record and its key: building the key, and the key order.
#include "app/record_key.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>

namespace app {
namespace {

static_assert(offsetof(LineRecord, Key) == 141, "the key follows the line's 141 bytes");

// Key positions before the bound column, blanks in every key of the sort, so
// that LessFunc starts past them: 0..140, bound by BindKeyOrder.
size_t keysBlankTo = 0;

// The eight bytes at p as one number whose first byte is the most significant:
// two such words order as the bytes do under an unsigned comparison.
inline uint64_t BigEndianWord(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

void BlankOutsideKey(LineText& key, uint8_t startColumn) {
  assert(startColumn >= 1 && startColumn <= kLineCapacity + 1);
  std::memset(key.chars, ' ', startColumn - 1u);
}

void BuildKey(LineRecord& record, const KeySettings& settings) {
  record.Key.length = record.Line.length;
  BlankOutsideKey(record.Key, settings.StartColumn);
}

engine::LessFunc BindKeyOrder(const KeySettings& settings) {
  assert(settings.StartColumn >= 1 && settings.StartColumn <= kLineCapacity + 1);
  keysBlankTo = settings.StartColumn - 1u;
  return LessFunc;
}

int16_t RecordUsedLength(const void* record) {
  const LineText& key = static_cast<const LineRecord*>(record)->Key;
  return static_cast<int16_t>(offsetof(LineRecord, Key) + 1 + key.length);
}

bool LessFunc(const void* a, const void* b) {
  const LineText& keyA = static_cast<const LineRecord*>(a)->Key;
  const LineText& keyB = static_cast<const LineRecord*>(b)->Key;
  const size_t n = keyA.length < keyB.length ? keyA.length : keyB.length;
  // Positions before the column are blanks in every key, so they never decide.
  size_t k = keysBlankTo;
  if (k + 8 <= n) {  // most keys differ in their first eight bytes
    const uint64_t wordA = BigEndianWord(keyA.chars + k);
    const uint64_t wordB = BigEndianWord(keyB.chars + k);
    if (wordA != wordB) return wordA < wordB;
    k += 8;
  }
  if (k < n) {
    const int c = std::memcmp(keyA.chars + k, keyB.chars + k, n - k);
    if (c != 0) return c < 0;
  }
  return keyA.length < keyB.length;
}

}  // namespace app
