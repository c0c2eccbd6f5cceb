// Test seams of the sort engine. Only tests and the benchmark include it; the
// engine's behaviour does not depend on them.
#ifndef TAVIX_ENGINE_ENGINE_TESTING_H_
#define TAVIX_ENGINE_ENGINE_TESTING_H_

#include <cstdint>

namespace engine::testing {

// While a watch lives, the quicksort calls its observer after each exchange
// with the two record indices, in the order they were exchanged. Only a build
// with the assertions on (the tests', the fuzz targets') has the call: the
// release sort looks at no observer. One watch at a time.
using ExchangeObserver = void (*)(int16_t i, int16_t j);
class ExchangeWatch {
 public:
  explicit ExchangeWatch(ExchangeObserver observer);  // REQUIRES: no other watch lives
  ~ExchangeWatch();
  ExchangeWatch(const ExchangeWatch&) = delete;
  ExchangeWatch& operator=(const ExchangeWatch&) = delete;
};

// While one lives, the quicksort exchanges records by three copies through its
// swap item even where the processor has the 32-byte moves it swaps them in
// place with otherwise. One at a time.
class ThreeCopyExchange {
 public:
  ThreeCopyExchange();  // REQUIRES: no other one lives
  ~ThreeCopyExchange();
  ThreeCopyExchange(const ThreeCopyExchange&) = delete;
  ThreeCopyExchange& operator=(const ThreeCopyExchange&) = delete;
};
// True when the last quicksort swapped records in place.
bool WideExchangeInUse();

// The most PartitionStack entries pending at once during the last quicksort.
int DeepestPartitionStack();
// The partitions of the last quicksort whose pivot was placed at random, its
// range's path having cost more than the budget; 0 for every ordinary input.
int32_t GuardedPartitions();

}  // namespace engine::testing

#endif  // TAVIX_ENGINE_ENGINE_TESTING_H_
