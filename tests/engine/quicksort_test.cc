// The quicksort over the paged store, seen through VirtualSort: which records
// it exchanges, how often it compares, that it compares in place against the
// pivot's copy, how deep its stack grows, and that its result is ordered under
// plans that keep most pages in the work file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "engine/engine_testing.h"
#include "engine/page_store.h"
#include "engine/sort.h"
#include "platform/system_testing.h"
#include "tests/engine/engine_fixture.h"

namespace enginetest {
namespace {

using Exchange = std::pair<int, int>;
std::vector<Exchange> exchanges;  // the exchanges of the sort under test, in order

void RecordExchange(int16_t i, int16_t j) { exchanges.emplace_back(i, j); }

class QuicksortTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    exchanges.clear();
    engine::testing::SetExchangeObserver(RecordExchange);
  }
};

struct ExchangeCase {
  const char* name;
  std::vector<uint32_t> keys;         // one record per key, in submission order
  std::vector<Exchange> exchanges;    // expected, in order
  int lessCalls;                      // expected LessFunc calls; -1: not pinned
};

TEST_F(QuicksortTest, ExchangesAndComparisonsFollowThePartitionSteps) {
  const ExchangeCase cases[] = {
      {"no records", {}, {}, 0},
      {"one record", {7}, {}, 2},
      {"two in order", {1, 2}, {}, -1},
      {"two out of order", {2, 1}, {{0, 1}}, -1},
      {"3 1 2 5 4", {3, 1, 2, 5, 4}, {{0, 2}, {0, 1}, {3, 4}}, 15},
      {"7 down to 1", {7, 6, 5, 4, 3, 2, 1}, {{0, 6}, {1, 5}, {2, 4}}, -1},
      // Every comparison false: both scans stop at once, records are exchanged
      // pairwise from the ends inward, and each range splits at its middle.
      {"all equal", {5, 5, 5, 5, 5}, {{0, 4}, {1, 3}, {3, 4}, {0, 1}}, -1},
  };
  for (const ExchangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    exchanges.clear();
    Client client;
    client.items = MakeItems(282, c.keys);
    ASSERT_EQ(RunSort(client), engine::SortOk);
    EXPECT_EQ(exchanges, c.exchanges);
    if (c.lessCalls >= 0) {
      EXPECT_EQ(client.lessCalls, c.lessCalls);
    }
    EXPECT_EQ(client.drainCalls, 1);
    ExpectSortedPermutation(client);
  }
}

TEST_F(QuicksortTest, ComparesInPlaceAgainstThePivotCopy) {
  // A spilling plan (3 slots of 2 records) so that pages move while the sort
  // compares. Every call has the pivot's copy on one side (second in the left
  // scan, first in the right) and a record inside a page buffer on the other.
  platform::testing::SetLargestFreeBlock(4500);
  Client client;
  std::mt19937 random(7);
  std::vector<uint32_t> keys(40);
  for (uint32_t& key : keys) key = random() % 25;
  client.items = MakeItems(282, keys);
  int pivotFirst = 0, pivotSecond = 0, misplaced = 0;
  client.onLess = [&](const void* a, const void* b) {
    const auto events = platform::testing::MemoryEvents();
    const uint8_t* pivot = static_cast<const uint8_t*>(events[1].block);
    const uint8_t* record = nullptr;
    if (a == pivot && b != pivot) {
      ++pivotFirst;
      record = static_cast<const uint8_t*>(b);
    } else if (b == pivot && a != pivot) {
      ++pivotSecond;
      record = static_cast<const uint8_t*>(a);
    } else {
      ++misplaced;
      return;
    }
    bool inPage = false;
    for (size_t k = 2; k < events.size(); ++k) {  // the page buffers: 2 records of 282
      const uint8_t* start = static_cast<const uint8_t*>(events[k].block);
      if (record == start || record == start + 282) inPage = true;
    }
    if (!inPage) ++misplaced;
  };
  ASSERT_EQ(RunSort(client), engine::SortOk);
  EXPECT_GT(pivotFirst, 0);
  EXPECT_GT(pivotSecond, 0);
  EXPECT_EQ(misplaced, 0);
  EXPECT_GT(platform::testing::BlockFileTraffic().reads, 0);
  ExpectSortedPermutation(client);
  ExpectAllocatedAndReleasedInOrder(282, 3, 640);  // no allocation beyond the plan
}

struct LargeCase {
  const char* name;
  uint32_t (*key)(uint32_t k);  // key of record k
};

TEST_F(QuicksortTest, SortsTheMostRecordsWithAShallowStackUnderThreeSlots) {
  // Three slots of 54 records: 607 pages, all but three in the work file.
  const LargeCase cases[] = {
      {"in order", [](uint32_t k) { return k; }},
      {"reverse", [](uint32_t k) { return 40000 - k; }},
      {"all equal", [](uint32_t) { return 9u; }},
  };
  for (const LargeCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::SetLargestFreeBlock(50000);
    platform::testing::ClearMemoryEvents();
    Client client;
    std::vector<uint32_t> keys(engine::MaxRecords);
    for (uint32_t k = 0; k < keys.size(); ++k) keys[k] = c.key(k);
    client.items = MakeItems(282, keys);
    ASSERT_EQ(RunSort(client), engine::SortOk);
    EXPECT_LE(engine::testing::DeepestPartitionStack(), 13);
    ExpectSortedPermutation(client);
    ExpectAllocatedAndReleasedInOrder(282, 3, 120 * 128);
    EXPECT_FALSE(fs::exists(kWorkFile));
  }
}

TEST_F(QuicksortTest, RandomRecordsComeOutAsStdSortOrdersThem) {
  // Largest free block -> plan for 282-byte items: one record per page, two,
  // eight, 54, 174, and the full plan of 11 slots of 230.
  const int32_t blocks[] = {3716, 4500, 10000, 50000, 200000, 1 << 30};
  std::mt19937 random(12345);
  for (int32_t m : blocks) {
    for (uint32_t keyRange : {7u, 1000u, 1u << 31}) {
      SCOPED_TRACE(testing::Message() << "largest block " << m << ", keys below " << keyRange);
      platform::testing::SetLargestFreeBlock(m);
      Client client;
      std::vector<uint32_t> keys(m == 3716 ? 700 : 3000);
      for (uint32_t& key : keys) key = random() % keyRange;
      client.items = MakeItems(282, keys);
      ASSERT_EQ(RunSort(client), engine::SortOk);
      std::vector<uint32_t> expected = keys;
      std::sort(expected.begin(), expected.end());
      std::vector<uint32_t> got;
      for (const Bytes& item : client.taken) got.push_back(KeyOf(item.data(), 282));
      EXPECT_EQ(got, expected);
      ExpectSortedPermutation(client);
      EXPECT_FALSE(fs::exists(kWorkFile));
    }
  }
}

}  // namespace
}  // namespace enginetest
