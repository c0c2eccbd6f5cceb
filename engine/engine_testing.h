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

// False makes the next sorts exchange records by three copies through SwapItem
// even where the processor has 64-byte moves; true (the default) lets them swap
// in place with those moves. The records come out the same either way.
void AllowWideExchange(bool allowed);
// True when the last quicksort swapped records with 64-byte moves.
bool WideExchangeInUse();

// The most PartitionStack entries pending at once during the last quicksort.
int DeepestPartitionStack();

// Every seam above in its default state: no observer, wide exchanges allowed.
void ResetEngineHooks();

}  // namespace engine::testing

#endif  // TAVIX_ENGINE_ENGINE_TESTING_H_
