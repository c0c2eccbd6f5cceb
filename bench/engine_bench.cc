// Sort engine benchmark: sorts 32,767 random 282-byte line-like records (a
// line and its upper-cased key, each a length byte and 140 characters; keys
// compared bytewise over the shorter length, then by length) under the full
// plan and under three slots, and prints records per second and the work
// file's page transfers. A measurement, not a test: it fails only when the
// sort does. Runs in a fresh temporary directory (the work file's name is
// fixed). Build and run:
//   cmake -S . -B build-bench -DTAVIX_BENCH=ON -DTAVIX_TESTS=OFF
//   cmake --build build-bench --target engine_bench && build-bench/bench/engine_bench
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/sort.h"
#include "platform/files/files_testing.h"
#include "platform/process/env.h"

namespace {

constexpr int kCapacity = 140;
constexpr int kRuns = 5;  // timed runs per plan; the best and the median are shown

struct Record {
  uint8_t lineLength;      // 0..140
  uint8_t line[kCapacity];
  uint8_t keyLength;       // equals lineLength
  uint8_t key[kCapacity];  // the line upper-cased
};
static_assert(sizeof(Record) == 282);

std::vector<Record> input;   // the records, generated once
std::vector<Record> output;  // the drained records of the last run
size_t fed = 0;              // next input record to submit
int64_t comparisons = 0;     // LessFunc calls in the last run

void Feed() {
  for (fed = 0; fed < input.size(); ++fed) engine::SubmitRecord(&input[fed]);
}

bool Less(const void* a, const void* b) {
  ++comparisons;
  const auto* x = static_cast<const Record*>(a);
  const auto* y = static_cast<const Record*>(b);
  const int shorter = std::min(x->keyLength, y->keyLength);
  const int order = std::memcmp(x->key, y->key, shorter);
  return order < 0 || (order == 0 && x->keyLength < y->keyLength);
}

// The bytes that carry the line and the key: those up to the key's last.
int16_t Used(const void* item) {
  return static_cast<int16_t>(offsetof(Record, key) + static_cast<const Record*>(item)->keyLength);
}

void Drain() {
  output.clear();
  Record record;
  while (!engine::SortExhausted()) {
    if (!engine::TakeRecord(&record)) break;
    output.push_back(record);
  }
}

void MakeInput(size_t count) {
  std::mt19937 random(20240601);
  input.resize(count);
  for (Record& r : input) {
    std::memset(&r, 0, sizeof r);
    r.lineLength = static_cast<uint8_t>(random() % (kCapacity + 1));
    for (int k = 0; k < r.lineLength; ++k) {
      static constexpr char kChars[] =
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789  ";
      const uint8_t c = static_cast<uint8_t>(kChars[random() % 64]);
      r.line[k] = c;
      r.key[k] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    r.keyLength = r.lineLength;
  }
  output.reserve(count);
}

bool OutputSorted() {
  if (output.size() != input.size()) return false;
  for (size_t k = 1; k < output.size(); ++k) {
    if (Less(&output[k], &output[k - 1])) return false;
  }
  return true;
}

struct Plan {
  const char* name;
  int32_t largestFreeBlock;  // what the platform is made to report
};

// The memory the sort is told it may take: the plan's figure, the system for
// everything else.
int64_t memoryFigure = 0;
int64_t PlannedMemoryLeft() { return memoryFigure; }

}  // namespace

int main() {
  static platform::Env env = platform::PosixEnv();
  env.memoryLeft = PlannedMemoryLeft;
  platform::SetEnv(env);
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() /
                       ("tavix-engine-bench-" + std::to_string(std::random_device{}()));
  fs::create_directory(dir);
  const fs::path previous = fs::current_path();
  fs::current_path(dir);

  MakeInput(engine::MaxRecords);
  const Plan plans[] = {
      {"full plan: 11 slots x 508 blocks, 230 records/page", 1 << 30},
      {"three slots x 120 blocks, 54 records/page", 50000},
      {"three slots x 3 blocks, 1 record/page", 3716},
  };
  std::printf("%zu records of %zu bytes, %d timed runs per plan\n", input.size(), sizeof(Record),
              kRuns);
  int failures = 0;
  for (const Plan& plan : plans) {
    memoryFigure = plan.largestFreeBlock;
    std::vector<double> seconds;
    platform::testing::BlockTraffic traffic{};
    for (int run = 0; run < kRuns; ++run) {
      comparisons = 0;
      platform::testing::ClearBlockFileTraffic();
      const auto start = std::chrono::steady_clock::now();
      const engine::SortStatus status =
          engine::VirtualSort(static_cast<int16_t>(sizeof(Record)), Feed, Less, Drain, Used);
      const auto end = std::chrono::steady_clock::now();
      traffic = platform::testing::BlockFileTraffic();
      if (status != engine::SortOk || !OutputSorted()) {
        std::printf("  %s: status %d, %s\n", plan.name, status,
                    OutputSorted() ? "sorted" : "NOT SORTED");
        ++failures;
        break;
      }
      seconds.push_back(std::chrono::duration<double>(end - start).count());
    }
    if (seconds.size() != static_cast<size_t>(kRuns)) continue;
    std::sort(seconds.begin(), seconds.end());
    const double n = static_cast<double>(input.size());
    std::printf("%s\n", plan.name);
    std::printf("  best %.1f ms (%.0f records/s), median %.1f ms (%.0f records/s)\n",
                seconds.front() * 1e3, n / seconds.front(), seconds[kRuns / 2] * 1e3,
                n / seconds[kRuns / 2]);
    std::printf("  page reads %lld, page writes %lld, seeks %lld, LessFunc calls %lld\n",
                static_cast<long long>(traffic.reads), static_cast<long long>(traffic.writes),
                static_cast<long long>(traffic.seeks), static_cast<long long>(comparisons));
  }
  fs::current_path(previous);
  fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
