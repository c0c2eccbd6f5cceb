// The sort engine: sorts fixed-size opaque items that a client hands in one at
// a time, in a paged record store whose pages live partly in a few page
// buffers and partly in the work file (a file with no name in the current
// directory), with an iterative quicksort.
//
// One sort at a time: VirtualSort is the only entry point, and SubmitRecord,
// TakeRecord and SortExhausted mean something only inside it (from FeedProc
// and DrainProc). Failures are SortStatus codes; the first one wins. The
// engine writes nothing to the screen and touches files and memory only
// through the platform's block-file and memory services.
#ifndef TAVIX_ENGINE_SORT_H_
#define TAVIX_ENGINE_SORT_H_

#include <cstdint>

namespace engine {

using SortStatus = int16_t;
constexpr SortStatus SortOk = 0;               // every record fed, sorted and drained
constexpr SortStatus SortNoMemory = 3;         // the plan's pages hold no item
constexpr SortStatus SortBadItemLength = 8;    // item length below 2
constexpr SortStatus SortTooManyRecords = 9;   // a record beyond MaxRecords was submitted
constexpr SortStatus SortWriteFailed = 10;     // a page write stored no block
constexpr SortStatus SortReadFailed = 11;      // a page read yielded no block
constexpr SortStatus SortCreateFailed = 12;    // the work file could not be created

constexpr int16_t MaxRecords = 32767;
constexpr int MinSlots = 3;
constexpr int MaxSlots = 11;
constexpr int32_t MemoryReserve = 2000;
constexpr int32_t WorkBlockSize = 128;

using FeedProc = void (*)();                              // submits the records
using LessFunc = bool (*)(const void* a, const void* b);  // a sorts strictly before b
using DrainProc = void (*)();                             // takes the records back
// The bytes of an item that carry its content: its first UsedLength(item)
// bytes, 1..ItemLength. The engine moves an item by those bytes (an exchange
// in place, by those of the longer of the two items) and keeps none past them:
// what follows them in a buffer TakeRecord fills is left as it was.
using UsedLengthFunc = int16_t (*)(const void* item);

// Plans the memory, runs feed, sort and drain, erases the work file, releases
// every block in reverse order of allocation and returns the status. FeedProc
// is called once unless the status is 8 or 3; DrainProc at most once, only
// after a successful feed and sort. used gives each item's used length, asked
// of an item whenever it is moved; like less, it only reads the item.
// REQUIRES: feed, less, drain and used are not null; no sort is running.
SortStatus VirtualSort(int16_t itemLength, FeedProc feed, LessFunc less, DrainProc drain,
                       UsedLengthFunc used);

// Takes the zero page that the work file's placeholder pages are written
// from, once per process, from the heap; VirtualSort does it before it plans
// the memory left, and a client may do it sooner. None to be had: the
// run-time error stop 203 (the allocation's own failure).
void HoldZeroPage();

// Feed: copies one item, its used bytes, into the store at once; the client
// may reuse its buffer on return. Records keep the order of submission as
// their indices. The 32,768th sets status 9; after any failure, and for every
// later record, it does nothing. REQUIRES: called from FeedProc.
void SubmitRecord(const void* item);
// Drain: copies the next record in ascending order, its used bytes, into item
// (the bytes past them keep what they held) and returns true. Returns false,
// with the item as it was, when no record was handed out: called while
// SortExhausted() is true, or when the page it needs could not be read (status 11, or 10 for the page written out to make room; the status
// stays, so SortExhausted() is true from then on). A record is handed out at
// most once and only as it was submitted, so a client that writes what it
// takes only on true writes no record twice and none it could not read.
// REQUIRES: called from DrainProc.
[[nodiscard]] bool TakeRecord(void* item);
// Drain: true once every record was taken, or when the engine has failed.
bool SortExhausted();

}  // namespace engine

#endif  // TAVIX_ENGINE_SORT_H_
