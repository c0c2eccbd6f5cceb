// The paged record store: the records of one sort as one array of fixed-size
// items, cut into pages of RecordsPerPage records. A few slots in memory each
// hold one page in a buffer lent by the sort driver; every other page lives in
// the work file, a headerless sequence of 128-byte blocks in a file with no
// name in the current directory.
// It allocates nothing and plans nothing, and it never takes the platform's
// pending I/O error except to learn whether the work file could be created.
// A record is moved by its used bytes (the client's UsedLength): what follows
// them in its place is zeros or bytes an earlier record left there, and goes
// to the work file with the page as it is.
//
// Invariants (CheckInvariants tests 1, 4 and 5 and the counters' ranges; the
// store asserts it after every step that moves records or pages):
//   1. The slots in use hold distinct page numbers, so at most two slots hold the
//      two pages a FetchPage spares, and with three slots or more there is
//      always a victim.
//   2. A page that no slot holds has its current content in the work file.
//   3. In a run without failure, from the end of the feed on, a slot whose Dirty
//      flag is clear holds exactly what the work file holds for its page.
//   4. Until the work file is created, slot k holds page k and the records fit
//      in the slots (RecordCount <= SlotCount x RecordsPerPage); a sort whose
//      records fit never performs a file operation.
//   5. During the feed, RecordCount = PagesFilled x RecordsPerPage + FillIndex,
//      slots 0..SlotCount-2 hold pages 0..SlotCount-2, and the last slot holds
//      the page of the last record (or page SlotCount-1 before it is reached).
//   6. EngineStatus only ever changes from 0 to a failure code (first failure
//      wins); after that, SubmitRecord, TakeRecord, WritePage and ReadPage do
//      nothing and SortExhausted is true.
//
// States of one sort, always forward:
//   idle      no sort runs (before ResetStore, after CloseStore)
//   filling   ResetStore: slot k holds page k, no file, counters 0; SubmitRecord
//             fills slots 0..SlotCount-1 in page order, no file operation at all
//   spilling  SubmitRecord of record SlotCount x RecordsPerPage creates the work
//             file and writes placeholder pages 0..SlotCount-2; from then on the
//             last slot is written out as its page at every page change
//   sorting   EndFeed marks every slot dirty; FetchPage moves whole pages between
//             slots and file on demand, evicting the lowest slot not spared
//   draining  BeginDrain sets NextToTake = 0; TakeRecord hands records out,
//             each once, and a take whose fetch failed hands out none (false)
//   failed    any step that sets EngineStatus; the rest of the sort is skipped
//   closed    CloseStore closes the work file if it was created, which erases it
#ifndef TAVIX_ENGINE_PAGE_STORE_H_
#define TAVIX_ENGINE_PAGE_STORE_H_

#include <cstdint>

#include "engine/sort.h"

namespace engine {

constexpr int16_t kMaxBlocksPerPage = 508;                          // 65,024-byte pages at most
constexpr int32_t kMaxPageBytes = kMaxBlocksPerPage * WorkBlockSize;  // 65,024

// The sizes of one sort's store, as the driver's memory plan gives them.
struct StoreGeometry {
  int16_t ItemLength;      // bytes per record, 2..32767
  uint8_t SlotCount;       // slots in use, MinSlots..MaxSlots
  int16_t BlocksPerPage;   // 128-byte work-file blocks per page, 1..kMaxBlocksPerPage
  int16_t RecordsPerPage;  // whole records per page, 1..(128 x BlocksPerPage) / ItemLength
};

// Where a resident record lies.
struct RecordPlace {
  uint8_t* Address;  // the record inside its slot's buffer
  int Slot;          // the slot holding its page, 0..SlotCount-1
};

// ---- The driver's steps -----------------------------------------------------

// Resets the store for a new sort (state filling): EngineStatus 0, no work file,
// RecordCount, FillIndex, PagesFilled and NextToTake 0, slot k holds page k.
// buffers[k] is slot k's page buffer of 128 x BlocksPerPage bytes, lent until
// CloseStore; the bytes past the records' used lengths are written to the
// work file as the buffers hold them, so the driver hands them in zeroed.
// used gives the used length of the records, the bytes SubmitRecord and
// TakeRecord move.
// REQUIRES: the store is idle; the geometry is in range; SlotCount buffers;
// used is not null.
void ResetStore(const StoreGeometry& geometry, uint8_t* const buffers[], UsedLengthFunc used);
// End of the feed (state sorting): marks every slot dirty, since no resident
// page is in the work file yet. REQUIRES: state filling or spilling, status 0.
void EndFeed();
// Start of the drain (state draining): NextToTake = 0. REQUIRES: state sorting.
void BeginDrain();
// Clean-up (state idle): if the work file was created, closes it, which
// erases it (it has no name); the outcome is not examined and the status
// stays as it is. Forgets the buffers. REQUIRES: a sort was reset.
void CloseStore();

// ---- The quicksort's access ---------------------------------------------------

// Makes the page of record need resident; the pages of spareA and spareB, if
// resident, stay so (a spare may name no page at all, such as -RecordsPerPage).
// On a miss the victim is the lowest slot holding neither spared page; it is
// written out first when dirty, then the needed page is read into it, and it is
// labelled with that page and made clean even when a transfer failed or was
// skipped (status already set) -- callers test EngineStatus after every fetch.
// REQUIRES: state sorting or draining; 0 <= need < RecordCount.
void FetchPage(int16_t need, int16_t spareA, int16_t spareB);
// True when some slot in use holds the page of record k.
bool PageIsResident(int16_t k);
// The address of record k in the buffer of the slot holding its page, found by
// a scan from slot 0 up. REQUIRES: the page of k is resident.
uint8_t* RecordAddress(int16_t k);
// RecordAddress together with the slot, for callers that change the record.
RecordPlace LocateRecord(int16_t k);
// A caller that changed a record in a slot's buffer marks that slot dirty.
// REQUIRES: 0 <= slot < SlotCount.
void MarkDirty(int slot);

// Writes buffer as page `page` of the work file: one SeekRecord and one
// WriteRecords of BlocksPerPage blocks. Fewer blocks than that (none at all,
// as on a full disk, or only some of them) sets SortWriteFailed. Does nothing
// while EngineStatus is not 0. REQUIRES: the work file is open; page >= 0.
void WritePage(const uint8_t* buffer, int16_t page);
// Reads page `page` of the work file into buffer, the same way; fewer blocks
// than BlocksPerPage sets SortReadFailed. Does nothing while EngineStatus is
// not 0. REQUIRES: the work file is open; page >= 0.
void ReadPage(uint8_t* buffer, int16_t page);

// ---- Inspection (the driver, the quicksort, asserts and tests) -----------------

SortStatus EngineStatus();  // 0, or the first failure code of this sort
int16_t ItemLength();
UsedLengthFunc UsedLength();          // the client's, as ResetStore took it
uint8_t SlotCount();
int16_t RecordsPerPage();
int16_t RecordCount();
bool WorkFileOpen();                  // the work file was created and is not yet closed
int16_t SlotResidentPage(int slot);   // REQUIRES: 0 <= slot < SlotCount
bool SlotDirty(int slot);             // REQUIRES: 0 <= slot < SlotCount

// True when the numbered invariants above hold for the present state (for
// asserts and tests; a sequence of at most 11 x 11 comparisons).
bool CheckInvariants();

}  // namespace engine

#endif  // TAVIX_ENGINE_PAGE_STORE_H_
