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

#include "platform/files/files_internal.h"
#include "platform/process/env.h"
#include "platform/process/io_error.h"
#include "platform/process/scratch_registry.h"

namespace platform {

namespace {

// Six characters an outsider cannot foresee.
void RandomSuffix(char (&out)[7]) {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char noise[6];
  const Env& env = CurrentEnv();
  if (env.getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
    struct timespec now;
    env.clockGettime(CLOCK_MONOTONIC, &now);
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
  const int fd = OpenRetrying(directory, O_RDWR | O_TMPFILE | O_CLOEXEC, mode);
  // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without it.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) lacking = true;
  return fd;
}

bool CanLinkUnnamed() {
  struct stat st;
  return stat("/proc/self/fd", &st) == 0 && S_ISDIR(st.st_mode);
}

int LinkUnnamed(int fd, const char* path) {
  const Env& env = CurrentEnv();
  if (env.linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
  // Without the capability AT_EMPTY_PATH needs (ENOENT), or a kernel without
  // it (EINVAL): the descriptor's /proc entry. Any other failure is the link's.
  if (errno != ENOENT && errno != EINVAL && errno != EPERM) return errno;
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (env.linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

namespace {

// prefix followed by six characters an outsider cannot foresee.
std::string UniqueName(const std::string& prefix) {
  char suffix[7];
  RandomSuffix(suffix);
  return prefix + suffix;
}

// The loop that CreateUniqueFile and LinkUniqueName share: names of prefix
// tried until claim(path, token) makes one its own (0) or fails otherwise
// than by a taken name (its errno). Each name is registered as scratch before
// it is made, so that an orderly end or a signal in between removes it; a
// name not made is forgotten again. 0 with path and token set, or the errno:
// EMFILE when the registry is full, EACCES when every name tried was taken.
template <typename Claim>
int ClaimUniqueName(const std::string& prefix, std::string& path, int& token, Claim claim) {
  token = -1;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path = UniqueName(prefix);
    token = RegisterScratch(path.c_str());
    if (token < 0) return EMFILE;
    const int err = claim(path, token);
    if (err == 0) return 0;
    UnregisterScratch(token);
    token = -1;
    if (err != EEXIST) return err;
  }
  return EACCES;
}

// Ties the registry token to the file whose metadata made holds.
void TieScratch(int token, const struct stat& made) {
  SetScratchIdentity(token, static_cast<uint64_t>(made.st_dev), static_cast<uint64_t>(made.st_ino));
}

}  // namespace

int CreateUniqueFile(const std::string& prefix, int access, mode_t mode, std::string& path,
                     int& token) {
  int fd = -1;
  const int err = ClaimUniqueName(prefix, path, token, [&](const std::string& name, int tokenOf) {
    fd = OpenRetrying(name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    if (struct stat made; fstat(fd, &made) == 0) TieScratch(tokenOf, made);
    return 0;
  });
  if (err != 0) errno = err;
  return err == 0 ? fd : -1;
}

int LinkUniqueName(int fd, const std::string& prefix, std::string& path, int& token) {
  // Each name is tied before its link, so that a removal never takes a name
  // another made; the file's identity is read once for all of them.
  struct stat made;
  const bool identified = fstat(fd, &made) == 0;
  return ClaimUniqueName(prefix, path, token, [&](const std::string& name, int tokenOf) {
    if (identified) TieScratch(tokenOf, made);
    return LinkUnnamed(fd, name.c_str());
  });
}

}  // namespace internal

}  // namespace platform
