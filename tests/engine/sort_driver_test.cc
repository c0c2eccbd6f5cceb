// VirtualSort end to end: the memory plan and the blocks it allocates, the
// order of the client calls, the work file's life, and every failure status
// with its clean-up (blocks released in reverse order, no work file left).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_testing.h"
#include "engine/page_store.h"
#include "engine/sort.h"
#include "platform/files/files_testing.h"
#include "platform/process/io_error.h"
#include "platform/process/process_testing.h"
#include "tests/engine/engine_fixture.h"

namespace enginetest {
namespace {

using platform::testing::BlockFileTraffic;

bool NoTraffic() {
  const auto t = BlockFileTraffic();
  return t.creates + t.seeks + t.reads + t.writes + t.closes == 0;
}

std::vector<uint32_t> RandomKeys(size_t n, uint32_t seed, uint32_t range = 1000) {
  std::mt19937 random(seed);
  std::vector<uint32_t> keys(n);
  for (uint32_t& key : keys) key = random() % range;
  return keys;
}

using DriverTest = EngineTest;

struct PlanCase {
  int itemLength;
  int32_t largestBlock;
  int slots;           // 0: status 3
  int blocksPerPage;
  int recordsPerPage;
};

TEST_F(DriverTest, PlansSlotsAndPagesFromTheLargestFreeBlock) {
  const PlanCase cases[] = {
      {282, 655360, 10, 508, 230},
      {282, 600000, 10, 464, 210},
      {282, 500000, 8, 484, 219},
      {282, 200000, 4, 384, 174},
      {282, 50000, 3, 120, 54},
      {282, 12164, 3, 24, 10},  // 25 blocks per page round down to 24
      {282, 11012, 3, 20, 9},   // 22 round down to 20
      {282, 10000, 3, 19, 8},   // 19 stays
      {282, 3716, 3, 3, 1},
      {282, 3715, 0, 0, 0},
      {282, 2000, 0, 0, 0},
      {282, 0, 0, 0, 0},
      // The budget is clamped at 11 x 65,534 - 1 bytes: 11 slots of 508 blocks.
      {282, 720873 + 2564, 11, 508, 230},
      {282, 720874 + 2564, 11, 508, 230},
      {282, 2147483647, 11, 508, 230},
      {2, 2147483647, 11, 508, 32512},
      {32767, 2147483647, 11, 508, 1},
      {32767, 100000, 0, 0, 0},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.itemLength << ", largest block "
                                    << c.largestBlock);
    support::SetLargestFreeBlock(c.largestBlock);
    support::ClearMemoryEvents();
    platform::testing::ClearBlockFileTraffic();
    if (c.slots == 0) {
      Client client;
      client.length = c.itemLength;
      EXPECT_EQ(RunSort(client), engine::SortNoMemory);
      EXPECT_EQ(client.feedCalls + client.lessCalls + client.drainCalls, 0);
      EXPECT_TRUE(support::MemoryEvents().empty());
      EXPECT_TRUE(NoTraffic());
      continue;
    }
    // The slots fill up without a file; one record more creates it.
    const int capacity = std::min(c.slots * c.recordsPerPage, int{engine::MaxRecords});
    for (int extra : {0, 1}) {
      if (capacity + extra > engine::MaxRecords) continue;
      SCOPED_TRACE(testing::Message() << capacity + extra << " records");
      support::ClearMemoryEvents();
      platform::testing::ClearBlockFileTraffic();
      Client client;
      client.length = c.itemLength;
      client.items = MakeItems(c.itemLength, RandomKeys(capacity + extra, capacity));
      ASSERT_EQ(RunSort(client), engine::SortOk);
      EXPECT_EQ(BlockFileTraffic().creates, extra);
      ExpectAllocatedAndReleasedInOrder(c.itemLength, c.slots,
                                        static_cast<uint32_t>(c.blocksPerPage * 128));
      ExpectSortedPermutation(client);
      EXPECT_FALSE(WorkFileOpen());
    }
  }
}

TEST_F(DriverTest, AnItemLengthBelowTwoIsRefusedBeforeAnythingHappens) {
  for (int length : {1, 0, -5, -32768}) {
    SCOPED_TRACE(length);
    Client client;
    client.length = length;
    EXPECT_EQ(RunSort(client), engine::SortBadItemLength);
    EXPECT_EQ(client.feedCalls + client.lessCalls + client.drainCalls, 0);
    EXPECT_TRUE(support::MemoryEvents().empty());
    EXPECT_TRUE(NoTraffic());
  }
}

TEST_F(DriverTest, AFeedOfNothingStillDrains) {
  support::SetLargestFreeBlock(1 << 30);
  Client client;
  ASSERT_EQ(RunSort(client), engine::SortOk);
  EXPECT_EQ(client.feedCalls, 1);
  EXPECT_EQ(client.lessCalls, 0);
  EXPECT_EQ(client.drainCalls, 1);
  EXPECT_TRUE(client.exhaustedAtDrainStart);
  EXPECT_TRUE(client.taken.empty());
  EXPECT_TRUE(NoTraffic());
  ExpectAllocatedAndReleasedInOrder(282, 11, 65024);
}

TEST_F(DriverTest, TheWorkFileLivesFromTheSpillToTheReturn) {
  // 4,500 bytes: three slots of two records. Six records never touch a file,
  // in the feed, the sort or the drain.
  support::SetLargestFreeBlock(4500);
  {
    Client client;
    client.items = MakeItems(282, {6, 5, 4, 3, 2, 1});
    ASSERT_EQ(RunSort(client), engine::SortOk);
    EXPECT_TRUE(NoTraffic());
    ExpectSortedPermutation(client);
    ExpectAllocatedAndReleasedInOrder(282, 3, 640);
  }
  // The seventh creates the file at its submission: placeholders for pages
  // 0 and 1, then page 2, 15 blocks; the file is gone when the sort returns.
  support::ClearMemoryEvents();
  Client client;
  client.items = MakeItems(282, {7, 6, 5, 4, 3, 2, 1});
  client.afterSubmit = [](size_t k) {
    EXPECT_EQ(WorkFileOpen(), k == 6) << "after record " << k;
    EXPECT_TRUE(support::DirectoryEntries().empty()) << "the work file has a name";
    if (k == 6) {
      EXPECT_EQ(WorkFileSize(), 15 * 128);
      EXPECT_EQ(BlockFileTraffic().writes, 3);
    }
  };
  ASSERT_EQ(RunSort(client), engine::SortOk);
  const auto t = BlockFileTraffic();
  EXPECT_EQ(t.creates, 1);
  EXPECT_EQ(t.closes, 1);
  EXPECT_EQ(t.seeks, t.reads + t.writes);  // one positioning per page transfer
  ExpectSortedPermutation(client);
  ExpectAllocatedAndReleasedInOrder(282, 3, 640);
  EXPECT_TRUE(support::DirectoryEntries().empty());
}

// An item is moved by its used bytes alone, in the feed, the exchanges and the
// drain, and the page buffers start zeroed: with items that use 6 to 200 of
// their 282 bytes (the index tells how many) and whose other bytes are filler,
// the work file holds zeros past byte 200 of every record and in every page's
// tail, and each record taken has its used bytes and leaves the taker's
// bytes after them as they were.
TEST_F(DriverTest, ItemsMoveByTheirUsedBytesOnly) {
  // By a swap in place where the processor has the moves for it, and by three
  // copies.
  for (bool threeCopies : {false, true}) {
    SCOPED_TRACE(threeCopies ? "three copies" : "the exchange the processor allows");
    std::optional<engine::testing::ThreeCopyExchange> copies;
    if (threeCopies) copies.emplace();
    support::SetLargestFreeBlock(4500);  // three slots of two records
    constexpr int kMostUsed = 200;
    const auto usedOf = [](const uint8_t* item) {
      return 6 + IndexOf(item) * 47 % (kMostUsed - 5);
    };
    Client client;
    client.items = MakeItems(282, RandomKeys(30, 7));
    client.usedOf = usedOf;
    std::string file;  // the work file as the drain starts
    client.beforeTake = [&file] {
      if (file.empty()) file = WorkFileContent();
    };
    ASSERT_EQ(RunSort(client), engine::SortOk);
    ASSERT_EQ(file.size(), 15u * 640);  // pages 0..14
    for (size_t at = 0; at < file.size(); ++at) {
      const size_t place = at % 640;
      if (place >= 2 * 282 || place % 282 >= kMostUsed) {
        ASSERT_EQ(file[at], 0) << "byte " << at << " of the work file";
      }
    }
    ASSERT_EQ(client.taken.size(), client.items.size());
    for (size_t k = 0; k < client.taken.size(); ++k) {
      const Bytes& item = client.taken[k];
      if (k > 0) {
        ASSERT_LE(KeyOf(client.taken[k - 1].data(), 282), KeyOf(item.data(), 282));
      }
      const Bytes& fed = client.items[IndexOf(item.data())];
      const auto used = static_cast<size_t>(usedOf(fed.data()));
      EXPECT_TRUE(std::equal(fed.begin(), fed.begin() + used, item.begin())) << "at " << k;
      EXPECT_TRUE(std::all_of(item.begin() + used, item.end(), [](uint8_t b) { return b == 0xEE; }))
          << "bytes past the used ones were written, at " << k;
    }
  }
}

struct PlantedCase {
  const char* name;
  void (*plant)();  // puts something under the work file's old name
};

// The work file has no name: whatever is under "TAWRK.$$$" (a file, a link, a
// directory, a read-only file) is an ordinary file of the directory that the
// sort never touches; the work file is made and used as always.
TEST_F(DriverTest, AFileOfTheWorkFilesOldNameIsLeftAlone) {
  static const std::string kOldName = "TAWRK.$$$";
  const PlantedCase cases[] = {
      {"a file", [] { support::WriteFile(kOldName, std::string(5000, 'x')); }},
      {"a directory", [] { fs::create_directory(kOldName); }},
      {"a link to a file",
       [] {
         support::WriteFile("precious", "keep me");
         fs::create_symlink("precious", kOldName);
       }},
      {"a dangling link", [] { fs::create_symlink("absent", kOldName); }},
      {"a read-only file",
       [] {
         support::WriteFile(kOldName, "read only");
         fs::permissions(kOldName, fs::perms::owner_read | fs::perms::group_read);
       }},
  };
  for (const PlantedCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(scratch_.Path())) fs::remove_all(entry.path());
    c.plant();
    const std::vector<std::string> before = support::DirectoryEntries();
    const bool regular = fs::is_regular_file(fs::symlink_status(kOldName));
    const std::string old = regular ? support::ReadFile(kOldName).value_or("") : "";
    support::SetLargestFreeBlock(4500);
    support::ClearMemoryEvents();
    Client client;
    client.items = MakeItems(282, RandomKeys(9, 3));
    client.afterSubmit = [](size_t k) {
      if (k == 6) {
        EXPECT_EQ(WorkFileSize(), 15 * 128);
      }
    };
    ASSERT_EQ(RunSort(client), engine::SortOk);
    ExpectSortedPermutation(client);
    ExpectAllocatedAndReleasedInOrder(282, 3, 640);
    EXPECT_EQ(support::DirectoryEntries(), before);
    if (fs::is_symlink(fs::symlink_status(kOldName))) {
      EXPECT_EQ(fs::read_symlink(kOldName), fs::exists("precious") ? "precious" : "absent");
    }
    if (fs::exists("precious")) {
      EXPECT_EQ(support::ReadFile("precious"), "keep me");
    }
    if (fs::is_directory(kOldName)) {
      EXPECT_TRUE(fs::is_empty(kOldName));
    }
    if (regular) {
      EXPECT_EQ(support::ReadFile(kOldName), old);
    }
  }
}

// The child's part: in a directory that the user may not write to, sorts 12
// records under three slots of two and exits with the status when the feed
// stopped at the seventh record, the one creation was the only block-file
// call, every block was released and nothing was made; 90..95 otherwise.
// Root passes every permission check, so the child runs as nobody there.
[[noreturn]] void SortWhereNoFileCanBeMade(bool fallback) {
  if (chdir("ro") != 0) _exit(90);
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
  support::RefuseUnnamedFiles(fallback);
  support::SetLargestFreeBlock(4500);
  support::ClearMemoryEvents();
  platform::testing::ClearBlockFileTraffic();
  Client client;
  client.items = MakeItems(282, RandomKeys(12, 5));
  bool dropped = true;
  client.afterSubmit = [&](size_t k) {
    if (k >= 6 && engine::RecordCount() != 6) dropped = false;
  };
  const engine::SortStatus status = RunSort(client);
  if (!dropped) _exit(91);
  if (client.lessCalls + client.drainCalls != 0) _exit(92);
  const auto t = BlockFileTraffic();
  if (t.creates != 1 || t.seeks + t.reads + t.writes != 0) _exit(93);
  if (support::OutstandingBlocks() != 0) _exit(94);
  if (!support::DirectoryEntries().empty()) _exit(95);
  _exit(status);
}

TEST_F(DriverTest, AWorkFileThatCannotBeCreatedGivesTwelveAndChangesNothing) {
  ASSERT_EQ(chmod(scratch_.Path().c_str(), 0777), 0);
  ASSERT_EQ(mkdir("ro", 0555), 0);
  ASSERT_EQ(chmod("ro", 0555), 0);
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "a hidden name made and unlinked" : "a file with no name");
    EXPECT_EXIT(SortWhereNoFileCanBeMade(fallback),
                ::testing::ExitedWithCode(engine::SortCreateFailed), "");
    EXPECT_EQ(support::DirectoryEntries("ro"), std::vector<std::string>{});
  }
}

TEST_F(DriverTest, TheMostRecordsSortAndOneMoreGivesNineWithoutADrain) {
  support::SetLargestFreeBlock(1 << 30);  // the full plan: 2,530 in memory
  for (int count : {int{engine::MaxRecords}, engine::MaxRecords + 1}) {
    SCOPED_TRACE(count);
    support::ClearMemoryEvents();
    Client client;
    client.items = MakeItems(282, RandomKeys(count, 11, 1u << 31));
    client.afterSubmit = [](size_t k) {
      if (k + 1 >= engine::MaxRecords) {
        EXPECT_EQ(engine::EngineStatus(), k + 1 == engine::MaxRecords ? engine::SortOk
                                                                      : engine::SortTooManyRecords);
      }
    };
    if (count == engine::MaxRecords) {
      ASSERT_EQ(RunSort(client), engine::SortOk);
      ExpectSortedPermutation(client);
    } else {
      EXPECT_EQ(RunSort(client), engine::SortTooManyRecords);
      EXPECT_EQ(client.lessCalls + client.drainCalls, 0);
    }
    ExpectAllocatedAndReleasedInOrder(282, 11, 65024);
    EXPECT_TRUE(support::DirectoryEntries().empty());
  }
}

TEST_F(DriverTest, AWriteThatStoresNothingDuringTheFeedEndsItWithTen) {
  // Page 2 goes out at record 6 (after two placeholders) and stores nothing.
  support::SetLargestFreeBlock(4500);
  support::FailCall(support::EnvCall::kBlockWrite, 3, 0);
  Client client;
  client.items = MakeItems(282, RandomKeys(20, 8));
  int16_t countAtFailure = -1;
  client.afterSubmit = [&](size_t k) {
    if (k == 6) {
      EXPECT_EQ(engine::EngineStatus(), engine::SortWriteFailed);
      countAtFailure = engine::RecordCount();
    }
    if (k > 6) {
      EXPECT_EQ(engine::RecordCount(), countAtFailure) << "record " << k;
      EXPECT_EQ(BlockFileTraffic().writes, 3) << "record " << k;
    }
  };
  EXPECT_EQ(RunSort(client), engine::SortWriteFailed);
  EXPECT_EQ(client.lessCalls + client.drainCalls, 0);
  EXPECT_EQ(BlockFileTraffic().reads, 0);
  ExpectAllocatedAndReleasedInOrder(282, 3, 640);
  EXPECT_TRUE(support::DirectoryEntries().empty());
}

// A file-size limit, a real fault: the write of page 2 (bytes 1,280..1,919)
// crosses it. In a child process, so the limit ends with it; SIGXFSZ ignored
// so the write reports the limit instead of ending the child.
struct LimitCase {
  const char* name;
  rlim_t limitBytes;
};

// The child's part: sorts 20 records under three slots of two and exits with
// the status when the write of page 2 failed at once and the clean-up was
// complete, with 90..94 otherwise.
[[noreturn]] void SortUnderFileSizeLimit(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit = {bytes, bytes};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(90);
  support::SetLargestFreeBlock(4500);
  support::ClearMemoryEvents();
  Client client;
  client.items = MakeItems(282, RandomKeys(20, 9));
  engine::SortStatus statusAtPage2 = -1;
  client.afterSubmit = [&](size_t k) {
    if (k == 6) statusAtPage2 = engine::EngineStatus();
  };
  const engine::SortStatus status = RunSort(client);
  if (statusAtPage2 != status) _exit(94);
  if (client.lessCalls + client.drainCalls != 0) _exit(91);
  if (support::OutstandingBlocks() != 0) _exit(92);
  if (WorkFileOpen() || !support::DirectoryEntries().empty()) _exit(93);
  _exit(status);
}

TEST_F(DriverTest, AFileSizeLimitDuringTheFeedGivesTen) {
  const LimitCase cases[] = {
      {"no block of page 2 fits", 1280},
      {"two blocks of page 2 fit", 1280 + 256},  // a short write
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(SortUnderFileSizeLimit(c.limitBytes),
                ::testing::ExitedWithCode(engine::SortWriteFailed), "");
    EXPECT_TRUE(support::DirectoryEntries().empty());
  }
}

// Counts of the block-file transfers when each LessFunc call and each take
// happened, for a 30-record sort under three slots of two records.
struct Timeline {
  int64_t feedWrites = 0;         // writes when the feed returned
  int64_t readsAtDrain = -1;      // reads when the drain began (-1: no drain)
  int64_t writesAtDrain = -1;
  int64_t lastLessReads = -1;     // reads at the last LessFunc call
  int64_t lastLessWrites = -1;
};

class MidSortFaultTest : public EngineTest {
 protected:
  engine::SortStatus Run(Client& client, Timeline& timeline) {
    support::SetLargestFreeBlock(4500);
    support::ClearMemoryEvents();
    platform::testing::ClearBlockFileTraffic();
    client.items = MakeItems(282, RandomKeys(30, 21));
    client.afterSubmit = [&](size_t) { timeline.feedWrites = BlockFileTraffic().writes; };
    client.onLess = [&](const void*, const void*) {
      timeline.lastLessReads = BlockFileTraffic().reads;
      timeline.lastLessWrites = BlockFileTraffic().writes;
    };
    client.beforeTake = [&] {
      if (timeline.readsAtDrain < 0) {
        timeline.readsAtDrain = BlockFileTraffic().reads;
        timeline.writesAtDrain = BlockFileTraffic().writes;
      }
    };
    return RunSort(client);
  }
  void ExpectCleanEnd() {
    ExpectAllocatedAndReleasedInOrder(282, 3, 640);
    EXPECT_TRUE(support::DirectoryEntries().empty());
  }
};

TEST_F(MidSortFaultTest, EveryFailingReadOrWriteStopsTheSortAtOnce) {
  Client reference;
  Timeline sound;
  ASSERT_EQ(Run(reference, sound), engine::SortOk);
  ASSERT_GT(sound.readsAtDrain, 2);
  ASSERT_GT(sound.writesAtDrain, sound.feedWrites + 2);

  // The n-th read of the sort fails: no comparison after it, no drain.
  for (int n = 1; n <= sound.readsAtDrain; ++n) {
    SCOPED_TRACE(testing::Message() << "read " << n << " fails");
    support::FailCall(support::EnvCall::kBlockRead, n, (n % 2 == 0) ? ENXIO : 0);
    Client client;
    Timeline timeline;
    EXPECT_EQ(Run(client, timeline), engine::SortReadFailed);
    EXPECT_LT(timeline.lastLessReads, n);
    EXPECT_EQ(client.drainCalls, 0);
    EXPECT_EQ(BlockFileTraffic().reads, n);
    ExpectCleanEnd();
    platform::TakeIoError();
  }
  // The n-th write after the feed fails, the same way.
  for (int64_t n = sound.feedWrites + 1; n <= sound.writesAtDrain; ++n) {
    SCOPED_TRACE(testing::Message() << "write " << n << " fails");
    support::FailCall(support::EnvCall::kBlockWrite, static_cast<int>(n), (n % 2 == 0) ? ENXIO : 0);
    Client client;
    Timeline timeline;
    EXPECT_EQ(Run(client, timeline), engine::SortWriteFailed);
    EXPECT_LT(timeline.lastLessWrites, n);
    EXPECT_EQ(client.drainCalls, 0);
    EXPECT_EQ(BlockFileTraffic().writes, n);
    ExpectCleanEnd();
    platform::TakeIoError();
  }
}

TEST_F(MidSortFaultTest, AReadFailingInTheDrainEndsItAfterTheRecordsBefore) {
  Client reference;
  Timeline sound;
  ASSERT_EQ(Run(reference, sound), engine::SortOk);
  const int64_t drainReads = BlockFileTraffic().reads - sound.readsAtDrain;
  ASSERT_GT(drainReads, 0);
  for (int64_t r = 1; r <= drainReads; ++r) {
    SCOPED_TRACE(testing::Message() << "drain read " << r << " fails");
    support::FailCall(support::EnvCall::kBlockRead, static_cast<int>(sound.readsAtDrain + r), 0);
    Client client;
    Timeline timeline;
    EXPECT_EQ(Run(client, timeline), engine::SortReadFailed);
    EXPECT_EQ(client.drainCalls, 1);
    ASSERT_LT(client.taken.size(), reference.taken.size());
    EXPECT_TRUE(std::equal(client.taken.begin(), client.taken.end(), reference.taken.begin()));
    // The failed take left the client's item as it was.
    EXPECT_EQ(client.failedTake, Bytes(282, 0xEE));
    ExpectCleanEnd();
  }
}

}  // namespace
}  // namespace enginetest
