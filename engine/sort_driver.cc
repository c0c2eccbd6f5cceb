// The sort driver, VirtualSort: plans the store from the largest free block,
// allocates the scratch items and page buffers, runs feed, sort and drain, and
// cleans up whatever the status.
//
// States of one call, always forward: planning (status 8 or 3 returns here,
// nothing allocated, no client call), allocated, feeding (FeedProc), sorting
// (PagedQuicksort, only after a clean feed), draining (DrainProc, only after a
// clean sort), cleaning (work file closed, which erases it; blocks released in the
// reverse order of allocation), returned.
#include <cassert>

#include "engine/page_store.h"
#include "engine/quicksort.h"
#include "engine/sort.h"
#include "platform/process/memory.h"

namespace engine {
namespace {

constexpr int32_t kSlotPiece = 65534;  // bytes of budget per slot beyond the first
// The budget is clamped so that SlotCount stays within the slot table and the
// budget per slot below 65,534 bytes: 11 x 65,534 - 1 bytes. A cap on SlotCount
// alone would let BlocksPerPage (16-bit) and PageBytes (16-bit unsigned) grow
// past their widths for a large block.
constexpr int32_t kMaxPlanBudget = MaxSlots * kSlotPiece - 1;  // 720,873

struct MemoryPlan {
  SortStatus Status;        // SortOk, or SortNoMemory when a page holds no item
  uint8_t SlotCount;        // MinSlots..MaxSlots
  int16_t BlocksPerPage;    // 1..kMaxBlocksPerPage when Status is SortOk
  uint16_t PageBytes;       // 128 x BlocksPerPage, up to 65,024
  int16_t RecordsPerPage;   // PageBytes / ItemLength, 1 and up when Status is SortOk
};

// The plan for items of itemLength bytes and a largest free block of m bytes.
// All divisions truncate toward zero, for negative budgets too.
MemoryPlan PlanMemory(int16_t itemLength, int32_t m) {
  MemoryPlan plan = {SortNoMemory, 0, 0, 0, 0};
  // m is at most 2^31 - 1 and the items at most 2 x 32,767: no overflow.
  int32_t planBudget = m - itemLength - itemLength - MemoryReserve;
  if (planBudget > kMaxPlanBudget) planBudget = kMaxPlanBudget;
  int32_t slots = planBudget / kSlotPiece + 1;
  if (slots < MinSlots) slots = MinSlots;
  int32_t blocks = (planBudget / WorkBlockSize) / slots;  // at most 511
  if (blocks > 20) blocks -= blocks % 4;                  // 21..23 give 20, 24..27 give 24
  plan.SlotCount = static_cast<uint8_t>(slots);
  if (blocks < 1) return plan;
  plan.BlocksPerPage = static_cast<int16_t>(blocks);
  plan.PageBytes = static_cast<uint16_t>(blocks * WorkBlockSize);
  plan.RecordsPerPage = static_cast<int16_t>(plan.PageBytes / itemLength);
  if (plan.RecordsPerPage == 0) return plan;
  plan.Status = SortOk;
  return plan;
}

}  // namespace

SortStatus VirtualSort(int16_t itemLength, FeedProc feed, LessFunc less, DrainProc drain,
                       UsedLengthFunc used) {
  assert(feed != nullptr && less != nullptr && drain != nullptr && used != nullptr);
  if (itemLength < 2) return SortBadItemLength;
  HoldZeroPage();  // before the plan, which then counts it
  const MemoryPlan plan = PlanMemory(itemLength, platform::LargestFreeBlock());
  if (plan.Status != SortOk) return plan.Status;
  assert(plan.SlotCount >= MinSlots && plan.SlotCount <= MaxSlots);

  // Allocated: SwapItem, PivotItem, then slots 0..SlotCount-1, each zeroed:
  // the bytes past the records' used lengths go to the work file as the
  // buffers hold them, so they hold nothing but zeros and bytes of records.
  const uint32_t itemBytes = static_cast<uint32_t>(itemLength);
  auto* swapItem = static_cast<uint8_t*>(platform::GetBlock(itemBytes));
  auto* pivotItem = static_cast<uint8_t*>(platform::GetBlock(itemBytes));
  uint8_t* buffers[MaxSlots] = {};
  for (int s = 0; s < plan.SlotCount; ++s) {
    buffers[s] = static_cast<uint8_t*>(platform::GetBlock(plan.PageBytes));
  }

  ResetStore({itemLength, plan.SlotCount, plan.BlocksPerPage, plan.RecordsPerPage}, buffers,
             used);
  feed();
  if (EngineStatus() == SortOk) {
    EndFeed();
    PagedQuicksort(less, used, pivotItem, swapItem);
    BeginDrain();
    if (EngineStatus() == SortOk) drain();
  }
  const SortStatus status = EngineStatus();

  // Cleaning: the work file first, then the blocks in reverse order.
  CloseStore();
  for (int s = plan.SlotCount - 1; s >= 0; --s) platform::FreeBlock(buffers[s], plan.PageBytes);
  platform::FreeBlock(pivotItem, itemBytes);
  platform::FreeBlock(swapItem, itemBytes);
  return status;
}

}  // namespace engine
