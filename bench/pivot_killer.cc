// Writes the lines of an input built against the middle-element pivot: its
// keys make every partition of the plain middle-pivot quicksort (the engine's
// without its guard) split off a record or two, so that sort takes about n^2/4
// comparisons. The keys come from an adversary that runs that sort and
// settles each key only when a comparison needs it, the pivot's kept low.
// Each line is 19 letters, then the key's five digits from column 20, ended
// by CR LF.
// Usage: pivot_killer LINES > file
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  const int n = argc == 2 ? std::atoi(argv[1]) : 0;
  if (n < 1 || n > 32767) {
    std::fprintf(stderr, "usage: %s LINES (1..32767)\n", argv[0]);
    return 2;
  }
  const int gas = n;               // a key not settled yet: above every settled one
  std::vector<int> key(n, gas);    // each record's key, by its place in the input
  std::vector<int> at(n);          // the record at each place of the sort's array
  for (int k = 0; k < n; ++k) at[k] = k;
  int settled = 0;                 // keys settled so far, the next key to give
  int candidate = 0;               // the record of unsettled key last compared
  auto less = [&](int x, int y) {  // records x and y, x the one before
    if (key[x] == gas && key[y] == gas) key[x == candidate ? x : y] = settled++;
    if (key[x] == gas) {
      candidate = x;
    } else if (key[y] == gas) {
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
  for (int k = 0; k < n; ++k) {
    std::printf("%.19s%05d\r\n", "abcdefghijklmnopqrstuvwxyz" + k % 7, key[k]);
  }
  return 0;
}
