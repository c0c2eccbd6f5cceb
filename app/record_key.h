// The line record and its key: the 282-byte sort item that carries a line
// with its precomputed key, the settings a key is built under, the building
// of the key and the comparator the engine orders the records with.
// Invariant: a key is as long as its line: the line upper-cased, with the
// positions before the settings' column blanked; the positions from its end
// to the end of its first word (see LessFunc) hold zeros. LessFunc reads
// stored keys only, under the settings bound by BindKeyOrder; nothing is
// allocated per line. Reads no file and no run state.
#ifndef TAVIX_APP_RECORD_KEY_H_
#define TAVIX_APP_RECORD_KEY_H_

#include <cstdint>

#include "engine/sort.h"
#include "platform/text/bounded_string.h"

namespace app {

constexpr int kLineCapacity = 140;  // characters kept of a line, and of its key
using LineText = platform::BoundedString<kLineCapacity>;

struct LineRecord {
  LineText Line;  // offset 0: the line as read, cut to 140 characters
  LineText Key;   // offset 141: the sort key, as long as the line
};
static_assert(sizeof(LineRecord) == 282, "the item the engine stores");

// What a sort's keys are built under, fixed for the whole sort. Every key is
// upper-cased and ends at the line's end: only its first column is chosen.
struct KeySettings {
  uint8_t StartColumn = 1;  // first key column, the low byte of SortColumn, 1..141
};

// Blanks key positions 1..startColumn-1, those before the key; the length
// byte is not changed. The key runs to the line's end: nothing after it is
// blanked.
// REQUIRES: startColumn in 1..141.
void BlankOutsideKey(LineText& key, uint8_t startColumn);

// The key of the line just read into record, completed in place: the read
// has put the line's upper-cased characters into the key already (the one
// pass of platform::ReadTextLineUpperCased); here the key gets the line's
// length, the positions before the column are blanked, and those from the
// key's end to the end of its first word become zeros.
// REQUIRES: settings.StartColumn in 1..141.
void BuildKey(LineRecord& record, const KeySettings& settings);

// Binds the key order to the settings of the sort about to run and returns it
// (LessFunc), to be handed to VirtualSort. Keys built under other settings
// are not ordered by it.
// REQUIRES: settings.StartColumn in 1..141; no sort running.
engine::LessFunc BindKeyOrder(const KeySettings& settings);

// The bytes of a record that carry its line and key, the engine's used length:
// the line's length byte and 140 positions, the key's length byte and as many
// positions as the key has, or up to the end of its first word if that is
// further (150 to 282). The key's positions past them are not kept.
// REQUIRES: the settings the key was built under bound by BindKeyOrder.
int16_t RecordUsedLength(const void* record);

// True when the key of record a sorts strictly before the key of record b:
// unsigned bytes over the shorter key, then the shorter key first.
// The positions before the bound column are blanks in both keys, so the order
// starts at the key's first word: the eight positions from the column (the
// last eight, for a column past 133), which compare as one number. Zeros
// stand in it past a shorter key's end, and they order that key exactly: where
// the words differ past its end, the longer key's byte there is not zero and
// the shorter key, a prefix, sorts first; where they do not, and one key ends
// within the word, the lengths decide. The rest compares byte by byte.
// REQUIRES: both keys built by BuildKey under the settings of the last
// BindKeyOrder.
bool LessFunc(const void* a, const void* b);

}  // namespace app

#endif  // TAVIX_APP_RECORD_KEY_H_
