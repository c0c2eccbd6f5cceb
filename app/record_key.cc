// The line record and its key: building the key, and the key order.
#include "app/record_key.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>

namespace app {
namespace {

static_assert(offsetof(LineRecord, Key) == 141, "the key follows the line's 141 bytes");

constexpr size_t kWordBytes = 8;  // the positions of a key's first word

// Where a key's first word starts for a column: at the column, or for a
// column past 133 eight positions before the key's end, so that the word
// always lies within the 140 (its positions before the column are blanks).
// Returns 0..132.
inline uint8_t FirstWordAt(uint8_t startColumn) {
  constexpr size_t kLast = kLineCapacity - kWordBytes;
  return static_cast<uint8_t>(startColumn - 1u < kLast ? startColumn - 1u : kLast);
}

// The first word's end, where LessFunc's byte-by-byte comparison starts, in
// every key of the sort: 8..140, bound by BindKeyOrder. (A byte: the used
// lengths figured from it are then known to stay small, and the exchange
// copies them inline.)
uint8_t firstWordEnd = kWordBytes;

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
  LineText& key = record.Key;
  key.length = record.Line.length;
  BlankOutsideKey(key, settings.StartColumn);
  const size_t wordEnd = FirstWordAt(settings.StartColumn) + kWordBytes;
  if (key.length < wordEnd) std::memset(key.chars + key.length, 0, wordEnd - key.length);
}

engine::LessFunc BindKeyOrder(const KeySettings& settings) {
  assert(settings.StartColumn >= 1 && settings.StartColumn <= kLineCapacity + 1);
  firstWordEnd = static_cast<uint8_t>(FirstWordAt(settings.StartColumn) + kWordBytes);
  return LessFunc;
}

int16_t RecordUsedLength(const void* record) {
  const LineText& key = static_cast<const LineRecord*>(record)->Key;
  const uint8_t kept = key.length > firstWordEnd ? key.length : firstWordEnd;
  return static_cast<int16_t>(offsetof(LineRecord, Key) + 1 + kept);
}

bool LessFunc(const void* a, const void* b) {
  const LineText& keyA = static_cast<const LineRecord*>(a)->Key;
  const LineText& keyB = static_cast<const LineRecord*>(b)->Key;
  // Most keys differ in their first words.
  const uint64_t wordA = BigEndianWord(keyA.chars + firstWordEnd - kWordBytes);
  const uint64_t wordB = BigEndianWord(keyB.chars + firstWordEnd - kWordBytes);
  if (wordA != wordB) return wordA < wordB;
  const size_t n = keyA.length < keyB.length ? keyA.length : keyB.length;
  const size_t k = firstWordEnd;
  if (k < n) {
    const int c = std::memcmp(keyA.chars + k, keyB.chars + k, n - k);
    if (c != 0) return c < 0;
  }
  return keyA.length < keyB.length;
}

}  // namespace app
