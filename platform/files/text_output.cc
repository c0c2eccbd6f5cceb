// The byte sink of text files: named pipes opened without waiting for a
// reader, writes that wait for room while answering the keys, and the
// screen's own terminal written through the console.
#include "platform/files/text_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "platform/files/terminal_link.h"
#include "platform/process/env.h"
#include "platform/process/io_error.h"

namespace platform::internal {

namespace {

constexpr int kReaderRetryMs = 25;  // between two opens of a named pipe that no one reads yet
constexpr int kLockRetryMs = 25;    // between two tries of a lock that another run holds

OutputKind KindOf(const TextFile& file) { return static_cast<OutputKind>(file.outputKind); }

// Room in fd, or a key or the break key waiting.
bool RoomOrKey(int fd) { return Terminal().awaitDescriptor(fd, POLLOUT, -1) == Awaited::kReady; }

// A stream is written only when it takes bytes, giving way to the keys.
constexpr RoomPolicy kRoomOrKey{RoomOrKey, true};

}  // namespace

bool IsNamedPipe(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISFIFO(st.st_mode);
}

Opened OpenNamedPipeForWriting(const char* name, int& fd) {
  for (;;) {
    fd = CurrentEnv().open(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd >= 0) return Opened::kOpen;
    if (errno == EINTR) continue;
    // ENXIO: no reader yet (unless the name no longer denotes a pipe).
    if (errno != ENXIO || !IsNamedPipe(name)) return Opened::kFailed;
    if (Terminal().awaitDescriptor(-1, 0, kReaderRetryMs) == Awaited::kKeyWaits) return Opened::kGaveWay;
  }
}

bool LockedForWriting(int fd) {
  for (;;) {
    if (CurrentEnv().flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    // ENOLCK, EINVAL: a file system that keeps no such locks, written unlocked.
    if (errno != EWOULDBLOCK) return true;
    if (Terminal().awaitDescriptor(-1, 0, kLockRetryMs) == Awaited::kKeyWaits) return false;
  }
}

OutputKind BeginOutput(int fd) {
  assert(fd >= 0);
  if (Terminal().isScreenTerminal(fd)) {
    Terminal().beginScreenText();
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
      Terminal().writeScreenText(bytes, count);
      if (PendingIoError() != 0) return Written::kFailed;  // recorded by the console
      done = count;
      return Written::kAll;
    case OutputKind::kFile:
    case OutputKind::kStream:
    case OutputKind::kTerminal:
      result = WriteWhole(file.fd, bytes, count, done,
                          KindOf(file) == OutputKind::kFile ? kNoWait : kRoomOrKey);
      break;
  }
  if (result == Written::kTookNothing) {
    SetIoError(kPartialTextWrite);
    return Written::kFailed;
  }
  if (result == Written::kFailed) SetIoErrorFromErrno(errno, IoOp::kTextWrite, nullptr);
  return result;
}

}  // namespace platform::internal
