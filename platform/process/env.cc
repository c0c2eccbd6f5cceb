// The env of the system itself, and the one env in use.
#include "platform/process/env.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

int Open(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }
int LinkAt(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return linkat(fromDir, from, toDir, to, flags);
}

constexpr Env kPosixEnv{
    .open = Open,
    .read = read,
    .write = write,
    .pread = pread,
    .pwrite = pwrite,
    .close = close,
    .fdatasync = fdatasync,
    .fsync = fsync,
    .linkat = LinkAt,
    .rename = rename,
    .unlink = unlink,
    .fallocate = fallocate,
    .flock = flock,
    .flistxattr = flistxattr,
    .fgetxattr = fgetxattr,
    .fsetxattr = fsetxattr,
    .fremovexattr = fremovexattr,
    .calloc = std::calloc,
    .free = std::free,
    .memoryLeft = internal::SystemMemoryLeft,
    .clockGettime = clock_gettime,
    .nanosleep = nanosleep,
    .getrandom = getrandom,
};

const Env* currentEnv = &kPosixEnv;  // the env in use; never null
bool envFixed = false;               // the console has started: the env stays as it is
bool envSet = false;                 // SetEnv was called

}  // namespace

const Env& PosixEnv() { return kPosixEnv; }

const Env& CurrentEnv() { return *currentEnv; }

void SetEnv(const Env& env) {
  assert(!envSet && !envFixed);
  envSet = true;
  currentEnv = &env;
}

namespace internal {

void FixEnv() { envFixed = true; }

}  // namespace internal

}  // namespace platform
