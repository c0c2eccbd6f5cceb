// Test seams of the process. Only tests include it.
#ifndef TAVIX_PLATFORM_PROCESS_PROCESS_TESTING_H_
#define TAVIX_PLATFORM_PROCESS_PROCESS_TESTING_H_

#include <cstdint>
#include <string>

namespace platform::testing {

// From now on RandomBelow draws from the sequence of this seed, the same
// numbers for the same seed, instead of the system's seed.
void SetRandomSeed(uint64_t seed);
constexpr uint64_t kTestRandomSeed = 20261221;  // the seed each test starts from

// The report of the run-time error stop for code at that source place, without
// the line end: "Runtime error NNN at SSSS:OOOO.".
std::string RunTimeErrorText(int code, const char* fileName, uint32_t line);

}  // namespace platform::testing

#endif  // TAVIX_PLATFORM_PROCESS_PROCESS_TESTING_H_
