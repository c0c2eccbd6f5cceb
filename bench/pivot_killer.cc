// Writes the lines of an input built against the middle-element pivot
// (bench/middle_pivot_killer.h), in one band or in BANDS: each line is 19
// letters, then its key's five digits from column 20, ended by CR LF.
// Usage: pivot_killer LINES [BANDS] > file
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/middle_pivot_killer.h"

int main(int argc, char** argv) {
  const int n = argc == 2 || argc == 3 ? std::atoi(argv[1]) : 0;
  const int bands = argc == 3 ? std::atoi(argv[2]) : 1;
  if (n < 1 || n > 32767 || bands < 1 || bands > n) {
    std::fprintf(stderr, "usage: %s LINES (1..32767) [BANDS (1..LINES)]\n", argv[0]);
    return 2;
  }
  const std::vector<int> keys = bench::MiddlePivotKillerKeys(n, bands);
  for (int k = 0; k < n; ++k) {
    std::printf("%.19s%05d\r\n", "abcdefghijklmnopqrstuvwxyz" + k % 7, keys[k]);
  }
  return 0;
}
