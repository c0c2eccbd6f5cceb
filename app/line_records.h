// Line records: the 282-byte sort item that carries a line with its
// precomputed key, and the three client routines of the sort engine that read
// the input into records, order them by key and write the lines back out.
//
// Invariant: a record's key length equals its line length; the key is the
// upper-cased line with positions before SortColumn blanked.
#ifndef TAVIX_APP_LINE_RECORDS_H_
#define TAVIX_APP_LINE_RECORDS_H_

#include <cstdint>

#include "platform/bounded_string.h"

namespace app {

constexpr int kLineCapacity = 140;

struct LineRecord {
  platform::BoundedString<kLineCapacity> Line;  // offset 0: the line as read, cut to 140
  platform::BoundedString<kLineCapacity> Key;   // offset 141: the sort key, same length
};
static_assert(sizeof(LineRecord) == 282, "the item the engine stores");

void FeedProc();                                  // reads InputFile, submits a record per line
bool LessFunc(const void* a, const void* b);      // key of a sorts strictly before key of b
void DrainProc();                                 // writes the sorted lines to OutputFile
void BlankOutsideKey(platform::BoundedString<kLineCapacity>& key, uint8_t startColumn,
                     uint8_t endColumn);

}  // namespace app

#endif  // TAVIX_APP_LINE_RECORDS_H_
