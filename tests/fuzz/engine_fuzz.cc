// The sort engine on any records, item lengths and memory plans (three slots
// and up): the drain gives the fed records back whole, each exactly once, in
// non-decreasing order; every comparison sees the pivot copy and one record in
// place inside a page buffer; the work file exists exactly when the records
// outgrow the slots and is gone afterwards; every block is released in the
// reverse order of allocation. With a page transfer made to fail, the status
// is the failure's, what was drained is still in order, and nothing is left.
//
// Input: a 12-byte head, then key bytes.
//   0-1: item length (2..32767, the record count bounded so the records stay
//        within 2 MB)
//   2-4: the largest free block beyond the least a one-record page needs;
//        byte 11 bit 4 makes it a shortfall instead, bit 5 the real figure
//   5-6: record count (0..4000); byte 11 bit 6: the slots' capacity - 1 + 0..2
//        (also at most 4000: the middle pivot is quadratic on some orders, and
//        a run must stay well under a second)
//   7: key bytes compared (1..4)     8: distinct values per key byte (1..256)
//   9: order (random, ascending, descending, equal, organ pipe, sawtooth)
//   10: the transfer to fail, counted from the first (0: none)
//   11: bit 0-3 shift of byte 2-4's figure; bit 7 a failing read, else a write
// Keys come from the key bytes while they last, then from a generator seeded
// by the input.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/page_store.h"
#include "engine/sort.h"
#include "platform/files/files_testing.h"
#include "platform/process/io_error.h"
#include "platform/process/memory.h"
#include "platform/process/process_testing.h"
#include "tests/support/faulting_env.h"

// The harness's own loops are kept out of the coverage that guides the fuzzer,
// which is the engine's (and out of line, where the caller's coverage would
// come back).
#define TAVIX_NO_COVERAGE __attribute__((no_sanitize("coverage"), noinline))

namespace {

namespace pt = platform::testing;

constexpr size_t kHead = 12;
constexpr size_t kMaxBytes = 2 << 20;  // records' bytes per run
constexpr int kMaxCount = 4000;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "engine: %s\n", what);
  std::abort();
}

// ---- the client ---------------------------------------------------------------------

struct Run {
  int length = 2;               // item length
  int keyBytes = 1;             // leading bytes the order looks at, at most length
  std::vector<uint8_t> items;   // the records fed, one after the other, in feed order
  std::vector<uint8_t> taken;   // the records drained, in drain order
  int feeds = 0, drains = 0;    // calls of the client routines
  bool haveBlocks = false;      // the engine's blocks are known (from the feed on)
  const uint8_t* pivot = nullptr;          // PivotItem
  std::vector<const uint8_t*> pages;       // the slots' buffers
  uint32_t pageBytes = 0;                  // bytes of each buffer
  int recordsPerPage = 0;                  // records in a page
};

Run run;  // the client of the sort under way

void LearnBlocks() {
  const std::vector<support::MemoryEvent> events = support::MemoryEvents();
  // SwapItem, PivotItem, then the page buffers, all got before the feed.
  if (events.size() < 2 + engine::MinSlots) Fail("fewer blocks than two items and three slots");
  run.pivot = static_cast<const uint8_t*>(events[1].block);
  run.pages.clear();
  for (size_t k = 2; k < events.size(); ++k) {
    if (!events[k].get) Fail("a block released before the feed");
    run.pages.push_back(static_cast<const uint8_t*>(events[k].block));
  }
  run.pageBytes = events[2].size;
  run.recordsPerPage = engine::RecordsPerPage();
  run.haveBlocks = true;
}

// A record in place: at a whole record's offset inside the records of a page.
TAVIX_NO_COVERAGE bool InPage(const uint8_t* p) {
  for (const uint8_t* page : run.pages) {
    if (p < page || p >= page + run.pageBytes) continue;
    const size_t offset = static_cast<size_t>(p - page);
    return offset % static_cast<size_t>(run.length) == 0 &&
           offset / static_cast<size_t>(run.length) < static_cast<size_t>(run.recordsPerPage);
  }
  return false;
}

// The client's order: the first keyBytes bytes, unsigned. A loop rather than
// memcmp, which libFuzzer would trace at every one of the sort's comparisons.
TAVIX_NO_COVERAGE bool KeyLess(const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < run.keyBytes; ++i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

TAVIX_NO_COVERAGE void Feed() {
  ++run.feeds;
  LearnBlocks();
  for (size_t at = 0; at < run.items.size(); at += static_cast<size_t>(run.length)) {
    engine::SubmitRecord(run.items.data() + at);
  }
}

TAVIX_NO_COVERAGE bool Less(const void* a, const void* b) {
  const auto* pa = static_cast<const uint8_t*>(a);
  const auto* pb = static_cast<const uint8_t*>(b);
  if (!run.haveBlocks) Fail("a comparison outside the sort");
  if (!((pa == run.pivot && InPage(pb)) || (pb == run.pivot && InPage(pa)))) {
    Fail("a comparison not of the pivot copy and a record in place");
  }
  return KeyLess(pa, pb);
}

// Every byte of a record is used.
TAVIX_NO_COVERAGE int16_t Used(const void*) { return static_cast<int16_t>(run.length); }

TAVIX_NO_COVERAGE void Drain() {
  ++run.drains;
  while (!engine::SortExhausted()) {
    const size_t at = run.taken.size();
    run.taken.resize(at + static_cast<size_t>(run.length));
    const bool taken = engine::TakeRecord(run.taken.data() + at);
    if (taken == (engine::EngineStatus() != engine::SortOk)) {
      Fail("a take whose answer disagrees with the status");
    }
    if (!taken) {  // the take failed: no record
      run.taken.resize(at);
      break;
    }
  }
}

// ---- the plan, read plainly -----------------------------------------------------------

struct Plan {
  bool fits;       // the pages hold an item
  bool known;      // the budget is below 11 full slots, so the figures below hold
  int slots;       // page slots
  int perPage;     // records per page
};

Plan PlanFor(int length, int64_t m) {
  const int64_t budget = m - 2 * length - engine::MemoryReserve;
  Plan plan{false, budget < 11 * 65534, 0, 0};
  int64_t slots = std::max<int64_t>(budget / 65534 + 1, engine::MinSlots);
  int64_t blocks = (budget / 128) / slots;
  if (blocks > 20) blocks -= blocks % 4;
  plan.slots = static_cast<int>(slots);
  if (blocks < 1) return plan;
  plan.perPage = static_cast<int>(128 * blocks / length);
  plan.fits = plan.perPage > 0;
  return plan;
}

// The least largest free block whose three slots hold one item each.
int64_t LeastBlock(int length) {
  int64_t blocks = (length + 127) / 128;
  if (blocks > 20) blocks = (blocks + 3) / 4 * 4;
  return 2 * length + engine::MemoryReserve + 3 * 128 * blocks;
}

// ---- keys -------------------------------------------------------------------------------

uint64_t Mix(uint64_t& state) {  // splitmix64
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// Each run works in one directory made once per process (the work file's name
// is fixed) and goes back where it was afterwards, so that libFuzzer's own
// relative paths (corpus, artifacts) keep their meaning.
class OwnDirectory {
 public:
  OwnDirectory() {
    static const Made dir;
    previous_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (previous_ < 0 || chdir(dir.path.c_str()) != 0) Fail("cannot enter the working directory");
  }
  ~OwnDirectory() {
    if (fchdir(previous_) != 0) Fail("cannot go back to the starting directory");
    close(previous_);
  }
  OwnDirectory(const OwnDirectory&) = delete;
  OwnDirectory& operator=(const OwnDirectory&) = delete;

 private:
  // The directory, removed again when the process ends (empty by then: every
  // run checks that its work file is gone).
  struct Made {
    Made() {
      const char* base = std::getenv("TMPDIR");  // run.sh keeps it inside the build tree
      std::string name = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                         "/tavix-engine-fuzz-XXXXXX";
      if (mkdtemp(name.data()) == nullptr) Fail("no working directory");
      path = name;
    }
    ~Made() { rmdir(path.c_str()); }
    std::string path;  // absolute
  };
  int previous_;  // descriptor of the directory to go back to
};

// The work file has no name: left behind, it would still be open, or its
// fallback's hidden name would be in the directory.
bool WorkFileExists() {
  if (platform::testing::CreatedBlockFileDescriptor() >= 0) return true;
  DIR* here = opendir(".");
  if (here == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(here)) {
    if (std::strncmp(entry->d_name, ".tavix-", 7) == 0) found = true;
  }
  closedir(here);
  return found;
}

// count records of run.length bytes: the key bytes from keys while they last
// (else from a generator seeded by the whole input), shaped by order and cut to
// distinct values; then the index, big-endian, and filler from it, so that a
// torn or mixed record shows.
TAVIX_NO_COVERAGE void MakeRecords(const uint8_t* data, size_t size, const uint8_t* keys,
                                   size_t keyCount, int count, int order, int distinct) {
  uint64_t seed = 0x5EED;
  for (size_t i = 0; i < size; ++i) seed = seed * 131 + data[i];
  run.items.resize(static_cast<size_t>(count) * static_cast<size_t>(run.length));
  for (int k = 0; k < count; ++k) {
    uint8_t* item = run.items.data() + static_cast<size_t>(k) * static_cast<size_t>(run.length);
    for (int b = 0; b < run.keyBytes; ++b) {
      const size_t at = static_cast<size_t>(k * run.keyBytes + b);
      uint32_t v = at < keyCount ? keys[at] : static_cast<uint32_t>(Mix(seed));
      switch (order) {
        case 1: v = static_cast<uint32_t>(k >> (8 * (run.keyBytes - 1 - b))); break;
        case 2: v = static_cast<uint32_t>((count - k) >> (8 * (run.keyBytes - 1 - b))); break;
        case 3: v = 7; break;
        case 4: {
          const int rank = k < count / 2 ? k : count - k;  // up, then down again
          v = static_cast<uint32_t>(rank >> (8 * (run.keyBytes - 1 - b)));
          break;
        }
        case 5: v = static_cast<uint32_t>(k % 17); break;
        default: break;
      }
      item[static_cast<size_t>(b)] = static_cast<uint8_t>(v % static_cast<uint32_t>(distinct));
    }
    // The rest tells the records apart: the index, then filler from it.
    for (size_t b = static_cast<size_t>(run.keyBytes); b < static_cast<size_t>(run.length); ++b) {
      item[b] = static_cast<uint8_t>((b - static_cast<size_t>(run.keyBytes)) < 2
                                         ? k >> (8 * (1 - (b - static_cast<size_t>(run.keyBytes))))
                                         : k * 31 + static_cast<int>(b) * 7);
    }
  }
}

// Every drained record is a fed record, none comes twice (so a drain of all
// of them is a permutation), and no record sorts before the one drained before it.
TAVIX_NO_COVERAGE void CheckDrained() {
  const size_t length = static_cast<size_t>(run.length);
  const size_t keyBytes = static_cast<size_t>(run.keyBytes);
  const size_t count = run.items.size() / length;
  for (size_t at = length; at < run.taken.size(); at += length) {
    if (KeyLess(run.taken.data() + at, run.taken.data() + at - length)) Fail("drained out of order");
  }
  if (length >= keyBytes + 2) {
    // By the index each record carries.
    std::vector<bool> seen(count, false);
    for (size_t at = 0; at < run.taken.size(); at += length) {
      const uint8_t* record = run.taken.data() + at;
      const size_t index = static_cast<size_t>(record[keyBytes] << 8 | record[keyBytes + 1]);
      if (index >= count || seen[index]) Fail("a record drained twice, or never fed");
      seen[index] = true;
      if (std::memcmp(record, run.items.data() + index * length, length) != 0) {
        Fail("a drained record is damaged");
      }
    }
    return;
  }
  // Records of at most five bytes: as numbers, sorted, one multiset within the other.
  auto values = [length](const std::vector<uint8_t>& bytes) {
    std::vector<uint64_t> out;
    for (size_t at = 0; at < bytes.size(); at += length) {
      uint64_t v = 0;
      for (size_t b = 0; b < length; ++b) v = v << 8 | bytes[at + b];
      out.push_back(v);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<uint64_t> fed = values(run.items), taken = values(run.taken);
  if (!std::includes(fed.begin(), fed.end(), taken.begin(), taken.end())) {
    Fail("drained a record that was not fed");
  }
}

}  // namespace

// The memory figure, the record of blocks and the transfer faults are the
// faulting env's.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  support::UseFaultingEnv();
  support::ResetFaults();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHead) return 0;
  OwnDirectory inside;
  const uint8_t* head = data;
  const uint8_t* keys = data + kHead;
  const size_t keyCount = size - kHead;

  run = Run();
  run.length = 2 + (head[0] << 8 | head[1]) % 32766;
  run.keyBytes = std::min(run.length, 1 + head[7] % 4);
  const int distinct = 1 + head[8];
  const int order = head[9] % 6;
  const int failAt = head[10];
  const bool failRead = (head[11] & 0x80) != 0;

  // The memory plan.
  int64_t figure = (head[2] << 16 | head[3] << 8 | head[4]) % 800000;
  figure >>= head[11] & 15;
  int64_t m = LeastBlock(run.length) + ((head[11] & 0x10) ? -figure : figure);
  if (m < 0) m = 0;
  if (head[11] & 0x20) m = -1;  // the machine's own figure
  support::SetLargestFreeBlock(static_cast<int32_t>(m < INT32_MAX ? m : INT32_MAX));
  const Plan plan = PlanFor(run.length, m < 0 ? platform::LargestFreeBlock() : m);

  // The records.
  int count = (head[5] << 8 | head[6]) % (kMaxCount + 1);
  if ((head[11] & 0x40) && plan.fits) count = plan.slots * plan.perPage - 1 + (head[5] % 3);
  count = static_cast<int>(std::min<int64_t>({count, kMaxCount,
                                              static_cast<int64_t>(kMaxBytes) / run.length}));
  MakeRecords(data, size, keys, keyCount, count, order, distinct);

  support::ClearMemoryEvents();
  pt::ClearBlockFileTraffic();
  const int err = (failAt & 1) != 0 ? ENXIO : 0;  // a device not ready (152), or no record moved
  support::FailCall(support::EnvCall::kBlockRead, failRead ? failAt : 0, err);
  support::FailCall(support::EnvCall::kBlockWrite, failRead ? 0 : failAt, err);
  platform::TakeIoError();

  const engine::SortStatus status = engine::VirtualSort(static_cast<int16_t>(run.length), Feed,
                                                        Less, Drain, Used);
  support::FailCall(support::EnvCall::kBlockRead, 0, 0);
  support::FailCall(support::EnvCall::kBlockWrite, 0, 0);
  platform::TakeIoError();

  // Whatever the status: nothing left behind.
  if (WorkFileExists()) Fail("the work file is left behind");
  if (support::OutstandingBlocks() != 0) Fail("a block is not released");
  const std::vector<support::MemoryEvent> events = support::MemoryEvents();
  if (events.size() % 2 != 0) Fail("blocks got and released do not pair up");
  for (size_t k = 0; k < events.size() / 2; ++k) {
    const support::MemoryEvent& got = events[k];
    const support::MemoryEvent& released = events[events.size() - 1 - k];
    if (!got.get || released.get || got.block != released.block || got.size != released.size) {
      Fail("blocks not released in the reverse order of allocation");
    }
  }
  const pt::BlockTraffic traffic = pt::BlockFileTraffic();
  if (traffic.creates != traffic.closes || traffic.creates > 1) Fail("work file not closed once");

  if (!plan.fits) {
    if (status != engine::SortNoMemory) Fail("a plan with no room for an item did not give 3");
    if (run.feeds != 0 || run.drains != 0 || !events.empty()) Fail("work done without memory");
    return 0;
  }
  if (run.feeds != 1) Fail("the feed did not run once");
  if (plan.known) {
    const bool spills = count > plan.slots * plan.perPage;
    if (traffic.creates != (spills ? 1 : 0)) Fail("work file created when it should not be, or not");
    if (!spills && traffic.seeks + traffic.reads + traffic.writes != 0) {
      Fail("file traffic for records that fit in the slots");
    }
  }

  // The drain: in order, and whole records that were fed, none twice.
  CheckDrained();
  if (status == engine::SortOk) {
    if (run.drains != 1) Fail("the drain did not run once");
    if (run.taken.size() != run.items.size()) Fail("the drain is not a permutation of the feed");
  } else {
    if (failAt == 0) Fail("a failure status with no fault made");
    if (status != (failRead ? engine::SortReadFailed : engine::SortWriteFailed)) {
      Fail("a status other than the failed transfer's");
    }
  }
  return 0;
}
