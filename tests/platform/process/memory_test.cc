// Memory blocks: the held-block table behind the 204 stop, the 203 stop, the
// events the engine's tests read, and the largest-free-block figure.
#include <sys/resource.h>

#include <cstring>

#include "tests/platform/system_fixture.h"

namespace platformtest {
namespace {

namespace pt = platform::testing;
using platform::FreeBlock;
using platform::GetBlock;
using platform::LargestFreeBlock;

using MemoryTest = SystemTest;

TEST_F(MemoryTest, BlocksAreCountedAndLogged) {
  support::ClearMemoryEvents();
  int before = support::OutstandingBlocks();
  void* a = GetBlock(640);
  void* b = GetBlock(282);
  std::memset(a, 1, 640);
  std::memset(b, 2, 282);
  EXPECT_EQ(support::OutstandingBlocks(), before + 2);
  FreeBlock(b, 282);
  FreeBlock(a, 640);
  EXPECT_EQ(support::OutstandingBlocks(), before);
  std::vector<support::MemoryEvent> events = support::MemoryEvents();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_TRUE(events[0].get && events[0].block == a && events[0].size == 640);
  EXPECT_TRUE(events[1].get && events[1].block == b && events[1].size == 282);
  EXPECT_TRUE(!events[2].get && events[2].block == b && events[2].size == 282);
  EXPECT_TRUE(!events[3].get && events[3].block == a && events[3].size == 640);
  support::ClearMemoryEvents();
  EXPECT_TRUE(support::MemoryEvents().empty());
}

TEST_F(MemoryTest, ThirteenBlocksAtOnce) {
  void* blocks[13];
  for (uint32_t i = 0; i < 13; ++i) blocks[i] = GetBlock(65024 + i);
  for (int i = 12; i >= 0; --i) FreeBlock(blocks[i], 65024 + static_cast<uint32_t>(i));
  EXPECT_EQ(support::OutstandingBlocks(), 0);
}

// A block comes zeroed, also one that takes the place of a block written
// and released before it (the engine's pages carry the bytes past their
// records to the work file as the block holds them).
TEST_F(MemoryTest, BlocksStartZeroed) {
  for (uint32_t size : {1u, 282u, 65024u}) {
    SCOPED_TRACE(size);
    for (int round = 0; round < 3; ++round) {
      auto* block = static_cast<uint8_t*>(GetBlock(size));
      for (uint32_t k = 0; k < size; ++k) ASSERT_EQ(block[k], 0) << "byte " << k;
      std::memset(block, 0xA5, size);
      FreeBlock(block, size);
    }
  }
}

TEST_F(MemoryTest, BadReleaseStopsWith204) {
  EXPECT_EXIT(
      {
        void* a = GetBlock(100);
        FreeBlock(a, 101);
      },
      ::testing::ExitedWithCode(204), "Runtime error 204 at ");
  EXPECT_EXIT(
      {
        void* a = GetBlock(100);
        FreeBlock(a, 100);
        FreeBlock(a, 100);
      },
      ::testing::ExitedWithCode(204), "Runtime error 204 at ");
  int local = 0;
  EXPECT_EXIT(FreeBlock(&local, sizeof local), ::testing::ExitedWithCode(204), "");
  EXPECT_EXIT(FreeBlock(nullptr, 0), ::testing::ExitedWithCode(204), "");
}

TEST_F(MemoryTest, BlockAboveTheFigureStopsWith203) {
  support::SetLargestFreeBlock(4500);
  EXPECT_EQ(LargestFreeBlock(), 4500);
  void* fits = GetBlock(4500);
  FreeBlock(fits, 4500);
  EXPECT_EXIT(GetBlock(4501), ::testing::ExitedWithCode(203), "Runtime error 203 at ");
  support::SetLargestFreeBlock(-1);
  EXPECT_NE(LargestFreeBlock(), 4500);
}

TEST_F(MemoryTest, LargestFreeBlockIsInRange) {
  int32_t figure = LargestFreeBlock();
  EXPECT_GT(figure, 0);
  EXPECT_LE(figure, INT32_MAX);
}

// Fields of /proc/self/statm: all that is mapped, and the data segment with
// the stack.
constexpr int kMappedPages = 0, kDataPages = 5;

// Bytes of that field for this process now; for the children of the limit
// tests, which end with code 90 when it cannot be read. Unused where the
// sanitizer skips those tests.
[[maybe_unused]] rlim_t MemoryInUse(int field) {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) _exit(90);
  long pages[6] = {};
  for (long& p : pages) {
    if (std::fscanf(statm, "%ld", &p) != 1) _exit(90);
  }
  std::fclose(statm);
  return static_cast<rlim_t>(pages[field]) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Under a data-size limit the figure is what is left of the limit.
TEST_F(MemoryTest, LargestFreeBlockFollowsTheDataLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own mappings do not fit a data-size limit";
#else
  EXPECT_EXIT(
      {
        // Room for 8 MiB more than the process maps now.
        rlim_t inUse = MemoryInUse(kDataPages);
        struct rlimit limit;
        getrlimit(RLIMIT_DATA, &limit);
        limit.rlim_cur = inUse + (8 << 20);
        if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(91);
        int32_t first = LargestFreeBlock();
        if (first < (7 << 20) || first > (8 << 20) + (1 << 20)) _exit(92);
        void* block = GetBlock(4 << 20);
        int32_t second = LargestFreeBlock();
        if (second > first - (3 << 20)) _exit(93);
        FreeBlock(block, 4 << 20);
        limit.rlim_cur = inUse / 2;  // already above the limit: never negative
        if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(94);
        _exit(LargestFreeBlock() == 0 ? 0 : 95);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

// Under an address-space limit the figure is what is left of it once all
// that is mapped and the heap's growth pad are counted; with both limits set
// the tighter one gives the figure.
TEST_F(MemoryTest, LargestFreeBlockFollowsTheAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#else
  EXPECT_EXIT(
      {
        const rlim_t mapped = MemoryInUse(kMappedPages);
        const rlim_t dataBefore = MemoryInUse(kDataPages);  // before the block below
        struct rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = mapped + (8 << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(91);
        int32_t first = LargestFreeBlock();
        // 8 MiB less the pad (136 KiB), give or take what the check itself maps.
        if (first < (7 << 20) || first > (8 << 20) - (128 << 10)) _exit(92);
        void* block = GetBlock(4 << 20);
        int32_t second = LargestFreeBlock();
        if (second > first - (3 << 20)) _exit(93);
        // A data limit tighter than the address space: it gives the figure.
        struct rlimit data;
        getrlimit(RLIMIT_DATA, &data);
        data.rlim_cur = dataBefore + (6 << 20);
        if (setrlimit(RLIMIT_DATA, &data) != 0) _exit(94);
        if (LargestFreeBlock() >= second) _exit(95);
        data.rlim_cur = RLIM_INFINITY;
        setrlimit(RLIMIT_DATA, &data);
        FreeBlock(block, 4 << 20);
        limit.rlim_cur = mapped / 2;  // already above the limit: never negative
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(96);
        _exit(LargestFreeBlock() == 0 ? 0 : 97);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace platformtest
