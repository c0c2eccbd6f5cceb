// The byte source of text files: descriptor reads that give way to the keys,
// and standard input taken over from the key reader.
#include "platform/files/text_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/files/files_internal.h"
#include "platform/files/terminal_link.h"
#include "platform/process/env.h"
#include "platform/process/io_error.h"

namespace platform::internal {

namespace {

constexpr unsigned char kLineFeed = 10;

InputKind KindOf(const TextFile& file) { return static_cast<InputKind>(file.inputKind); }

void SetKind(TextFile& file, InputKind kind) { file.inputKind = static_cast<uint8_t>(kind); }

}  // namespace

int OpenWithoutWaiting(const char* name) {
  return OpenRetrying(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
}

// The key source is tested before regular, so a regular file on standard input that also gives the
// keys becomes kKeyStream, not kFile.
InputKind KindOfInput(int fd, bool isStandard, bool regular) {
  if (isStandard && Terminal().standardInputGivesKeys()) {
    return isatty(fd) == 1 ? InputKind::kKeyTerminal : InputKind::kKeyStream;
  }
  return regular ? InputKind::kFile : InputKind::kStream;
}

bool KeepsInputOnReopen(const TextFile& file, std::string_view name) {
  return file.state == TextState::kReading && file.target == name &&
         (file.isStandard || KindOf(file) != InputKind::kFile);
}

// The first read takes standard input over from the keys and moves the kind on to kTyped or
// kStream, so later reads skip the hand-over.
InputRead ReadInput(TextFile& file, unsigned char* buffer, uint32_t capacity, uint32_t& count) {
  assert(file.state == TextState::kReading && capacity >= kTypedTextCapacity);
  count = 0;
  if (KindOf(file) == InputKind::kKeyTerminal) {
    Terminal().handStandardInputToText();
    SetKind(file, InputKind::kTyped);
  } else if (KindOf(file) == InputKind::kKeyStream) {
    file.lineFeedOwed = Terminal().handStandardInputToText();
    SetKind(file, InputKind::kStream);
  }
  if (KindOf(file) == InputKind::kTyped) {
    count = Terminal().readTypedText(buffer, capacity);
    return count > 0 ? InputRead::kBytes : InputRead::kEnd;
  }
  for (;;) {
    // Tested on every pass, so a retry after an interrupted or empty read still gives way to a
    // key, for regular files too.
    if (Terminal().keyWaiting()) return InputRead::kGaveWay;
    if (KindOf(file) == InputKind::kStream && !Terminal().awaitInput(file.fd)) {
      return InputRead::kGaveWay;
    }
    ssize_t n = CurrentEnv().read(file.fd, buffer, capacity);
    if (n > 0 && file.lineFeedOwed) {
      // The line feed of the Enter that ended the last key goes with it.
      file.lineFeedOwed = false;
      // With 10, 'a', 'b' read, n drops from 3 to 2 and "ab" moves to the front. Any other first
      // byte stays, and the debt is cleared either way.
      if (buffer[0] == kLineFeed) std::memmove(buffer, buffer + 1, static_cast<size_t>(--n));
      // A lone line feed leaves n at 0, which would pass below for the end of the input, so read
      // again.
      if (n == 0) continue;
    }
    if (n > 0) {
      count = static_cast<uint32_t>(n);
      return InputRead::kBytes;
    }
    if (n == 0) return InputRead::kEnd;
    // The descriptor may be non-blocking, so EAGAIN means no bytes yet, not a failure.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    SetIoErrorFromErrno(errno, IoOp::kRead, nullptr);
    return InputRead::kFailed;
  }
}

void EndInput(TextFile& file) {
  // A key terminal that was never read is still kKeyTerminal: it was not handed over, so nothing
  // goes back.
  if (KindOf(file) == InputKind::kTyped) Terminal().returnStandardInputToKeys();
}

}  // namespace platform::internal
