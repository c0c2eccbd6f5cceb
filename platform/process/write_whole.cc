// The write-everything loop and the two waits that need no console.
#include "platform/process/write_whole.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process/env.h"

namespace platform::internal {

namespace {

constexpr int kBriefWaits = 4;     // polls AwaitRoomBriefly makes before it gives way
constexpr int kBriefWaitMs = 250;  // the longest each of them waits

}  // namespace

bool AwaitRoomForever(int fd) {
  pollfd p{fd, POLLOUT, 0};
  poll(&p, 1, -1);  // an interruption or a fault: the next write tells
  return true;
}

bool AwaitRoomBriefly(int fd) {
  for (int i = 0; i < kBriefWaits; ++i) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, kBriefWaitMs) > 0) return true;  // room, or a fault the write reports
  }
  return false;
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
