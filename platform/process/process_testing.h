// Test seams of the memory and the process. Only tests include it.
#ifndef TAVIX_PLATFORM_PROCESS_PROCESS_TESTING_H_
#define TAVIX_PLATFORM_PROCESS_PROCESS_TESTING_H_

#include <cstdint>
#include <string>
#include <vector>

namespace platform::testing {

// Makes LargestFreeBlock report bytes (negative: the real figure again).
// While set, GetBlock also refuses (stop 203) a size above that figure.
void SetLargestFreeBlock(int32_t bytes);

// One GetBlock or FreeBlock, in the order they happened.
struct MemoryEvent {
  bool get;       // true for GetBlock, false for FreeBlock
  void* block;    // the block
  uint32_t size;  // its size in bytes
};
std::vector<MemoryEvent> MemoryEvents();  // since the last clear
void ClearMemoryEvents();                 // also starts the record: none before the first
int OutstandingBlocks();                  // blocks got and not yet freed

// From now on RandomBelow draws from the sequence of this seed, the same
// numbers for the same seed, instead of the system's seed.
void SetRandomSeed(uint64_t seed);
constexpr uint64_t kTestRandomSeed = 20261221;  // the seed each test starts from

// The report of the run-time error stop for code at that source place, without
// the line end: "Runtime error NNN at SSSS:OOOO.".
std::string RunTimeErrorText(int code, const char* fileName, uint32_t line);

}  // namespace platform::testing

#endif  // TAVIX_PLATFORM_PROCESS_PROCESS_TESTING_H_
