// What the system gives the program, as one table: the file calls, memory,
// the clock and randomness. Every platform library calls the system for these
// through the env in use, and through nothing else; a test build puts a
// faulting env in its place (tests/support/faulting_env.h), so the product
// itself holds no fault, counter or override of its own for them.
//
// Invariant: the env is set at most once, before the console starts (and so
// before any signal handler is installed), and never changes afterwards; its
// calls that the handlers make (write, unlink) are async-signal-safe in
// every env. Each member behaves as its POSIX namesake: the same result and
// errno. The terminal's own calls (its modes, its key reads, its waits on
// descriptors) and the metadata queries (stat and its kin) are not part of it.
#ifndef TAVIX_PLATFORM_PROCESS_ENV_H_
#define TAVIX_PLATFORM_PROCESS_ENV_H_

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

namespace platform {

struct Env {
  // ---- files
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* bytes, size_t count);
  ssize_t (*write)(int fd, const void* bytes, size_t count);      // async-signal-safe
  ssize_t (*pread)(int fd, void* bytes, size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* bytes, size_t count, off_t offset);
  int (*close)(int fd);
  int (*fdatasync)(int fd);
  int (*fsync)(int fd);
  int (*linkat)(int fromDir, const char* from, int toDir, const char* to, int flags);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);                                 // async-signal-safe
  int (*fallocate)(int fd, int mode, off_t offset, off_t length);
  int (*flock)(int fd, int operation);
  // The extended attributes of an open file.
  ssize_t (*flistxattr)(int fd, char* names, size_t size);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
  int (*fremovexattr)(int fd, const char* name);
  // ---- memory
  void* (*calloc)(size_t count, size_t size);
  void (*free)(void* block);
  // Bytes the process may still take (LargestFreeBlock, memory.h, before its
  // cap): from its limits and what it maps, or the machine's available memory.
  int64_t (*memoryLeft)();
  // ---- the clock and randomness
  int (*clockGettime)(clockid_t clock, struct timespec* now);     // async-signal-safe
  int (*nanosleep)(const struct timespec* wait, struct timespec* left);
  ssize_t (*getrandom)(void* bytes, size_t count, unsigned int flags);
};

// The system itself: every member the call of its name.
const Env& PosixEnv();

// The env in use: PosixEnv() unless SetEnv chose another.
const Env& CurrentEnv();

// Makes env the one in use for the rest of the process; env outlives it.
// REQUIRES: called at most once, before the console starts.
void SetEnv(const Env& env);

namespace internal {

// Called by the console's start: from here on the env is fixed (a later
// SetEnv fails its assertion), as the signal handlers call it.
void FixEnv();

// The figure of PosixEnv().memoryLeft (memory.cc).
int64_t SystemMemoryLeft();

}  // namespace internal

}  // namespace platform

#endif  // TAVIX_PLATFORM_PROCESS_ENV_H_
