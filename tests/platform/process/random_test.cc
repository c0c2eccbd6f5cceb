// Randomness: numbers inside their bound, the same sequence for the same seed
// and another for another, spread evenly enough for a pivot's place.
#include <cstdint>
#include <vector>

#include "platform/process/process_testing.h"
#include "platform/process/random.h"
#include "tests/platform/system_fixture.h"

namespace platformtest {
namespace {

namespace pt = platform::testing;
using platform::RandomBelow;

using RandomTest = SystemTest;

std::vector<uint32_t> Draws(uint64_t seed, uint32_t bound, int count) {
  pt::SetRandomSeed(seed);
  std::vector<uint32_t> draws;
  for (int k = 0; k < count; ++k) draws.push_back(RandomBelow(bound));
  return draws;
}

TEST_F(RandomTest, ASeedGivesItsOwnSequence) {
  // Each test starts from the tests' seed.
  const std::vector<uint32_t> first = {RandomBelow(1000), RandomBelow(1000)};
  EXPECT_EQ(Draws(pt::kTestRandomSeed, 1000, 2), first);
  EXPECT_EQ(Draws(7, 1000, 50), Draws(7, 1000, 50));
  EXPECT_NE(Draws(7, 1000, 50), Draws(8, 1000, 50));
}

TEST_F(RandomTest, NumbersStayBelowTheirBoundAndSpreadOverIt) {
  for (uint32_t bound : {1u, 2u, 3u, 10u, 32767u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(bound);
    for (uint32_t n : Draws(3, bound, 2000)) ASSERT_LT(n, bound);
  }
  // 20,000 draws below 10: each value about 2,000 times.
  std::vector<int> seen(10, 0);
  for (uint32_t n : Draws(5, 10, 20000)) ++seen[n];
  for (int count : seen) {
    EXPECT_GT(count, 1800);
    EXPECT_LT(count, 2200);
  }
}

}  // namespace
}  // namespace platformtest
