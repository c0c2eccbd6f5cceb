// The quicksort over the paged store, seen through VirtualSort: which records
// it exchanges, how often it compares, that it compares in place against the
// pivot's copy, how deep its stack grows, and that its result is ordered under
// plans that keep most pages in the work file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "bench/middle_pivot_killer.h"
#include "engine/engine_testing.h"
#include "engine/page_store.h"
#include "engine/sort.h"
#include "platform/files/files_testing.h"
#include "platform/process/process_testing.h"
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
    watch_.emplace(RecordExchange);
  }

  std::optional<engine::testing::ExchangeWatch> watch_;  // the exchanges' observer of the test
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
  support::SetLargestFreeBlock(4500);
  Client client;
  std::mt19937 random(7);
  std::vector<uint32_t> keys(40);
  for (uint32_t& key : keys) key = random() % 25;
  client.items = MakeItems(282, keys);
  int pivotFirst = 0, pivotSecond = 0, misplaced = 0;
  client.onLess = [&](const void* a, const void* b) {
    const auto events = support::MemoryEvents();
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
    support::SetLargestFreeBlock(50000);
    support::ClearMemoryEvents();
    Client client;
    std::vector<uint32_t> keys(engine::MaxRecords);
    for (uint32_t k = 0; k < keys.size(); ++k) keys[k] = c.key(k);
    client.items = MakeItems(282, keys);
    ASSERT_EQ(RunSort(client), engine::SortOk);
    EXPECT_LE(engine::testing::DeepestPartitionStack(), 13);
    ExpectSortedPermutation(client);
    ExpectAllocatedAndReleasedInOrder(282, 3, 120 * 128);
    EXPECT_FALSE(WorkFileOpen());
    EXPECT_TRUE(support::DirectoryEntries().empty());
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
      support::SetLargestFreeBlock(m);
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
      EXPECT_FALSE(WorkFileOpen());
    EXPECT_TRUE(support::DirectoryEntries().empty());
    }
  }
}

// The exchange moves whole records of every length, between pages of
// different slots too: items of 2 to 1000 bytes, most of them spilled; by a
// swap in place where the processor has the moves for it, and by three copies.
TEST_F(QuicksortTest, ExchangesMoveWholeRecordsOfEveryLength) {
  for (bool threeCopies : {false, true}) {
    std::optional<engine::testing::ThreeCopyExchange> copies;
    if (threeCopies) copies.emplace();
    std::mt19937 random(64);
    for (int length : {2, 3, 5, 17, 31, 63, 64, 65, 79, 84, 282, 1000}) {
      SCOPED_TRACE(testing::Message() << "items of " << length << " bytes"
                                      << (threeCopies ? ", three copies" : ""));
      // Three slots of pages of about four items: most records live in the work file.
      const int blocks = (4 * length + 127) / 128;
      support::SetLargestFreeBlock(3 * blocks * 128 + 2 * length + 2000);
      std::vector<uint32_t> keys(700);
      for (uint32_t& key : keys) key = random() % (length < 4 ? 200 : 1000);
      exchanges.clear();
      Client client;
      client.length = length;
      client.items = MakeItems(length, keys);
      ASSERT_EQ(RunSort(client), engine::SortOk);
      ExpectSortedPermutation(client);
      EXPECT_GT(platform::testing::BlockFileTraffic().reads, 0) << "the records spilled";
      EXPECT_FALSE(exchanges.empty());
      if (threeCopies) {
        EXPECT_FALSE(engine::testing::WideExchangeInUse());
      }
    }
  }
}

// ---- Inputs built against the middle pivot -------------------------------------

// The keys of the input built against the middle pivot, in as many bands.
std::vector<uint32_t> KillerKeys(int n, int bands = 1) {
  const std::vector<int> keys = bench::MiddlePivotKillerKeys(n, bands);
  return std::vector<uint32_t>(keys.begin(), keys.end());
}

// What one sort of keys cost, under three slots of 54 records (the most
// records live in the work file).
struct SortCost {
  int64_t transfers;  // page reads and writes of the work file
  int comparisons;    // LessFunc calls
  int32_t guarded;    // partitions whose pivot was placed at random
};

SortCost SortUnderThreeSlots(const std::vector<uint32_t>& keys) {
  support::SetLargestFreeBlock(50000);
  platform::testing::ClearBlockFileTraffic();
  Client client;
  client.items = MakeItems(282, keys);
  EXPECT_EQ(RunSort(client), engine::SortOk);
  ExpectSortedPermutation(client);
  EXPECT_LE(engine::testing::DeepestPartitionStack(), 13);
  const auto traffic = platform::testing::BlockFileTraffic();
  return {traffic.reads + traffic.writes, client.lessCalls, engine::testing::GuardedPartitions()};
}

// The organ pipe and the middle-pivot killer would take about n^2/4
// comparisons and a page transfer for nearly every one, and a killer in bands
// about m^2/4 for each band of m records; once whole passes have repeated along
// a range's path, or over the stretch of it that began the path's last halving,
// its pivots are placed at random and the sort costs little more than one of
// random keys: here at most two and a half times its page transfers and three
// times its comparisons (the passes wasted before the guard are most of the
// difference), with the tests' seed and with others.
TEST_F(QuicksortTest, InputsAgainstTheMiddlePivotCostLittleMoreThanRandomOnes) {
  constexpr int kRecords = 6000;  // 112 pages
  std::mt19937 random(5);
  std::vector<uint32_t> randomKeys(kRecords);
  for (uint32_t& key : randomKeys) key = random();
  const SortCost ordinary = SortUnderThreeSlots(randomKeys);
  ASSERT_EQ(ordinary.guarded, 0);
  std::vector<uint32_t> organPipe(kRecords);
  for (int k = 0; k < kRecords; ++k) organPipe[k] = k < kRecords / 2 ? k : kRecords - 1 - k;
  const struct {
    const char* name;
    std::vector<uint32_t> keys;
  } cases[] = {{"organ pipe", organPipe},
               {"middle-pivot killer", KillerKeys(kRecords)},
               {"killer in 6 bands", KillerKeys(kRecords, 6)},
               {"killer in 12 bands", KillerKeys(kRecords, 12)},
               {"killer in 24 bands", KillerKeys(kRecords, 24)}};
  for (const auto& c : cases) {
    for (uint64_t seed : {platform::testing::kTestRandomSeed, uint64_t{1}, uint64_t{2},
                          uint64_t{77}, ~uint64_t{0}}) {
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
      platform::testing::SetRandomSeed(seed);
      const SortCost cost = SortUnderThreeSlots(c.keys);
      EXPECT_GT(cost.guarded, 0);
      EXPECT_LE(2 * cost.transfers, 5 * ordinary.transfers);
      EXPECT_LE(cost.comparisons, 3 * ordinary.comparisons);
    }
  }
}

// Ordinary inputs never reach the guard: their pivots are all middle records.
TEST_F(QuicksortTest, OrdinaryInputsKeepTheMiddlePivot) {
  constexpr int kRecords = 6000;
  std::mt19937 random(11);
  const struct {
    const char* name;
    uint32_t (*key)(int k, std::mt19937& random);
  } cases[] = {
      {"in order", [](int k, std::mt19937&) { return uint32_t(k); }},
      {"reverse", [](int k, std::mt19937&) { return uint32_t(kRecords - k); }},
      {"all equal", [](int, std::mt19937&) { return 3u; }},
      {"few keys", [](int, std::mt19937& r) { return uint32_t(r() % 5); }},
      {"sawtooth", [](int k, std::mt19937&) { return uint32_t(k % 100); }},
      {"random", [](int, std::mt19937& r) { return uint32_t(r()); }},
      {"random again", [](int, std::mt19937& r) { return uint32_t(r()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> keys(kRecords);
    for (int k = 0; k < kRecords; ++k) keys[k] = c.key(k, random);
    EXPECT_EQ(SortUnderThreeSlots(keys).guarded, 0);
  }
}

// ---- The whole sort against a model of its steps ------------------------------
//
// The model restates, in the plainest form, the quicksort's fetches and
// comparisons and the store's victim rule over a table of slots. The engine is
// watched at every LessFunc call, every exchange and every take of the drain:
// which record it compares (its submission index and its address in a page
// buffer) and on which side of the pivot, which records it exchanges, and the
// state of every slot with the transfer counts so far. Any change to the order
// of comparisons, to the victim chosen or to a single page transfer shows.

// What the engine had done when one step was watched.
struct Step {
  char kind;  // 'l' record vs pivot, 'r' pivot vs record, 'x' exchange, 't' take, 'e' the end
  int a;                   // the record's submission index; the exchange's i; the take's index
  int b;                   // the exchange's j; -1 otherwise
  const uint8_t* address;  // the compared record in its page buffer; nullptr otherwise
  int64_t reads, writes, seeks;  // block-file transfers and positionings so far
  uint64_t slots;          // digest of every slot's resident page and dirty flag
  bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Step& s) {
  return out << s.kind << " " << s.a << " " << s.b << " at " << static_cast<const void*>(s.address)
             << ", " << s.reads << " reads, " << s.writes << " writes, " << s.seeks
             << " seeks, slots " << s.slots;
}

uint64_t SlotDigest(const std::vector<int>& pages, const std::vector<bool>& dirty) {
  uint64_t h = 1469598103934665603u;
  for (size_t s = 0; s < pages.size(); ++s) {
    h = (h ^ static_cast<uint64_t>(pages[s] * 2 + (dirty[s] ? 1 : 0))) * 1099511628211u;
  }
  return h;
}

class SortModel {
 public:
  SortModel(const std::vector<uint32_t>& keys, int slots, int recordsPerPage,
            std::vector<const uint8_t*> buffers, int itemLength)
      : keys_(keys), rpp_(recordsPerPage), buffers_(std::move(buffers)), length_(itemLength) {
    const int n = static_cast<int>(keys.size());
    for (int k = 0; k < n; ++k) at_.push_back(k);
    // The feed leaves pages 0..slots-2 in the first slots and the last record's
    // page in the last slot, all dirty; a spill wrote one page per page number
    // below the last (the placeholders, then each page the last slot left).
    const int lastPage = n > 0 ? (n - 1) / rpp_ : 0;
    for (int s = 0; s < slots; ++s) pages_.push_back(s < slots - 1 ? s : std::max(lastPage, s));
    dirty_.assign(slots, true);
    if (lastPage >= slots) writes_ = lastPage;
  }

  std::vector<Step> Run() {
    const int n = static_cast<int>(keys_.size());
    std::vector<std::pair<int, int>> stack;
    if (n > 0) stack.emplace_back(0, n - 1);
    while (!stack.empty()) {
      auto [L, R] = stack.back();
      stack.pop_back();
      do {
        Partition(stack, L, R);
      } while (L < R);
    }
    for (int k = 0; k < n; ++k) {
      Watch('t', k, -1, nullptr);
      Fetch(k, n - 1, -rpp_);
    }
    Watch('e', n, -1, nullptr);  // the sort's whole traffic; the slots are gone by then
    steps_.back().slots = 0;
    return steps_;
  }

 private:
  void Partition(std::vector<std::pair<int, int>>& stack, int& L, int& R) {
    int i = L, j = R;
    const int mid = (L + R) / 2;
    Fetch(mid, L, R);
    const uint32_t pivot = keys_[at_[mid]];
    do {
      Fetch(i, j, mid);
      while (Watch('l', at_[i], -1, Address(i)), keys_[at_[i]] < pivot) Fetch(++i, j, mid);
      Fetch(j, i, mid);
      while (Watch('r', at_[j], -1, Address(j)), pivot < keys_[at_[j]]) Fetch(--j, i, mid);
      if (i <= j) {
        if (i != j) {
          std::swap(at_[i], at_[j]);
          dirty_[SlotOf(i)] = true;
          dirty_[SlotOf(j)] = true;
          Watch('x', i, j, nullptr);
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - L < R - i) {
      if (i < R) stack.emplace_back(i, R);
      R = j;
    } else {
      if (L < j) stack.emplace_back(L, j);
      L = i;
    }
  }

  int PageOf(int k) const { return k / rpp_; }  // truncates toward zero: -rpp gives -1
  int SlotOf(int k) const {
    return static_cast<int>(std::find(pages_.begin(), pages_.end(), PageOf(k)) - pages_.begin());
  }
  const uint8_t* Address(int k) const { return buffers_[SlotOf(k)] + (k % rpp_) * length_; }

  void Fetch(int need, int spareA, int spareB) {
    if (SlotOf(need) < static_cast<int>(pages_.size())) return;
    size_t v = 0;
    while (pages_[v] == PageOf(spareA) || pages_[v] == PageOf(spareB)) ++v;
    if (dirty_[v]) ++writes_;
    ++reads_;
    pages_[v] = PageOf(need);
    dirty_[v] = false;
  }

  void Watch(char kind, int a, int b, const uint8_t* address) {
    steps_.push_back({kind, a, b, address, reads_, writes_, reads_ + writes_,
                      SlotDigest(pages_, dirty_)});
  }

  std::vector<uint32_t> keys_;          // by submission index
  std::vector<int> at_;                 // submission index of the record at each position
  int rpp_;                             // records per page
  std::vector<const uint8_t*> buffers_; // the slots' page buffers
  int length_;                          // item length
  std::vector<int> pages_;              // page each slot holds
  std::vector<bool> dirty_;             // each slot's Dirty flag
  int64_t reads_ = 0, writes_ = 0;      // page transfers so far
  std::vector<Step> steps_;             // what the model did, in order
};

// The engine's side of one watched step.
Step Observe(char kind, int a, int b, const uint8_t* address) {
  const auto traffic = platform::testing::BlockFileTraffic();
  std::vector<int> pages;
  std::vector<bool> dirty;
  for (int s = 0; s < engine::SlotCount(); ++s) {
    pages.push_back(engine::SlotResidentPage(s));
    dirty.push_back(engine::SlotDirty(s));
  }
  return {kind, a, b, address, traffic.reads, traffic.writes, traffic.seeks,
          SlotDigest(pages, dirty)};
}

struct Watcher {
  const std::vector<Step>* expected = nullptr;  // the model's steps
  size_t next = 0;                              // steps seen so far
  size_t firstMismatch = SIZE_MAX;              // index of the first differing step
  Step seen{};                                  // the engine's step at firstMismatch
  void See(const Step& step) {
    if (firstMismatch == SIZE_MAX &&
        (next >= expected->size() || !(step == (*expected)[next]))) {
      firstMismatch = next;
      seen = step;
    }
    ++next;
  }
};
Watcher watcher;  // of the sort under test

void WatchExchange(int16_t i, int16_t j) { watcher.See(Observe('x', i, j, nullptr)); }

struct ModelCase {
  const char* name;
  int32_t largestBlock;  // the plan: slots and records per page
  int slots, recordsPerPage;
  int records;
  uint32_t keyRange;     // keys below it; 1 for all equal
};

TEST_F(QuicksortTest, EveryComparisonExchangeAndTransferIsTheModelsOwn) {
  const ModelCase cases[] = {
      {"one record per page", 3716, 3, 1, 300, 50},
      {"three slots of two", 4500, 3, 2, 2000, 1000},
      {"three slots of 54", 50000, 3, 54, 6000, 1u << 31},
      {"four slots, all equal", 200000, 4, 174, 3000, 1},
      {"the full plan, the most records", 1 << 30, 11, 230, engine::MaxRecords, 1u << 31},
      {"the full plan, few distinct keys", 1 << 30, 11, 230, 20000, 40},
      {"the full plan, no spill", 1 << 30, 11, 230, 2530, 1000},
  };
  std::mt19937 random(99);
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    support::SetLargestFreeBlock(c.largestBlock);
    platform::testing::ClearBlockFileTraffic();
    support::ClearMemoryEvents();
    std::vector<uint32_t> keys(c.records);
    for (uint32_t& key : keys) key = random() % c.keyRange;
    Client client;
    client.items = MakeItems(282, keys);
    std::vector<Step> expected;
    const uint8_t* pivot = nullptr;
    // The buffers are known once the driver has allocated them: the model runs
    // at the end of the feed, before the first comparison.
    client.afterSubmit = [&](size_t k) {
      if (k + 1 != client.items.size()) return;
      const auto events = support::MemoryEvents();
      ASSERT_EQ(events.size(), 2u + c.slots);
      pivot = static_cast<const uint8_t*>(events[1].block);
      std::vector<const uint8_t*> buffers;
      for (int s = 0; s < c.slots; ++s) {
        buffers.push_back(static_cast<const uint8_t*>(events[2 + s].block));
      }
      expected = SortModel(keys, c.slots, c.recordsPerPage, buffers, 282).Run();
      watcher = Watcher{&expected};
    };
    client.onLess = [&](const void* a, const void* b) {
      const bool pivotFirst = a == pivot;
      const auto* record = static_cast<const uint8_t*>(pivotFirst ? b : a);
      watcher.See(Observe(pivotFirst ? 'r' : 'l', IndexOf(record), -1, record));
    };
    int taken = 0;
    client.beforeTake = [&] { watcher.See(Observe('t', taken++, -1, nullptr)); };
    watch_.reset();
    watch_.emplace(WatchExchange);
    ASSERT_EQ(RunSort(client), engine::SortOk);
    Step end = Observe('e', taken, -1, nullptr);
    end.slots = 0;
    watcher.See(end);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(watcher.next, expected.size());
    if (watcher.firstMismatch != SIZE_MAX) {
      ADD_FAILURE() << "step " << watcher.firstMismatch << " of " << expected.size()
                    << ": the engine did " << watcher.seen << "; the model "
                    << (watcher.firstMismatch < expected.size()
                            ? testing::PrintToString(expected[watcher.firstMismatch])
                            : std::string("nothing"));
    }
    ExpectSortedPermutation(client);
    EXPECT_EQ(engine::testing::GuardedPartitions(), 0);
    watcher = Watcher{};
  }
}

}  // namespace
}  // namespace enginetest
