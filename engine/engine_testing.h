// Test seams of the sort engine. Only tests and the benchmark include it; the
// engine's behaviour does not depend on them.
#ifndef TAVIX_ENGINE_ENGINE_TESTING_H_
#define TAVIX_ENGINE_ENGINE_TESTING_H_

#include <cstdint>

namespace engine::testing {

// Called after each exchange of the quicksort with the two record indices, in
// the order they were exchanged; nullptr (the default) for none.
using ExchangeObserver = void (*)(int16_t i, int16_t j);
void SetExchangeObserver(ExchangeObserver observer);

// The most PartitionStack entries pending at once during the last quicksort.
int DeepestPartitionStack();
// The partitions of the last quicksort whose pivot was placed at random, its
// range's path having cost more than the budget; 0 for every ordinary input.
int32_t GuardedPartitions();

// Every seam above in its default state: no observer.
void ResetEngineHooks();

}  // namespace engine::testing

#endif  // TAVIX_ENGINE_ENGINE_TESTING_H_
