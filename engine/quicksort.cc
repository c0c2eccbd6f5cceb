// The iterative quicksort over the paged record store. Every record it touches
// is first made resident with FetchPage, naming the two other records the
// partition still needs, and EngineStatus is tested after every fetch.
#include "engine/quicksort.h"

#include <cassert>
#include <cstring>

#include "engine/engine_testing.h"
#include "engine/page_store.h"
#include "platform/process/random.h"

namespace engine {
namespace {

constexpr int16_t kStackEntries = 20;  // never reached: at most 14 wait for 32,767 records

// The guard against inputs that defeat the middle pivot (an organ pipe, one
// built against it, or many stretches of such records): a range whose path has
// gone plainly wrong takes the pivot at a pseudo-random place instead, and so
// does every range split from it. A path has gone wrong once it has
// partitioned more than this many times RecordCount records (the ranges it
// came through, each counted whole, and the range's own earlier partitions),
// or more than this many times the records of the range that began its
// current stretch: the path's first range, or the first one with at most half
// the records of the range that began the stretch before. A quadratic sort of
// m records thus gives way after about 16 wasted passes over them, whether m is
// the whole sort or one stretch of it. In 200,000 sorts of each of five sizes
// from 10 to 1,000 records, 10,000 of 3,000 and 1,000 of 32,767 (random keys,
// 5 keys and 1,000 keys), the path to a range cost under 11 x RecordCount
// (about 4 x as a rule) and a stretch under 9 x its first range's records; in
// order, reversed or equal, the path costs at most 2 x and every part begins a
// stretch of its own. So the guard never changes an ordinary sort.
constexpr int32_t kPassesBeforeGuard = 16;

// What the path to a range has cost, handed from a range to the ranges split
// from it.
struct PathCost {
  int32_t Records;  // records partitioned along the path, 0 and up (below 2^30)
  int32_t Stretch;  // of those, the records partitioned since the stretch began
  int32_t Span;     // records of the range that began the stretch, 1..RecordCount
  bool Guarded;     // the path has gone wrong: pivots are placed at random
};

// The cost that path hands on to a part split from its range, the part
// holding the given number of records: a part of at most half the records of
// the stretch's first range begins a stretch of its own.
PathCost CostOfPart(const PathCost& path, int32_t records) {
  if (2 * records > path.Span) return path;
  return {path.Records, 0, records, path.Guarded};
}

// The ranges that wait to be partitioned; entry 1 (Entries[0]) is the bottom.
struct PartitionStack {
  struct Range {
    int16_t Low;    // first record of the range, 0..RecordCount-1
    int16_t High;   // last record of the range, Low..RecordCount-1 (Low only for the first)
    PathCost Cost;  // what its path has cost
  };
  Range Entries[kStackEntries];  // Entries[0..Count-1] in use
  int16_t Count;                 // entries in use, 0..kStackEntries
};

testing::ExchangeObserver exchangeObserver = nullptr;  // a test's watch; nullptr for none
int deepestStack = 0;  // most entries pending at once in the last sort, 0..kStackEntries
int32_t guardedPartitions = 0;  // partitions of the last sort with a pseudo-random pivot

void Push(PartitionStack& stack, int16_t low, int16_t high, const PathCost& cost) {
  assert(stack.Count < kStackEntries);
  stack.Entries[stack.Count++] = {low, high, cost};
  if (stack.Count > deepestStack) deepestStack = stack.Count;
}

// The pivot's place in L..R: the middle, rounded down, while the path has not
// gone wrong (L + R can exceed 32,767: the sum is formed at 32 bits before the
// halving); once it has, a pseudo-random place. budget is the path's most
// records partitioned, kPassesBeforeGuard x RecordCount.
int16_t PivotPlace(int16_t L, int16_t R, PathCost& cost, int32_t budget) {
  if (!cost.Guarded) {
    cost.Guarded = cost.Records > budget || cost.Stretch > kPassesBeforeGuard * cost.Span;
  }
  if (!cost.Guarded) return static_cast<int16_t>((static_cast<int32_t>(L) + R) / 2);
  ++guardedPartitions;
  return static_cast<int16_t>(L + platform::RandomBelow(static_cast<uint32_t>(R - L + 1)));
}

// A scan's view of the page its record lies on. A fetch of a page that is
// already resident changes nothing, and the scans of a partition spare each
// other's pages: every fetch for i spares the page of j, every fetch for j the
// page of i. So while a scan stays on the page it last fetched, that page is
// still resident in the same slot, a FetchPage for it would find it and do
// nothing, and RecordAddress would give the next item of the same buffer: the
// scan skips both, and makes exactly the fetches and transfers it would
// otherwise make. The cursors pass from one partition to the next as well: when
// a partition ends, each scan's page is still resident (the other scan's
// fetches spared it since it was last reached), and the next pivot's fetch
// spares the pages of the next L and R, where the scans start. A cursor whose
// page holds its first record is thus still right; any other is left at once.
struct ScanCursor {
  int16_t PageFirst;  // first record of the page in reach; > PageLast while none is
  int16_t PageLast;   // last record of that page
  uint8_t* PageBase;  // the page's first record in its slot's buffer
  int Slot;           // the slot holding the page, 0..SlotCount-1
};

constexpr ScanCursor kNoPageInReach = {1, 0, nullptr, -1};  // a cursor with no page in reach yet

// Fetches record k's page (sparing the pages of spareA and spareB) and puts it
// in the cursor's reach. Returns false when the fetch failed.
bool FetchIntoReach(ScanCursor& cursor, int16_t k, int16_t spareA, int16_t spareB,
                    int16_t length) {
  FetchPage(k, spareA, spareB);
  if (EngineStatus() != SortOk) return false;
  const int16_t perPage = RecordsPerPage();
  const int16_t offset = static_cast<int16_t>(k % perPage);
  const RecordPlace found = LocateRecord(k);
  cursor = {static_cast<int16_t>(k - offset), static_cast<int16_t>(k - offset + perPage - 1),
            found.Address - offset * length, found.Slot};
  return true;
}

// Record k of the cursor's scan, of length bytes: its place, fetched first
// (sparing the pages of spareA and spareB) unless the cursor's page holds it.
// Returns false when the fetch failed and the sort must end.
inline bool Reach(ScanCursor& cursor, int16_t k, int16_t spareA, int16_t spareB,
                  int16_t length, RecordPlace& place) {
  if ((k < cursor.PageFirst || k > cursor.PageLast) &&
      !FetchIntoReach(cursor, k, spareA, spareB, length)) {
    return false;
  }
  assert(k < RecordCount());  // a consistent LessFunc keeps the scans inside L..R
  place = {cursor.PageBase + (k - cursor.PageFirst) * length, cursor.Slot};
  assert(place.Address == RecordAddress(k));  // and so its slot, whose buffer holds it
  return true;
}

// The used length of a record, as the client gives it.
inline size_t UsedBytes(UsedLengthFunc used, const void* record) {
  const int16_t n = used(record);
  assert(n >= 1 && n <= ItemLength());
  return static_cast<size_t>(n);
}

// ---- The exchange -------------------------------------------------------------
// Where the processor has 32-byte vector moves (AVX2), two records swap in
// place over the used bytes of the longer one, 32 bytes at a time and the tail
// in smaller steps; elsewhere each record's used bytes are copied, three copies
// through swapItem. Either way each record arrives with all its used bytes,
// and no byte past the longer record's used ones is touched. Over a whole sort
// of 32,767 random lines the swap in place took about 3% less time than the
// copies (whose string moves start slowly on records this short) and 2.1
// million fewer instructions; with all keys equal, whose sorts exchange far
// more, about 20% less time.

bool wideExchange = false;          // this sort swaps in place (set by PagedQuicksort)
bool wideExchangeRefused = false;   // a test's ThreeCopyExchange lives

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

bool ProcessorHasWideMoves() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// Swaps the bytes of a and b that a V holds, at once.
template <typename V>
[[gnu::always_inline]] inline void SwapPiece(uint8_t* a, uint8_t* b) {
  V x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  std::memcpy(a, &y, sizeof y);
  std::memcpy(b, &x, sizeof x);
}

// Swaps the n bytes at a and b, which do not overlap.
// REQUIRES: ProcessorHasWideMoves().
[[gnu::target("avx2")]] void SwapWide(uint8_t* a, uint8_t* b, size_t n) {
  typedef uint8_t Bytes32 __attribute__((vector_size(32)));
  typedef uint8_t Bytes16 __attribute__((vector_size(16)));
  size_t k = 0;
  for (; k + 32 <= n; k += 32) SwapPiece<Bytes32>(a + k, b + k);
  // The tail, under 32 bytes: at most one piece of each smaller size.
  if (n - k >= 16) {
    SwapPiece<Bytes16>(a + k, b + k);
    k += 16;
  }
  if (n - k >= 8) {
    SwapPiece<uint64_t>(a + k, b + k);
    k += 8;
  }
  if (n - k >= 4) {
    SwapPiece<uint32_t>(a + k, b + k);
    k += 4;
  }
  if (n - k >= 2) {
    SwapPiece<uint16_t>(a + k, b + k);
    k += 2;
  }
  if (n - k >= 1) SwapPiece<uint8_t>(a + k, b + k);
}

#else

bool ProcessorHasWideMoves() { return false; }
void SwapWide(uint8_t*, uint8_t*, size_t) { assert(false); }  // never called

#endif

// The sort's one exchange: records i and j, at places a and b as Reach gave
// them (so no slot is searched again), swap, and their slots are marked dirty.
// REQUIRES: both pages resident; i != j.
void SwapRecords(int16_t i, int16_t j, const RecordPlace& a, const RecordPlace& b,
                 UsedLengthFunc used, uint8_t* swapItem) {
  assert(i != j);
  const size_t usedA = UsedBytes(used, a.Address);
  const size_t usedB = UsedBytes(used, b.Address);
  if (wideExchange) {
    SwapWide(a.Address, b.Address, usedA > usedB ? usedA : usedB);
  } else {
    std::memcpy(swapItem, a.Address, usedA);
    std::memcpy(a.Address, b.Address, usedB);
    std::memcpy(b.Address, swapItem, usedA);
  }
  MarkDirty(a.Slot);
  MarkDirty(b.Slot);
#ifndef NDEBUG
  if (exchangeObserver != nullptr) exchangeObserver(i, j);  // a test's watch
#else
  (void)i, (void)j;
#endif
}

// Partitions L..R once and narrows L..R to the smaller part, pushing the larger
// one; left and right are the scans' cursors (the pages of i and j). cost is
// the path's, this partition added to it, and becomes the cost of the smaller
// part; budget is the path's most records partitioned before the pivot is
// placed at random. Returns false when a fetch failed and the sort
// must end.
//
// Loop invariant of the scans: every record before i sorts no later than the
// pivot, and every record after j sorts no earlier. The left scan stops at a
// record not before the pivot, the right scan at one the pivot is not before;
// with a consistent, irreflexive LessFunc both stop inside L..R.
bool Partition(PartitionStack& stack, int16_t& L, int16_t& R, PathCost& cost, int32_t budget,
               LessFunc less, UsedLengthFunc used, uint8_t* pivotItem, uint8_t* swapItem,
               ScanCursor& left, ScanCursor& right) {
  int16_t i = L;
  int16_t j = R;
  const int16_t mid = PivotPlace(L, R, cost, budget);
  cost.Records += R - L + 1;
  cost.Stretch += R - L + 1;
  FetchPage(mid, L, R);
  if (EngineStatus() != SortOk) return false;
  const int16_t length = ItemLength();
  const uint8_t* pivot = RecordAddress(mid);
  std::memcpy(pivotItem, pivot, UsedBytes(used, pivot));
  RecordPlace atI, atJ;    // records i and j in their buffers
  if (!Reach(left, i, j, mid, length, atI)) return false;
  // Whether atJ already holds record j's place: not in the first round, where
  // j is reached only after the scan of i, as it is in any round whose j has
  // stepped off its page.
  bool jPlaced = false;
  for (;;) {
    // Within a scan's page the next record is the next item of its buffer;
    // only a step off the page reaches (and perhaps fetches) the record.
    while (less(atI.Address, pivotItem)) {
      if (++i <= left.PageLast) {
        atI.Address += length;
        assert(i < RecordCount() && atI.Address == RecordAddress(i));
      } else if (!Reach(left, i, j, mid, length, atI)) {
        return false;
      }
    }
    if (!jPlaced && !Reach(right, j, i, mid, length, atJ)) return false;
    while (less(pivotItem, atJ.Address)) {
      if (--j >= right.PageFirst) {
        atJ.Address -= length;
        assert(atJ.Address == RecordAddress(j));
      } else if (!Reach(right, j, i, mid, length, atJ)) {
        return false;
      }
    }
    if (i > j) break;
    // Record i's page has stayed resident since its fetch (the fetches for j
    // spared it); record j's page was fetched last.
    if (i != j) SwapRecords(i, j, atI, atJ, used, swapItem);
    ++i;
    --j;
    if (i > j) break;
    // The scans go on from the next records: i's is reached now, as the next
    // round begins; j's only after the scan of i, and while j stays on its
    // page it is the item before in the same buffer.
    if (i <= left.PageLast) {
      atI.Address += length;
      assert(atI.Address == RecordAddress(i));
    } else if (!Reach(left, i, j, mid, length, atI)) {
      return false;
    }
    jPlaced = j >= right.PageFirst;
    if (jPlaced) atJ.Address -= length;
  }
  // Now L..j sort no later than the pivot and i..R no earlier. The smaller part
  // is worked on next; the larger waits (the left one on a tie).
  if (j - L < R - i) {
    if (i < R) Push(stack, i, R, CostOfPart(cost, R - i + 1));
    R = j;
  } else {
    if (L < j) Push(stack, L, j, CostOfPart(cost, j - L + 1));
    L = i;
  }
  if (L < R) cost = CostOfPart(cost, R - L + 1);
  return true;
}

}  // namespace

void PagedQuicksort(LessFunc less, UsedLengthFunc used, uint8_t* pivotItem, uint8_t* swapItem) {
  assert(less != nullptr && used == UsedLength() && pivotItem != nullptr && swapItem != nullptr);
  assert(EngineStatus() == SortOk);
  PartitionStack stack;
  stack.Count = 0;
  deepestStack = 0;
  guardedPartitions = 0;
  wideExchange = !wideExchangeRefused && ProcessorHasWideMoves();
  if (RecordCount() > 0) {
    Push(stack, 0, static_cast<int16_t>(RecordCount() - 1), {0, 0, RecordCount(), false});
  }
  const int32_t budget = kPassesBeforeGuard * RecordCount();
  ScanCursor left = kNoPageInReach;   // the left scan's page, from one partition to the next
  ScanCursor right = kNoPageInReach;  // the right scan's page, likewise
  while (stack.Count > 0) {
    --stack.Count;
    int16_t L = stack.Entries[stack.Count].Low;
    int16_t R = stack.Entries[stack.Count].High;
    PathCost cost = stack.Entries[stack.Count].Cost;
    do {  // a lone record (the whole sort of one) is partitioned once as well
      if (!Partition(stack, L, R, cost, budget, less, used, pivotItem, swapItem, left, right)) {
        return;
      }
    } while (L < R);
  }
}

namespace testing {

ExchangeWatch::ExchangeWatch(ExchangeObserver observer) {
  assert(exchangeObserver == nullptr && observer != nullptr);
  exchangeObserver = observer;
}
ExchangeWatch::~ExchangeWatch() { exchangeObserver = nullptr; }

ThreeCopyExchange::ThreeCopyExchange() {
  assert(!wideExchangeRefused);
  wideExchangeRefused = true;
}
ThreeCopyExchange::~ThreeCopyExchange() { wideExchangeRefused = false; }
bool WideExchangeInUse() { return wideExchange; }

int DeepestPartitionStack() { return deepestStack; }
int32_t GuardedPartitions() { return guardedPartitions; }


}  // namespace testing
}  // namespace engine
