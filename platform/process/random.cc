// Randomness: a 64-bit mixing generator seeded once from the system's random
// source, or from the clock and the process id where that gives nothing.
#include "platform/process/random.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cassert>

#include "platform/process/env.h"
#include "platform/process/process_testing.h"

namespace platform {
namespace {

uint64_t state = 0;   // the generator's state, advanced by every number
bool seeded = false;  // state holds a seed: the system's, or one a test set

// The system's random bytes for a seed; where it has none to give at once,
// the clock and the process id, which differ from run to run as well.
uint64_t SystemSeed() {
  uint64_t seed = 0;
  const Env& env = CurrentEnv();
  if (env.getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) {
    return seed;
  }
  struct timespec now {};
  env.clockGettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
         static_cast<uint64_t>(getpid()) << 48;
}

// The next number of the sequence: a Weyl step of the state, then a mix of its
// bits (each step of the state's odd increment visits every 64-bit value once).
uint64_t NextNumber() {
  if (!seeded) {
    state = SystemSeed();
    seeded = true;
  }
  uint64_t z = (state += 0x9E3779B97F4A7C15);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

}  // namespace

uint32_t RandomBelow(uint32_t bound) {
  assert(bound >= 1);
  // The high 32 bits scaled to the bound: no division, and a bias of at most
  // bound / 2^32, which no choice here can notice.
  const uint64_t high = NextNumber() >> 32;
  return static_cast<uint32_t>((high * bound) >> 32);
}

namespace testing {

void SetRandomSeed(uint64_t seed) {
  state = seed;
  seeded = true;
}

}  // namespace testing
}  // namespace platform
