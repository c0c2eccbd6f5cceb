// The write-everything loop and the two waits that need no console.
#include "platform/process/write_whole.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/process/env.h"

namespace platform::internal {

namespace {

constexpr int kBriefWaitMs = 250;   // the longest one poll of AwaitRoomBriefly waits
constexpr int kBriefBudgetMs = 1000;  // what all of them together may wait in a process

// The brief waits' time left, in ms, 0..kBriefBudgetMs: each poll takes from
// it what it waited, so every write of the ends together (the leave, the
// break's "^C" and its line end) waits about a second at most, however many
// pieces a stalled terminal takes. Touched only by the handlers' writes,
// which run one at a time (each handler blocks every other signal).
volatile sig_atomic_t briefWaitLeftMs = kBriefBudgetMs;

int64_t NowMs() {
  struct timespec now;
  CurrentEnv().clockGettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

bool AwaitRoomForever(int fd) {
  pollfd p{fd, POLLOUT, 0};
  poll(&p, 1, -1);  // an interruption or a fault: the next write tells
  return true;
}

bool AwaitRoomBriefly(int fd) {
  for (;;) {
    const int left = briefWaitLeftMs;
    const int64_t start = NowMs();
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, left < kBriefWaitMs ? left : kBriefWaitMs);
    const int64_t waited = NowMs() - start;
    briefWaitLeftMs = waited >= left ? 0 : left - static_cast<int>(waited);
    if (ready > 0) return true;  // room, or a fault the write reports
    if (briefWaitLeftMs == 0) return false;
  }
}

Written WriteWhole(int fd, const void* bytes, size_t count, size_t& done, RoomPolicy policy) {
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  const int flags = policy.ahead ? fcntl(fd, F_GETFL) : -1;
  const bool ahead = policy.ahead && flags >= 0 && (flags & O_NONBLOCK) == 0;
  done = 0;
  while (done < count) {
    if (ahead && !policy.await(fd)) return Written::kGaveWay;
    size_t piece = count - done;
    if (ahead && piece > PIPE_BUF) piece = PIPE_BUF;
    const ssize_t n = CurrentEnv().write(fd, data + done, piece);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && policy.await != nullptr) {
      if (!ahead && !policy.await(fd)) return Written::kGaveWay;
      continue;
    }
    return n == 0 ? Written::kTookNothing : Written::kFailed;
  }
  return Written::kAll;
}

bool WriteAll(int fd, const void* bytes, size_t count, RoomPolicy policy) {
  size_t done;
  const Written result = WriteWhole(fd, bytes, count, done, policy);
  if (result == Written::kTookNothing) errno = EIO;
  return result == Written::kAll;
}

}  // namespace platform::internal
