// Randomness: pseudo-random numbers for the choices that no fixed rule may
// make, since any fixed rule has an input built against it (the quicksort's
// pivot on a range whose partitions have gone wrong). One generator for the
// process, seeded from the system at its first use; tests fix the seed
// (process_testing.h). Not for secrets: the numbers are cheap, not strong.
#ifndef TAVIX_PLATFORM_PROCESS_RANDOM_H_
#define TAVIX_PLATFORM_PROCESS_RANDOM_H_

#include <cstdint>

namespace platform {

// A pseudo-random number in 0..bound-1, each about equally likely.
// REQUIRES: bound >= 1.
uint32_t RandomBelow(uint32_t bound);

}  // namespace platform

#endif  // TAVIX_PLATFORM_PROCESS_RANDOM_H_
