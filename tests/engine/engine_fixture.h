// Shared helpers of the engine's tests: the test base with the engine's seams
// cleared too, test items with a key and their submission index, and a client
// whose routines record what the engine made them do.
#ifndef TAVIX_TESTS_ENGINE_ENGINE_FIXTURE_H_
#define TAVIX_TESTS_ENGINE_ENGINE_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_testing.h"
#include "engine/page_store.h"
#include "engine/sort.h"
#include "platform/files/files_testing.h"
#include "platform/process/process_testing.h"
#include "tests/support/test_base.h"

namespace enginetest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A test item of `length` bytes: a big-endian key in the first min(4, length)
// bytes, then (from 6 bytes on) the submission index, big-endian, then filler
// that depends on index and position, so a torn or mixed record shows.
inline Bytes MakeItem(int length, uint32_t key, uint16_t index) {
  Bytes item(length);
  const int keyBytes = length < 4 ? length : 4;
  for (int b = 0; b < keyBytes; ++b) item[b] = static_cast<uint8_t>(key >> (8 * (keyBytes - 1 - b)));
  if (length >= 6) {
    item[4] = static_cast<uint8_t>(index >> 8);
    item[5] = static_cast<uint8_t>(index);
    for (int b = 6; b < length; ++b) item[b] = static_cast<uint8_t>(index * 31 + b * 7);
  }
  return item;
}

inline uint32_t KeyOf(const uint8_t* item, int length) {
  const int keyBytes = length < 4 ? length : 4;
  uint32_t key = 0;
  for (int b = 0; b < keyBytes; ++b) key = key << 8 | item[b];
  return key;
}

inline uint16_t IndexOf(const uint8_t* item) {
  return static_cast<uint16_t>(item[4] << 8 | item[5]);
}

inline std::vector<Bytes> MakeItems(int length, const std::vector<uint32_t>& keys) {
  std::vector<Bytes> items;
  for (size_t k = 0; k < keys.size(); ++k) {
    items.push_back(MakeItem(length, keys[k], static_cast<uint16_t>(k)));
  }
  return items;
}

// The client of one VirtualSort call. Its routines are plain functions (the
// engine takes function pointers), so the one client in use is global.
struct Client {
  int length = 282;                 // item length handed to VirtualSort
  std::function<int(const uint8_t*)> usedOf;  // an item's used length, 1..length; none: all of it
  std::vector<Bytes> items;         // submitted in order by Feed
  std::function<void(size_t)> afterSubmit;  // called after items[k] was submitted
  std::function<void(const void*, const void*)> onLess;  // called at every LessFunc call
  std::function<void()> beforeTake;          // called in Drain before each TakeRecord
  int feedCalls = 0;                // FeedProc calls
  int lessCalls = 0;                // LessFunc calls
  int drainCalls = 0;               // DrainProc calls
  bool exhaustedAtDrainStart = false;  // SortExhausted() when the drain began
  std::vector<Bytes> taken;         // what Drain took, in order
  Bytes failedTake;                 // the item after a TakeRecord that failed
};

inline Client* client = nullptr;  // the client of the sort under test

inline void Feed() {
  ++client->feedCalls;
  for (size_t k = 0; k < client->items.size(); ++k) {
    engine::SubmitRecord(client->items[k].data());
    if (client->afterSubmit) client->afterSubmit(k);
  }
}

inline bool Less(const void* a, const void* b) {
  ++client->lessCalls;
  if (client->onLess) client->onLess(a, b);
  return KeyOf(static_cast<const uint8_t*>(a), client->length) <
         KeyOf(static_cast<const uint8_t*>(b), client->length);
}

inline int16_t Used(const void* item) {
  const int used = client->usedOf ? client->usedOf(static_cast<const uint8_t*>(item)) : client->length;
  return static_cast<int16_t>(used);
}

inline void Drain() {
  ++client->drainCalls;
  client->exhaustedAtDrainStart = engine::SortExhausted();
  while (!engine::SortExhausted()) {
    if (client->beforeTake) client->beforeTake();
    Bytes item(client->length, 0xEE);
    if (!engine::TakeRecord(item.data())) {  // the take failed: not a record
      EXPECT_NE(engine::EngineStatus(), engine::SortOk) << "a take refused with no failure";
      client->failedTake = item;
      break;
    }
    client->taken.push_back(item);
  }
}

inline engine::SortStatus RunSort(Client& c) {
  client = &c;
  return engine::VirtualSort(static_cast<int16_t>(c.length), Feed, Less, Drain, Used);
}

// Each test in its own scratch directory with the platform's and the engine's
// seams in their neutral state.
using EngineTest = support::FreshTest<>;

// The work file of the running sort has no name: tests reach it through its
// descriptor, -1 while none is open.
inline int WorkFileDescriptor() { return platform::testing::CreatedBlockFileDescriptor(); }
inline bool WorkFileOpen() { return WorkFileDescriptor() >= 0; }

// The size of the open work file in bytes, -1 when none is open.
inline int64_t WorkFileSize() {
  struct stat st;
  return WorkFileOpen() && fstat(WorkFileDescriptor(), &st) == 0 ? st.st_size : -1;
}

// The content of the open work file, read through its descriptor; empty when
// none is open.
inline std::string WorkFileContent() {
  std::string bytes;
  char piece[4096];
  for (off_t at = 0; WorkFileOpen();) {
    ssize_t n = pread(WorkFileDescriptor(), piece, sizeof piece, at);
    if (n <= 0) break;
    bytes.append(piece, static_cast<size_t>(n));
    at += n;
  }
  return bytes;
}

// The blocks of the last VirtualSort: SwapItem and PivotItem of itemLength
// bytes, then `slots` page buffers of pageBytes, released in exactly the
// reverse order, nothing outstanding. Also holds for the failing statuses.
inline void ExpectAllocatedAndReleasedInOrder(int itemLength, int slots, uint32_t pageBytes) {
  const auto events = support::MemoryEvents();
  const size_t blocks = 2 + static_cast<size_t>(slots);
  ASSERT_EQ(events.size(), 2 * blocks);
  for (size_t k = 0; k < blocks; ++k) {
    const uint32_t size = k < 2 ? static_cast<uint32_t>(itemLength) : pageBytes;
    EXPECT_TRUE(events[k].get) << "event " << k;
    EXPECT_EQ(events[k].size, size) << "allocation " << k;
    const auto& release = events[2 * blocks - 1 - k];
    EXPECT_FALSE(release.get) << "event " << 2 * blocks - 1 - k;
    EXPECT_EQ(release.block, events[k].block) << "release of allocation " << k;
    EXPECT_EQ(release.size, size) << "release of allocation " << k;
  }
  EXPECT_EQ(support::OutstandingBlocks(), 0);
}

// The records came back in ascending key order, each whole, each exactly once.
inline void ExpectSortedPermutation(const Client& c) {
  ASSERT_EQ(c.taken.size(), c.items.size());
  if (c.length < 6) {  // no room for the index: the same items, keys ascending
    std::vector<Bytes> expected = c.items;
    std::sort(expected.begin(), expected.end(), [](const Bytes& a, const Bytes& b) {
      for (size_t k = 0; k < a.size(); ++k) {
        if (a[k] != b[k]) return a[k] < b[k];
      }
      return false;
    });
    EXPECT_EQ(c.taken, expected);
    return;
  }
  std::vector<bool> seen(c.items.size(), false);
  for (size_t k = 0; k < c.taken.size(); ++k) {
    const Bytes& item = c.taken[k];
    if (k > 0) {
      ASSERT_LE(KeyOf(c.taken[k - 1].data(), c.length), KeyOf(item.data(), c.length))
          << "out of order at " << k;
    }
    const uint16_t index = IndexOf(item.data());
    ASSERT_LT(index, c.items.size()) << "at " << k;
    ASSERT_FALSE(seen[index]) << "record " << index << " twice";
    seen[index] = true;
    ASSERT_EQ(item, c.items[index]) << "record " << index << " damaged";
  }
}

}  // namespace enginetest

#endif  // TAVIX_TESTS_ENGINE_ENGINE_FIXTURE_H_
