// The floor under a sort's work-file traffic: the same number of page writes
// and page reads, of the same size, on a file in the current directory, with
// nothing else around them. Usage: page_floor WRITES READS PAGE_BYTES PAGES
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s WRITES READS PAGE_BYTES PAGES\n", argv[0]);
    return 2;
  }
  const long writes = std::atol(argv[1]);          // page writes to make
  const long reads = std::atol(argv[2]);           // page reads to make
  const long pageBytes = std::atol(argv[3]);       // bytes per transfer
  const long pages = std::atol(argv[4]) > 0 ? std::atol(argv[4]) : 1;  // distinct pages
  const char* name = "FLOOR.$$$";
  int fd = open(name, O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 1;
  if (ftruncate(fd, pages * pageBytes) != 0) return 1;  // every page readable
  std::vector<char> page(static_cast<size_t>(pageBytes), 'x');
  long w = 0, r = 0;
  // The feed writes every page once in order; the sort and the drain then
  // mix reads and writes over the same pages.
  for (; w < writes && w < pages; ++w) {
    if (pwrite(fd, page.data(), page.size(), w * pageBytes) != pageBytes) return 1;
  }
  long step = 0;
  while (w < writes || r < reads) {
    long p = (step * 7) % pages;  // a spread of pages, not one hot one
    ++step;
    if (r < reads) {
      if (pread(fd, page.data(), page.size(), p * pageBytes) != pageBytes) return 1;
      ++r;
    }
    if (w < writes) {
      if (pwrite(fd, page.data(), page.size(), p * pageBytes) != pageBytes) return 1;
      ++w;
    }
  }
  close(fd);
  unlink(name);
  return 0;
}
