// Memory blocks from the C heap, held in a small table so that every release
// is checked against what was handed out, and the figure of the largest block
// the process may still take. Nothing here allocates but GetBlock's block.
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/process/env.h"
#include "platform/process/io_error.h"
#include "platform/process/memory.h"
#include "platform/process/process.h"

namespace platform {

namespace {

constexpr int64_t kLargestFigure = INT32_MAX;  // 2^31 - 1

struct HeldBlock {
  void* block;    // the block handed out, nullptr for a free entry
  uint32_t size;  // its size in bytes as asked for
};
constexpr int kMaxHeld = 32;  // the engine holds at most 13
HeldBlock held[kMaxHeld];     // blocks handed out and not yet released
int heldCount = 0;            // entries in use, 0..kMaxHeld (packed at the front)

// What the C heap may take beyond the blocks themselves when it grows: it
// extends the heap by the request plus a 128 KiB pad (the allocator's
// default), in whole pages, and does not retry without the pad.
constexpr int64_t kHeapGrowthSlack = 136 * 1024;

// Reads a small /proc file whole into out (NUL-terminated); false on failure.
bool ReadProcFile(const char* path, char* out, size_t capacity) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t used = 0;
  while (used + 1 < capacity) {
    ssize_t n = read(fd, out + used, capacity - 1 - used);
    if (n > 0) {
      used += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  out[used] = '\0';
  return used > 0;
}

// Parses the unsigned decimal at *p, moving p past it.
int64_t ParseNumber(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
  return value;
}

// Field `index` (from 0: size resident shared text lib data) of
// /proc/self/statm in bytes, -1 when unknown.
int64_t StatmBytes(int index) {
  char text[256];
  if (!ReadProcFile("/proc/self/statm", text, sizeof text)) return -1;
  const char* p = text;
  int64_t field = 0;
  for (int i = 0; i <= index; ++i) field = ParseNumber(p);
  return field * sysconf(_SC_PAGESIZE);
}

int64_t DataInUse() { return StatmBytes(5); }      // bytes of data the process maps now
int64_t AddressSpaceInUse() { return StatmBytes(0); }  // bytes of everything it maps now

// The soft limit of resource in bytes, -1 when there is none.
int64_t SoftLimit(int resource) {
  struct rlimit limit;
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return limit.rlim_cur > static_cast<rlim_t>(INT64_MAX) ? INT64_MAX
                                                        : static_cast<int64_t>(limit.rlim_cur);
}

// Bytes of memory the machine can give without swapping (MemAvailable).
int64_t MachineAvailable() {
  char text[4096];
  if (ReadProcFile("/proc/meminfo", text, sizeof text)) {
    static constexpr char kKey[] = "MemAvailable:";
    for (const char* line = text; *line != '\0';) {
      const char* k = kKey;
      const char* p = line;
      while (*k != '\0' && *p == *k) ++p, ++k;
      if (*k == '\0') return ParseNumber(p) * 1024;
      while (*line != '\0' && *line != '\n') ++line;
      if (*line == '\n') ++line;
    }
  }
  return static_cast<int64_t>(sysconf(_SC_AVPHYS_PAGES)) * sysconf(_SC_PAGESIZE);
}

}  // namespace

void* GetBlock(uint32_t size) {
  if (heldCount == kMaxHeld) RunTimeErrorStop(internal::kHeapOverflow);
  // Zeroed by the heap, which clears only what it hands out again: memory new
  // to the process is zero already and is not touched here.
  void* block = CurrentEnv().calloc(size == 0 ? 1 : size, 1);
  if (block == nullptr) RunTimeErrorStop(internal::kHeapOverflow);
  held[heldCount++] = HeldBlock{block, size};
  return block;
}

void StopWhenMemoryRunsOut() {
  std::set_new_handler([] { RunTimeErrorStop(internal::kHeapOverflow); });
}

void FreeBlock(void* block, uint32_t size) {
  int i = heldCount - 1;  // released in reverse order, the last one is likely
  while (i >= 0 && held[i].block != block) --i;
  if (block == nullptr || i < 0 || held[i].size != size) RunTimeErrorStop(internal::kInvalidPointer);
  held[i] = held[--heldCount];
  held[heldCount] = HeldBlock{nullptr, 0};
  CurrentEnv().free(block);
}

namespace internal {

int64_t SystemMemoryLeft() {
  // Each limit that is set bounds the figure: the data-size limit less the
  // data mapped, the address-space limit less all that is mapped and what the
  // heap takes beyond a block as it grows. With neither, the machine's memory.
  int64_t figure = kLargestFigure;
  bool limited = false;
  int64_t soft, inUse;
  if ((soft = SoftLimit(RLIMIT_DATA)) >= 0 && (inUse = DataInUse()) >= 0) {
    figure = std::min(figure, soft - inUse);
    limited = true;
  }
  if ((soft = SoftLimit(RLIMIT_AS)) >= 0 && (inUse = AddressSpaceInUse()) >= 0) {
    figure = std::min(figure, soft - inUse - kHeapGrowthSlack);
    limited = true;
  }
  return limited ? figure : MachineAvailable();
}

}  // namespace internal

int32_t LargestFreeBlock() {
  int64_t figure = CurrentEnv().memoryLeft();
  if (figure < 0) figure = 0;
  if (figure > kLargestFigure) figure = kLargestFigure;
  return static_cast<int32_t>(figure);
}

}  // namespace platform
