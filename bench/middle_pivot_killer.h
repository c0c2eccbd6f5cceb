// The keys of an input built against the middle-element pivot, for the
// benchmark's input of that kind and the engine's tests of the pivot guard:
// with them every partition of the plain middle-pivot quicksort (the
// engine's, without its guard) splits off a record or two, so that sort takes
// about n^2/4 comparisons. An adversary runs that sort over records whose keys
// are not settled yet and settles a key only when a comparison needs it,
// keeping the pivot's low. Given bands, each record is first put in one of
// them at random, every key of a band below every key of the next, and the
// adversary settles keys within a band only: the first partitions split the
// bands fairly, and then each range of one band takes about m^2/4 comparisons
// for its m records, none of them a long path on its own. Header only, with
// nothing but the standard library.
#ifndef TAVIX_BENCH_MIDDLE_PIVOT_KILLER_H_
#define TAVIX_BENCH_MIDDLE_PIVOT_KILLER_H_

#include <random>
#include <utility>
#include <vector>

namespace bench {

// n distinct keys 0..n-1, the key of each record by its place in the input,
// in as many bands (1 for a killer of the whole input).
// REQUIRES: n >= 1; bands >= 1.
inline std::vector<int> MiddlePivotKillerKeys(int n, int bands = 1) {
  std::mt19937 random(20261221);
  std::vector<int> band(n, 0);
  if (bands > 1) {
    for (int& b : band) b = static_cast<int>(random() % static_cast<unsigned>(bands));
  }
  const int unsettled = n;           // a key not settled yet: above every settled one of its band
  std::vector<int> key(n, unsettled);
  std::vector<int> at(n);            // the record at each place of the sort's array
  for (int k = 0; k < n; ++k) at[k] = k;
  std::vector<int> settled(bands, 0);  // keys settled so far in each band, the next one to give
  int candidate = 0;                 // the record of unsettled key last compared
  auto less = [&](int x, int y) {    // records x and y, x the one before
    if (band[x] != band[y]) return band[x] < band[y];
    if (key[x] == unsettled && key[y] == unsettled) {
      const int z = x == candidate ? x : y;
      key[z] = settled[band[z]]++;
    }
    if (key[x] == unsettled) {
      candidate = x;
    } else if (key[y] == unsettled) {
      candidate = y;
    }
    return key[x] < key[y];
  };
  // The sort of the engine without its guard: the middle record as pivot, two
  // scans that exchange, the smaller part next.
  std::vector<std::pair<int, int>> stack = {{0, n - 1}};
  while (!stack.empty()) {
    auto [low, high] = stack.back();
    stack.pop_back();
    do {
      const int pivot = at[(low + high) / 2];
      int i = low, j = high;
      do {
        while (less(at[i], pivot)) ++i;
        while (less(pivot, at[j])) --j;
        if (i <= j) std::swap(at[i++], at[j--]);
      } while (i <= j);
      if (j - low < high - i) {
        if (i < high) stack.push_back({i, high});
        high = j;
      } else {
        if (low < j) stack.push_back({low, j});
        low = i;
      }
    } while (low < high);
  }
  // The sort leaves at most one key of a band unsettled, the highest there. A
  // band's keys then follow those of the bands below it.
  for (int k = 0; k < n; ++k) {
    if (key[k] == unsettled) key[k] = settled[band[k]]++;
  }
  std::vector<int> first(bands + 1, 0);
  for (int b = 0; b < bands; ++b) first[b + 1] = first[b] + settled[b];
  for (int k = 0; k < n; ++k) key[k] += first[band[k]];
  return key;
}

}  // namespace bench

#endif  // TAVIX_BENCH_MIDDLE_PIVOT_KILLER_H_
