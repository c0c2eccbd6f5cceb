// The byte sink of text files: named pipes opened without waiting for a
// reader, writes that wait for room while answering the keys, and the
// screen's own terminal written through the console.
#include "platform/text_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "platform/console_internal.h"
#include "platform/system_internal.h"

namespace platform::internal {

namespace {

constexpr int kReaderRetryMs = 25;  // between two opens of a named pipe that no one reads yet

OutputKind KindOf(const TextFile& file) { return static_cast<OutputKind>(file.outputKind); }

// How the write loop waits while its descriptor takes no bytes: true once it
// may take some, false to give way. Null: the write itself may wait.
using AwaitRoom = bool (*)(int fd);

// Room in fd, or a key or the break key waiting.
bool RoomOrKey(int fd) { return AwaitDescriptor(fd, POLLOUT, -1) == Awaited::kReady; }

// Writes bytes[0..count) to fd, surviving interruptions and partial writes.
// With await, a write is made only when await says fd takes bytes: before
// each write when fd blocks (each then given at most PIPE_BUF bytes, which a
// pipe with room takes without waiting), else when a write found no room.
// Failure: errno set, 0 when the descriptor took no byte.
Written WriteWhole(int fd, const unsigned char* bytes, size_t count, size_t& done,
                   AwaitRoom await) {
  const int flags = fcntl(fd, F_GETFL);
  const bool blocks = await != nullptr && flags >= 0 && (flags & O_NONBLOCK) == 0;
  done = 0;
  while (done < count) {
    if (blocks && !await(fd)) return Written::kGaveWay;
    size_t piece = count - done;
    if (blocks && piece > PIPE_BUF) piece = PIPE_BUF;
    const ssize_t n = write(fd, bytes + done, piece);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && await != nullptr) {
      if (!blocks && !await(fd)) return Written::kGaveWay;
      continue;
    }
    if (n == 0) errno = 0;
    return Written::kFailed;
  }
  return Written::kAll;
}

}  // namespace

bool IsNamedPipe(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISFIFO(st.st_mode);
}

Opened OpenNamedPipeForWriting(const char* name, int& fd) {
  for (;;) {
    fd = open(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return Opened::kOpen;
    if (errno == EINTR) continue;
    // ENXIO: no reader yet (unless the name no longer denotes a pipe).
    if (errno != ENXIO || !IsNamedPipe(name)) return Opened::kFailed;
    if (AwaitDescriptor(-1, 0, kReaderRetryMs) == Awaited::kKeyWaits) return Opened::kGaveWay;
  }
}

OutputKind BeginOutput(int fd) {
  assert(fd >= 0);
  if (IsScreenTerminal(fd)) {
    BeginScreenText();
    return OutputKind::kScreen;
  }
  if (isatty(fd) == 1) return OutputKind::kTerminal;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return OutputKind::kFile;
  return OutputKind::kStream;
}

Written WriteOutput(TextFile& file, const unsigned char* bytes, size_t count, size_t& done) {
  assert(file.state == TextState::kWriting);
  done = 0;
  Written result = Written::kAll;
  switch (KindOf(file)) {
    case OutputKind::kScreen:
      WriteScreenText(bytes, count);
      if (PendingIoError() != 0) return Written::kFailed;  // recorded by the console
      done = count;
      return Written::kAll;
    case OutputKind::kFile:
      result = WriteWhole(file.fd, bytes, count, done, nullptr);
      break;
    case OutputKind::kStream:
    case OutputKind::kTerminal:
      result = WriteWhole(file.fd, bytes, count, done, RoomOrKey);
      break;
  }
  if (result == Written::kFailed) {
    if (errno == 0) {
      SetIoError(kPartialTextWrite);
    } else {
      SetIoErrorFromErrno(errno, IoOp::kTextWrite, nullptr);
    }
  }
  return result;
}

}  // namespace platform::internal
