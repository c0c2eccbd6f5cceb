// The quicksort over the paged record store: puts records 0..RecordCount-1 in
// ascending order of the client's LessFunc, in place, iteratively, with the
// pending ranges on a 20-entry PartitionStack (the smaller part is worked on
// next, so at most floor(log2 RecordCount) entries ever wait). It never holds a
// record's address across a page fetch, and it compares records in place.
// The pivot is a range's middle record, unless the partitions on the way to
// the range have plainly gone wrong (whole passes repeated): then a record at
// a pseudo-random place, so that no input keeps the sort quadratic.
// It allocates nothing: PivotItem and SwapItem are lent by the sort driver.
#ifndef TAVIX_ENGINE_QUICKSORT_H_
#define TAVIX_ENGINE_QUICKSORT_H_

#include <cstdint>

#include "engine/sort.h"

namespace engine {

// Sorts the store's records with less, moving each record by the bytes used
// gives (an exchange in place, by those of the longer of its two records). A failed page transfer (EngineStatus not 0 after any fetch) ends the
// sort at once: no comparison, copy or exchange follows it and the records
// stay partly sorted. With no records, no fetch and no comparison happen.
// REQUIRES: the store is sorting (EndFeed done) with status 0; used is the
// store's UsedLength; pivotItem and swapItem hold ItemLength bytes each.
void PagedQuicksort(LessFunc less, UsedLengthFunc used, uint8_t* pivotItem, uint8_t* swapItem);

}  // namespace engine

#endif  // TAVIX_ENGINE_QUICKSORT_H_
