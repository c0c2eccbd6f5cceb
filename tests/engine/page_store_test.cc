// The paged record store on its own, with buffers of the test's making: when
// the work file appears and what it holds, which slot a fetch evicts, what
// goes to the file and back, the drain's order, and how a failed transfer
// stops all further store work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/page_store.h"
#include "engine/sort.h"
#include "platform/files/files_testing.h"
#include "platform/process/io_error.h"
#include "tests/engine/engine_fixture.h"

namespace enginetest {
namespace {

using platform::testing::BlockFileTraffic;

constexpr int kItem = 282;
constexpr int kPageBytes = 640;  // 5 blocks of 128: two 282-byte records and a 76-byte tail

// The used length of the store's records: all their bytes.
int16_t WholeItem(const void*) { return engine::ItemLength(); }

Bytes ReadWorkFile() {
  const std::string bytes = WorkFileContent();
  return Bytes(bytes.begin(), bytes.end());
}

// The image of page p in the work file: its two records, in their order.
void ExpectPageInFile(const Bytes& file, int page, const Bytes& first, const Bytes& second) {
  ASSERT_GE(file.size(), static_cast<size_t>((page + 1) * kPageBytes));
  const auto start = file.begin() + page * kPageBytes;
  EXPECT_TRUE(std::equal(first.begin(), first.end(), start)) << "page " << page;
  EXPECT_TRUE(std::equal(second.begin(), second.end(), start + kItem)) << "page " << page;
}

bool NoTraffic() {
  const auto t = BlockFileTraffic();
  return t.creates + t.seeks + t.reads + t.writes + t.closes == 0;
}

// A store of three slots of two 282-byte records (5 blocks a page), as the
// plan for a 4,500-byte largest free block gives it.
class PageStoreTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    for (auto& buffer : storage_) buffer.assign(kPageBytes, 0xA5);
    for (int s = 0; s < 3; ++s) buffers_[s] = storage_[s].data();
    for (int k = 0; k < 20; ++k) items_.push_back(MakeItem(kItem, 1000 - k, static_cast<uint16_t>(k)));
  }
  void TearDown() override {
    if (open_) engine::CloseStore();
    EngineTest::TearDown();
  }

  void Reset(engine::StoreGeometry geometry = {kItem, 3, 5, 2}) {
    engine::ResetStore(geometry, buffers_, WholeItem);
    open_ = true;
  }
  void Close() {
    engine::CloseStore();
    open_ = false;
  }
  // Submits records from..to-1 of items_.
  void Submit(int from, int to) {
    for (int k = from; k < to; ++k) engine::SubmitRecord(items_[k].data());
  }
  // Twenty records fed (pages 0..9, slots holding 0, 1 and 9), the feed ended.
  void FeedTwentyAndEnd() {
    Reset();
    Submit(0, 20);
    ASSERT_EQ(engine::EngineStatus(), engine::SortOk);
    engine::EndFeed();
    platform::testing::ClearBlockFileTraffic();
  }
  Bytes Resident(int k) const {
    const uint8_t* record = engine::RecordAddress(static_cast<int16_t>(k));
    return Bytes(record, record + kItem);
  }

  std::vector<uint8_t> storage_[3];
  uint8_t* buffers_[engine::MaxSlots] = {};
  std::vector<Bytes> items_;
  bool open_ = false;
};

TEST_F(PageStoreTest, RecordsThatFitTheSlotsMakeNoFileOperation) {
  Reset();
  Submit(0, 6);
  EXPECT_EQ(engine::RecordCount(), 6);
  EXPECT_FALSE(engine::WorkFileOpen());
  EXPECT_TRUE(engine::CheckInvariants());
  engine::EndFeed();
  engine::BeginDrain();
  for (int k = 0; k < 6; ++k) {
    ASSERT_FALSE(engine::SortExhausted());
    Bytes item(kItem);
    EXPECT_TRUE(engine::TakeRecord(item.data())) << "record " << k;
    EXPECT_EQ(item, items_[k]) << "record " << k;
  }
  EXPECT_TRUE(engine::SortExhausted());
  Close();
  EXPECT_TRUE(NoTraffic());
  EXPECT_TRUE(support::DirectoryEntries().empty());
}

TEST_F(PageStoreTest, TheFirstRecordThatFindsEverySlotFullCreatesTheFile) {
  Reset();
  Submit(0, 6);
  EXPECT_TRUE(NoTraffic());
  EXPECT_FALSE(WorkFileOpen());

  Submit(6, 7);  // record 6: the file, placeholder pages 0 and 1, then page 2
  auto t = BlockFileTraffic();
  EXPECT_EQ(t.creates, 1);
  EXPECT_EQ(t.seeks, 3);
  EXPECT_EQ(t.writes, 3);
  EXPECT_EQ(t.reads, 0);
  Bytes file = ReadWorkFile();
  ASSERT_EQ(file.size(), 15u * 128);
  EXPECT_EQ(std::count(file.begin(), file.begin() + 2 * kPageBytes, 0), 2 * kPageBytes);
  ExpectPageInFile(file, 2, items_[4], items_[5]);
  EXPECT_EQ(engine::SlotResidentPage(2), 3);
  EXPECT_EQ(Bytes(storage_[2].begin(), storage_[2].begin() + kItem), items_[6]);
  EXPECT_TRUE(engine::CheckInvariants());

  // From here on the file grows by one page at each page change, in order.
  for (int k = 7; k < 20; ++k) {
    Submit(k, k + 1);
    EXPECT_EQ(ReadWorkFile().size(), static_cast<size_t>(k / 2 * kPageBytes)) << "record " << k;
    EXPECT_TRUE(engine::CheckInvariants());
  }
  t = BlockFileTraffic();
  EXPECT_EQ(t.writes, 2 + 7);  // placeholders, then pages 2..8
  EXPECT_EQ(t.reads, 0);
  file = ReadWorkFile();
  for (int page = 2; page <= 8; ++page) ExpectPageInFile(file, page, items_[2 * page], items_[2 * page + 1]);
  EXPECT_EQ(engine::SlotResidentPage(0), 0);
  EXPECT_EQ(engine::SlotResidentPage(1), 1);
  EXPECT_EQ(engine::SlotResidentPage(2), 9);

  engine::EndFeed();
  for (int s = 0; s < 3; ++s) EXPECT_TRUE(engine::SlotDirty(s));
  Close();
  t = BlockFileTraffic();
  EXPECT_EQ(t.closes, 1);
  EXPECT_TRUE(support::DirectoryEntries().empty());
}

struct VictimCase {
  const char* name;
  int need, spareA, spareB;  // record indices
  int victim;                // the slot evicted
  int evictedPage;           // the page it held, written out because dirty
};

TEST_F(PageStoreTest, AFetchEvictsTheLowestSlotHoldingNeitherSparedPage) {
  // Slots hold pages 0, 1 and 9, all dirty; record 10 lies on page 5.
  const VictimCase cases[] = {
      {"pages 0 and 1 spared", 10, 0, 3, 2, 9},
      {"pages 1 and 9 spared", 10, 2, 18, 0, 0},
      {"pages 0 and 9 spared", 10, 1, 19, 1, 1},
      {"page -1 and 9 spared", 10, -2, 19, 0, 0},
      {"nothing resident spared", 10, 10, 11, 0, 0},
  };
  for (const VictimCase& c : cases) {
    SCOPED_TRACE(c.name);
    FeedTwentyAndEnd();
    int before[3];
    for (int s = 0; s < 3; ++s) before[s] = engine::SlotResidentPage(s);
    engine::FetchPage(static_cast<int16_t>(c.need), static_cast<int16_t>(c.spareA),
                      static_cast<int16_t>(c.spareB));
    ASSERT_EQ(engine::EngineStatus(), engine::SortOk);
    const auto t = BlockFileTraffic();
    EXPECT_EQ(t.writes, 1);
    EXPECT_EQ(t.reads, 1);
    EXPECT_EQ(t.seeks, 2);
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(engine::SlotResidentPage(s), s == c.victim ? 5 : before[s]) << "slot " << s;
      EXPECT_EQ(engine::SlotDirty(s), s != c.victim) << "slot " << s;
    }
    EXPECT_EQ(Resident(10), items_[10]);
    EXPECT_EQ(Resident(11), items_[11]);
    ExpectPageInFile(ReadWorkFile(), c.evictedPage, items_[2 * c.evictedPage],
                     items_[2 * c.evictedPage + 1]);
    EXPECT_TRUE(engine::CheckInvariants());
    Close();
  }
}

TEST_F(PageStoreTest, ResidentPagesCostNothingAndCleanVictimsAreNotWritten) {
  FeedTwentyAndEnd();
  engine::FetchPage(3, 10, 10);  // page 1 is resident
  EXPECT_TRUE(NoTraffic());

  engine::FetchPage(10, 0, 3);  // page 5 into slot 2; page 9 written out
  engine::FetchPage(12, 0, 3);  // page 6 into slot 2, which is clean: nothing written
  auto t = BlockFileTraffic();
  EXPECT_EQ(t.writes, 1);
  EXPECT_EQ(t.reads, 2);

  // A record changed in place reaches the file when its dirty slot is evicted.
  engine::RecordPlace place = engine::LocateRecord(12);
  EXPECT_EQ(place.Slot, 2);
  std::copy(items_[0].begin(), items_[0].end(), place.Address);
  engine::MarkDirty(place.Slot);
  engine::FetchPage(14, 0, 3);  // page 7 evicts page 6, written with the change
  engine::FetchPage(12, 0, 3);  // and read back
  EXPECT_EQ(Resident(12), items_[0]);
  EXPECT_EQ(Resident(13), items_[13]);
  t = BlockFileTraffic();
  EXPECT_EQ(t.writes, 2);
  EXPECT_EQ(t.reads, 4);
  EXPECT_EQ(engine::EngineStatus(), engine::SortOk);
}

TEST_F(PageStoreTest, TheDrainTakesRecordsInIndexOrderKeepingTheLastPage) {
  FeedTwentyAndEnd();
  // Move the last page (9) to slot 0, so that sparing it is what keeps it:
  // slots 5, 1, 9 -> 5, 1, 0 -> 9, 1, 0.
  engine::FetchPage(10, 2, 3);
  engine::FetchPage(0, 10, 2);
  engine::FetchPage(19, 2, 0);
  ASSERT_EQ(engine::SlotResidentPage(0), 9);
  ASSERT_EQ(engine::SlotResidentPage(1), 1);
  ASSERT_EQ(engine::SlotResidentPage(2), 0);
  platform::testing::ClearBlockFileTraffic();
  engine::BeginDrain();
  for (int k = 0; k < 20; ++k) {
    ASSERT_FALSE(engine::SortExhausted());
    Bytes item(kItem);
    ASSERT_TRUE(engine::TakeRecord(item.data())) << "record " << k;
    ASSERT_EQ(item, items_[k]) << "record " << k;
    EXPECT_EQ(engine::SlotResidentPage(0), 9) << "the last page stays resident";
  }
  EXPECT_TRUE(engine::SortExhausted());
  // Pages 2..8 pass through slot 1, the lowest not spared, whose dirty page 1
  // goes out once; page 0 stays in slot 2.
  auto t = BlockFileTraffic();
  EXPECT_EQ(t.reads, 7);
  EXPECT_EQ(t.writes, 1);
  EXPECT_EQ(engine::SlotResidentPage(2), 0);

  // Taking while exhausted does nothing: the item keeps its bytes.
  Bytes item(kItem, 0x5A);
  EXPECT_FALSE(engine::TakeRecord(item.data()));
  EXPECT_EQ(item, Bytes(kItem, 0x5A));
  EXPECT_EQ(BlockFileTraffic().reads, 7);
}

struct FaultCase {
  const char* name;
  bool failRead;   // else a write fails
  int nth;         // the n-th transfer from the end of the feed (feed: from the start)
  bool withError;  // the transfer reports a device fault as well
  bool duringFeed;
  engine::SortStatus status;
};

TEST_F(PageStoreTest, AFailedTransferStopsAllFurtherStoreWork) {
  const FaultCase cases[] = {
      {"placeholder write stores nothing", false, 1, false, true, engine::SortWriteFailed},
      {"page 2 write stores nothing", false, 3, false, true, engine::SortWriteFailed},
      {"page 4 write faults", false, 5, true, true, engine::SortWriteFailed},
      {"victim write stores nothing", false, 1, false, false, engine::SortWriteFailed},
      {"page read yields nothing", true, 1, false, false, engine::SortReadFailed},
      {"page read faults", true, 1, true, false, engine::SortReadFailed},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::ClearBlockFileTraffic();
    const int err = c.withError ? ENXIO : 0;  // a device not ready (152), or no record moved
    if (c.failRead) {
      support::FailCall(support::EnvCall::kBlockRead, c.nth, err);
    } else if (c.duringFeed) {
      support::FailCall(support::EnvCall::kBlockWrite, c.nth, err);
    }
    Reset();
    Submit(0, 20);
    if (!c.duringFeed) {
      ASSERT_EQ(engine::EngineStatus(), engine::SortOk);
      engine::EndFeed();
      if (!c.failRead) support::FailCall(support::EnvCall::kBlockWrite, c.nth, err);
      platform::testing::ClearBlockFileTraffic();
      engine::FetchPage(10, 0, 3);  // slot 2 (page 9, dirty) out, page 5 in
      // The victim is labelled with the page it was meant to receive.
      EXPECT_EQ(engine::SlotResidentPage(2), 5);
      EXPECT_FALSE(engine::SlotDirty(2));
    }
    ASSERT_EQ(engine::EngineStatus(), c.status);
    EXPECT_EQ(platform::TakeIoError(), c.withError ? 152 : 0) << "the store leaves the code";
    EXPECT_TRUE(engine::CheckInvariants());

    // Nothing more reaches the file and nothing changes the status.
    const int16_t count = engine::RecordCount();
    const auto before = BlockFileTraffic();
    if (c.duringFeed) {
      Submit(0, 20);
      EXPECT_EQ(engine::RecordCount(), count);
      EXPECT_TRUE(engine::SortExhausted());
    } else {
      engine::FetchPage(14, 0, 3);
      engine::FetchPage(16, 0, 3);
      engine::BeginDrain();
      EXPECT_TRUE(engine::SortExhausted());
      Bytes item(kItem, 0x5A);
      EXPECT_FALSE(engine::TakeRecord(item.data()));
      EXPECT_EQ(item, Bytes(kItem, 0x5A));
    }
    const auto after = BlockFileTraffic();
    EXPECT_EQ(after.seeks, before.seeks);
    EXPECT_EQ(after.reads, before.reads);
    EXPECT_EQ(after.writes, before.writes);
    EXPECT_EQ(engine::EngineStatus(), c.status);
    Close();
    EXPECT_TRUE(support::DirectoryEntries().empty());
    support::FailCall(support::EnvCall::kBlockRead, 0, 0);
    support::FailCall(support::EnvCall::kBlockWrite, 0, 0);
  }
}

TEST_F(PageStoreTest, AFeedFailureKeepsTheRecordsStoredBeforeIt) {
  support::FailCall(support::EnvCall::kBlockWrite, 3, 0);  // page 2, at record 6
  Reset();
  Submit(0, 6);
  EXPECT_EQ(engine::EngineStatus(), engine::SortOk);
  Submit(6, 7);
  EXPECT_EQ(engine::EngineStatus(), engine::SortWriteFailed);
  Submit(7, 20);
  EXPECT_EQ(engine::RecordCount(), 7);
  EXPECT_EQ(BlockFileTraffic().writes, 3);
}

struct TruncationCase {
  const char* name;
  uintmax_t fileBytes;  // the work file cut to this size before page 5 is read
};

TEST_F(PageStoreTest, AReadOfLessThanAWholePageFails) {
  // Page 5 occupies bytes 3,200..3,839. The fetch writes slot 0's page 0 at
  // the file's start (the file keeps its size) and then reads page 5.
  const TruncationCase cases[] = {
      {"no block of the page left", 3200},
      {"one block of five left", 3200 + 128},
      {"four blocks of five left", 3200 + 512},
  };
  for (const TruncationCase& c : cases) {
    SCOPED_TRACE(c.name);
    FeedTwentyAndEnd();
    ASSERT_EQ(ftruncate(WorkFileDescriptor(), c.fileBytes), 0);
    engine::FetchPage(10, 2, 19);
    EXPECT_EQ(engine::EngineStatus(), engine::SortReadFailed);
    EXPECT_EQ(BlockFileTraffic().reads, 1);
    EXPECT_EQ(platform::TakeIoError(), 0);
    Close();
  }
}

TEST_F(PageStoreTest, TheMostRecordsAreStoredAndOneMoreFails) {
  // Two-byte items, three slots of 32,512: everything fits without a file.
  for (int s = 0; s < 3; ++s) {
    storage_[s].assign(engine::kMaxPageBytes, 0);
    buffers_[s] = storage_[s].data();
  }
  Reset({2, 3, 508, 32512});
  const uint8_t item[2] = {1, 2};
  for (int k = 0; k < engine::MaxRecords; ++k) engine::SubmitRecord(item);
  EXPECT_EQ(engine::EngineStatus(), engine::SortOk);
  EXPECT_EQ(engine::RecordCount(), engine::MaxRecords);
  engine::SubmitRecord(item);
  EXPECT_EQ(engine::EngineStatus(), engine::SortTooManyRecords);
  EXPECT_EQ(engine::RecordCount(), engine::MaxRecords);
  engine::SubmitRecord(item);
  EXPECT_EQ(engine::EngineStatus(), engine::SortTooManyRecords);
  EXPECT_TRUE(engine::SortExhausted());
  EXPECT_TRUE(engine::CheckInvariants());
  Close();
  EXPECT_TRUE(NoTraffic());
}

}  // namespace
}  // namespace enginetest
