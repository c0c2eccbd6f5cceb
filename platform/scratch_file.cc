// Files with no name: made in a directory with O_TMPFILE and given a name only
// when complete, so no end of the process, a kill included, leaves one behind;
// and the fallback of a unique hidden name made exclusively.
#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "platform/system_internal.h"
#include "platform/system_testing.h"

namespace platform {

namespace {

bool refuseUnnamed = false;  // test seam: every unnamed create fails as on a file system without them

// Six characters an outsider cannot foresee.
void RandomSuffix(char (&out)[7]) {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char noise[6];
  if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t mix = static_cast<uint64_t>(now.tv_nsec) * 6364136223846793005u ^
                   static_cast<uint64_t>(getpid()) << 20 ^ static_cast<uint64_t>(now.tv_sec);
    for (unsigned char& b : noise) {
      mix = mix * 6364136223846793005u + 1442695040888963407u;
      b = static_cast<unsigned char>(mix >> 56);
    }
  }
  for (int i = 0; i < 6; ++i) out[i] = kAlphabet[noise[i] % (sizeof kAlphabet - 1)];
  out[6] = '\0';
}

constexpr int kNameAttempts = 100;  // unique names tried before a directory counts as refusing

}  // namespace

namespace internal {

int OpenUnnamed(const char* directory, mode_t mode, bool& lacking) {
  lacking = false;
  if (refuseUnnamed) {
    lacking = true;
    errno = EOPNOTSUPP;
    return -1;
  }
  int fd;
  do {
    fd = open(directory, O_RDWR | O_TMPFILE | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without it.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) lacking = true;
  return fd;
}

bool CanLinkUnnamed() {
  if (refuseUnnamed) return false;
  struct stat st;
  return stat("/proc/self/fd", &st) == 0 && S_ISDIR(st.st_mode);
}

int LinkUnnamed(int fd, const char* path) {
  if (linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  // Without the capability AT_EMPTY_PATH needs: the descriptor's /proc entry.
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

std::string UniqueName(const std::string& prefix) {
  char suffix[7];
  RandomSuffix(suffix);
  return prefix + suffix;
}

int CreateUniqueFile(const std::string& prefix, int access, mode_t mode, std::string& path,
                     int& token) {
  token = -1;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path = UniqueName(prefix);
    // Registered before it exists, so that an orderly end or a signal in
    // between removes it.
    token = RegisterScratch(path.c_str());
    if (token < 0) {
      errno = EMFILE;
      return -1;
    }
    int fd;
    do {
      fd = open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      struct stat made;
      if (fstat(fd, &made) == 0) {
        SetScratchIdentity(token, static_cast<uint64_t>(made.st_dev),
                           static_cast<uint64_t>(made.st_ino));
      }
      return fd;
    }
    int err = errno;
    UnregisterScratch(token);
    token = -1;
    if (err != EEXIST) {
      errno = err;
      return -1;
    }
  }
  errno = EACCES;
  return -1;
}

}  // namespace internal

namespace testing {

void RefuseUnnamedFiles(bool refuse) { refuseUnnamed = refuse; }

}  // namespace testing

}  // namespace platform
