// The paged record store: the slot table, the feed with its spill to the work
// file, page fetches on demand and the drain. See page_store.h for the
// invariants and states.
#include "engine/page_store.h"

#include <cassert>
#include <cstring>

#include "platform/files/block_file.h"
#include "platform/process/io_error.h"

namespace engine {
namespace {

enum class StoreState : uint8_t {
  kIdle,      // no sort: before ResetStore, after CloseStore
  kFeeding,   // filling or spilling: SubmitRecord
  kSorting,   // after EndFeed: FetchPage, RecordAddress, MarkDirty
  kDraining,  // after BeginDrain: TakeRecord, SortExhausted
};

struct PageSlot {
  uint8_t* Buffer;       // PageBytes bytes lent by the driver; nullptr while idle
  int16_t ResidentPage;  // page whose image this buffer holds (or, filling, will hold)
  bool Dirty;            // the buffer holds content the work file does not have
};

struct PageStore {
  StoreState State;        // see page_store.h
  int16_t ItemLength;      // bytes per record, 2..32767
  UsedLengthFunc UsedLength;  // the client's used length of a record; nullptr while idle
  uint8_t SlotCount;       // slots in use, MinSlots..MaxSlots
  int16_t BlocksPerPage;   // 128-byte blocks per page, 1..kMaxBlocksPerPage
  uint16_t PageBytes;      // 128 x BlocksPerPage, 128..65,024
  int16_t RecordsPerPage;  // records per page, 1 and up
  int16_t RecordCount;     // records submitted, 0..MaxRecords
  int16_t PagesFilled;     // feed only: pages completely filled so far
  int16_t FillIndex;       // feed only: place of the next record in its page, 0..RecordsPerPage-1
  int16_t NextToTake;      // drain only: index of the next record TakeRecord hands out
  const uint8_t* LastTaken;  // drain only: the record last handed out, in its buffer; nullptr for none
  SortStatus EngineStatus;  // 0 while all is well; the first failure code otherwise
  bool WorkFileOpen;       // the work file has been created and is open
  int LastFound;           // slot where SlotHolding last found its page, 0..SlotCount-1
  PageSlot Slots[MaxSlots];  // slots 0..SlotCount-1 in use
};

PageStore store = {StoreState::kIdle, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr,
                   SortOk, false, 0, {}};  // the one store; idle between sorts
platform::BlockFile workFile;  // the open work file while store.WorkFileOpen

// The content of the placeholder pages written when the work file is created:
// zero bytes. Never written to; taken from the heap once, by HoldZeroPage
// before the first memory plan, so the plan counts it and the program's image
// carries none of it.
uint8_t* zeroPage = nullptr;  // kMaxPageBytes zero bytes; nullptr before HoldZeroPage

// The used length of an item, as the client gives it.
size_t UsedBytes(const void* item) {
  const int16_t used = store.UsedLength(item);
  assert(used >= 1 && used <= store.ItemLength);
  return static_cast<size_t>(used);
}

int16_t PageOf(int16_t k) { return static_cast<int16_t>(k / store.RecordsPerPage); }

// The slot holding `page`, scanning from slot 0 up; -1 when none does. The
// slot of the last page found is tried first: callers mostly ask for the same
// page again (the drain takes the records of one page in turn), and since the
// slots hold distinct pages, a slot that holds the page is the one the scan
// would find.
int SlotHolding(int16_t page) {
  if (store.Slots[store.LastFound].ResidentPage == page) return store.LastFound;
  for (int s = 0; s < store.SlotCount; ++s) {
    if (store.Slots[s].ResidentPage == page) {
      store.LastFound = s;
      return s;
    }
  }
  return -1;
}

// Creates the work file and writes the placeholder pages 0..SlotCount-2 at
// their places. Those pages stay resident until the end of the feed, when every
// slot is marked dirty, so no placeholder is ever read before the real page is
// written over it. Returns false (status 12, no file open) when the creation
// fails.
bool CreateWorkFile() {
  platform::CreateBlockFile(workFile, WorkBlockSize);
  if (platform::TakeIoError() != 0) {
    store.EngineStatus = SortCreateFailed;
    return false;
  }
  store.WorkFileOpen = true;
  HoldZeroPage();  // the driver has it already; a store reset on its own takes it here
  for (int16_t p = 0; p <= store.SlotCount - 2; ++p) WritePage(zeroPage, p);
  return true;
}

}  // namespace

// ---- The driver's steps -----------------------------------------------------

void HoldZeroPage() {
  if (zeroPage == nullptr) zeroPage = new uint8_t[kMaxPageBytes]();
}

void ResetStore(const StoreGeometry& geometry, uint8_t* const buffers[], UsedLengthFunc used) {
  assert(store.State == StoreState::kIdle);
  assert(used != nullptr);
  assert(geometry.ItemLength >= 2);
  assert(geometry.SlotCount >= MinSlots && geometry.SlotCount <= MaxSlots);
  assert(geometry.BlocksPerPage >= 1 && geometry.BlocksPerPage <= kMaxBlocksPerPage);
  assert(geometry.RecordsPerPage >= 1 &&
         geometry.RecordsPerPage <= geometry.BlocksPerPage * WorkBlockSize / geometry.ItemLength);
  store.State = StoreState::kFeeding;
  store.ItemLength = geometry.ItemLength;
  store.UsedLength = used;
  store.SlotCount = geometry.SlotCount;
  store.BlocksPerPage = geometry.BlocksPerPage;
  store.PageBytes = static_cast<uint16_t>(geometry.BlocksPerPage * WorkBlockSize);
  store.RecordsPerPage = geometry.RecordsPerPage;
  store.RecordCount = 0;
  store.PagesFilled = 0;
  store.FillIndex = 0;
  store.NextToTake = 0;
  store.LastTaken = nullptr;
  store.EngineStatus = SortOk;
  store.WorkFileOpen = false;
  store.LastFound = 0;
  for (int s = 0; s < MaxSlots; ++s) {
    bool inUse = s < store.SlotCount;
    assert(!inUse || buffers[s] != nullptr);
    // The Dirty flags are not consulted before EndFeed sets all of them.
    store.Slots[s] = {inUse ? buffers[s] : nullptr, static_cast<int16_t>(inUse ? s : -1), false};
  }
  assert(CheckInvariants());
}

void EndFeed() {
  assert(store.State == StoreState::kFeeding && store.EngineStatus == SortOk);
  store.State = StoreState::kSorting;
  for (int s = 0; s < store.SlotCount; ++s) store.Slots[s].Dirty = true;
}

void BeginDrain() {
  assert(store.State == StoreState::kSorting);
  store.State = StoreState::kDraining;
  store.NextToTake = 0;
  store.LastTaken = nullptr;
}

void CloseStore() {
  assert(store.State != StoreState::kIdle);
  if (store.WorkFileOpen) {
    platform::CloseBlockFile(workFile);  // which erases it: it has no name
    store.WorkFileOpen = false;
  }
  store.State = StoreState::kIdle;
  store.UsedLength = nullptr;
  for (PageSlot& slot : store.Slots) slot = {nullptr, -1, false};
}

// ---- The client's operations ----------------------------------------------------

void SubmitRecord(const void* item) {
  assert(store.State == StoreState::kFeeding);
  assert(item != nullptr);
  if (store.EngineStatus != SortOk) return;
  if (store.RecordCount == MaxRecords) {
    store.EngineStatus = SortTooManyRecords;
    return;
  }
  PageSlot& last = store.Slots[store.SlotCount - 1];
  if (store.FillIndex == 0 && store.PagesFilled >= store.SlotCount) {
    // A new page begins and every slot holds a full page: the last slot goes
    // to the file as the page it held and stands for the next page from now on.
    // The file thus receives its pages in ascending order, each once.
    if (store.PagesFilled == store.SlotCount && !CreateWorkFile()) return;
    WritePage(last.Buffer, last.ResidentPage);
    ++last.ResidentPage;
  }
  PageSlot& slot = store.PagesFilled < store.SlotCount ? store.Slots[store.PagesFilled] : last;
  std::memcpy(slot.Buffer + store.FillIndex * store.ItemLength, item, UsedBytes(item));
  ++store.RecordCount;
  if (++store.FillIndex == store.RecordsPerPage) {
    store.FillIndex = 0;
    ++store.PagesFilled;
  }
  assert(CheckInvariants());
}

bool TakeRecord(void* item) {
  assert(store.State == StoreState::kDraining);
  assert(item != nullptr);
  // Called while exhausted (all taken, or failed): nothing happens, the item
  // keeps what it held.
  if (store.EngineStatus != SortOk || store.NextToTake >= store.RecordCount) return false;
  const uint8_t* record;
  if (store.LastTaken != nullptr && store.NextToTake % store.RecordsPerPage != 0) {
    // The next record of the page the last take reached: nothing was fetched
    // since, so that page is resident in the same buffer, and a fetch would
    // find it and do nothing.
    record = store.LastTaken + store.ItemLength;
    assert(record == RecordAddress(store.NextToTake));
  } else {
    // Spared: the page of the last record, and page -1, which no slot holds.
    FetchPage(store.NextToTake, static_cast<int16_t>(store.RecordCount - 1),
              static_cast<int16_t>(-store.RecordsPerPage));
    // A failed fetch labelled its victim with the page it could not read: the
    // item is left as it was rather than filled from that buffer, and the
    // record is not counted as taken.
    if (store.EngineStatus != SortOk) return false;
    record = RecordAddress(store.NextToTake);
  }
  std::memcpy(item, record, UsedBytes(record));
  store.LastTaken = record;
  ++store.NextToTake;
  return true;
}

bool SortExhausted() {
  assert(store.State != StoreState::kIdle);
  return store.NextToTake >= store.RecordCount || store.EngineStatus != SortOk;
}

// ---- Pages ---------------------------------------------------------------------------

void FetchPage(int16_t need, int16_t spareA, int16_t spareB) {
  assert(store.State == StoreState::kSorting || store.State == StoreState::kDraining);
  assert(need >= 0 && need < store.RecordCount);
  if (PageIsResident(need)) return;
  int16_t needed = PageOf(need);
  int16_t sparedA = PageOf(spareA);  // truncates toward zero, as the callers expect
  int16_t sparedB = PageOf(spareB);
  int v = 0;
  while (v < store.SlotCount &&
         (store.Slots[v].ResidentPage == sparedA || store.Slots[v].ResidentPage == sparedB)) {
    ++v;
  }
  assert(v < store.SlotCount);  // invariant 1 with at least three slots
  PageSlot& victim = store.Slots[v];
  if (victim.Dirty) WritePage(victim.Buffer, victim.ResidentPage);
  ReadPage(victim.Buffer, needed);
  victim.ResidentPage = needed;
  victim.Dirty = false;
  assert(CheckInvariants());
}

bool PageIsResident(int16_t k) { return SlotHolding(PageOf(k)) >= 0; }

RecordPlace LocateRecord(int16_t k) {
  int s = SlotHolding(PageOf(k));
  assert(s >= 0);
  return {store.Slots[s].Buffer + (k % store.RecordsPerPage) * store.ItemLength, s};
}

uint8_t* RecordAddress(int16_t k) { return LocateRecord(k).Address; }

void MarkDirty(int slot) {
  assert(slot >= 0 && slot < store.SlotCount);
  store.Slots[slot].Dirty = true;
}

void WritePage(const uint8_t* buffer, int16_t page) {
  if (store.EngineStatus != SortOk) return;
  assert(store.WorkFileOpen && page >= 0);
  // Page p starts at block p x BlocksPerPage: up to 32,766 x 508, so formed at
  // 32 bits.
  platform::SeekRecord(workFile, static_cast<int32_t>(page) * store.BlocksPerPage);
  int32_t written = platform::WriteRecords(workFile, buffer, store.BlocksPerPage);
  // None written is a failed write. Some but not all would leave a page that is
  // part new and part stale, read back later as if whole: a failure as well.
  if (written < store.BlocksPerPage) store.EngineStatus = SortWriteFailed;
}

void ReadPage(uint8_t* buffer, int16_t page) {
  if (store.EngineStatus != SortOk) return;
  assert(store.WorkFileOpen && page >= 0);
  platform::SeekRecord(workFile, static_cast<int32_t>(page) * store.BlocksPerPage);
  int32_t read = platform::ReadRecords(workFile, buffer, store.BlocksPerPage);
  // Every page read was written whole before; fewer blocks mean a page whose
  // tail is whatever the buffer held: a failed read, as is none at all.
  if (read < store.BlocksPerPage) store.EngineStatus = SortReadFailed;
}

// ---- Inspection --------------------------------------------------------------------

SortStatus EngineStatus() { return store.EngineStatus; }
int16_t ItemLength() { return store.ItemLength; }
UsedLengthFunc UsedLength() { return store.UsedLength; }
uint8_t SlotCount() { return store.SlotCount; }
int16_t RecordsPerPage() { return store.RecordsPerPage; }
int16_t RecordCount() { return store.RecordCount; }
bool WorkFileOpen() { return store.WorkFileOpen; }

int16_t SlotResidentPage(int slot) {
  assert(slot >= 0 && slot < store.SlotCount);
  return store.Slots[slot].ResidentPage;
}

bool SlotDirty(int slot) {
  assert(slot >= 0 && slot < store.SlotCount);
  return store.Slots[slot].Dirty;
}

bool CheckInvariants() {
  if (store.State == StoreState::kIdle) return !store.WorkFileOpen;
  if (store.UsedLength == nullptr) return false;
  const int n = store.SlotCount;
  const int rpp = store.RecordsPerPage;
  if (store.ItemLength < 2 || n < MinSlots || n > MaxSlots) return false;
  if (store.BlocksPerPage < 1 || store.BlocksPerPage > kMaxBlocksPerPage) return false;
  if (store.PageBytes != store.BlocksPerPage * WorkBlockSize) return false;
  if (rpp < 1 || rpp > store.PageBytes / store.ItemLength) return false;
  if (store.RecordCount < 0 || store.RecordCount > MaxRecords) return false;
  if (store.NextToTake < 0 || store.NextToTake > store.RecordCount) return false;
  if (store.LastFound < 0 || store.LastFound >= n) return false;
  // Highest page a slot may hold: the last record's, or slot n-1's initial page.
  const int lastPage = store.RecordCount > 0 ? (store.RecordCount - 1) / rpp : 0;
  const int topPage = lastPage > n - 1 ? lastPage : n - 1;
  for (int s = 0; s < n; ++s) {  // 1: distinct pages, each in range
    const PageSlot& slot = store.Slots[s];
    if (slot.Buffer == nullptr || slot.ResidentPage < 0 || slot.ResidentPage > topPage) {
      return false;
    }
    for (int t = 0; t < s; ++t) {
      if (store.Slots[t].ResidentPage == slot.ResidentPage) return false;
    }
  }
  if (!store.WorkFileOpen) {  // 4: no file yet, or it could not be created
    for (int s = 0; s < n; ++s) {
      if (store.Slots[s].ResidentPage != s) return false;
    }
    if (store.RecordCount > n * rpp) return false;
  }
  if (store.State == StoreState::kFeeding) {  // 5: the fill position
    if (store.FillIndex < 0 || store.FillIndex >= rpp) return false;
    if (store.PagesFilled * rpp + store.FillIndex != store.RecordCount) return false;
    for (int s = 0; s < n - 1; ++s) {
      if (store.Slots[s].ResidentPage != s) return false;
    }
    if (store.Slots[n - 1].ResidentPage != topPage) return false;
  }
  return true;
}

}  // namespace engine
