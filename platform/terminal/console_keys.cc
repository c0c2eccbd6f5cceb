// The console's keys: the key source read one byte at a time and only when a
// key is wanted, the ring of decoded key events, the look for a waiting key,
// the waits that give way to the keys, and standard input handed to a text
// file and back.
//
// The keys come from standard input, or from /dev/tty when standard input is
// the file to sort or must not give keys (then with no terminal there are no
// keys at all); nothing is read ahead, so a text read from the same standard
// input afterwards loses nothing.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <ctime>

#include "platform/process/env.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_state.h"
#include "platform/terminal/key_decoder.h"

namespace platform {

namespace console_state {

namespace {

constexpr int kEscTimeoutMs = 100;  // silence that ends a key: ESC alone is then the Esc key

int64_t CoarseMs() {
  timespec ts;
  CurrentEnv().clockGettime(CLOCK_MONOTONIC_COARSE, &ts);  // served without a system call
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool KeyReady() { return source.pendingScan >= 0 || source.queueCount > 0; }

void EndSource() {
  source.ended = true;
  Enqueue(source.decoder.Timeout());
}

// Reads one byte of the key descriptor and decodes it.
void ReadKeyByte() {
  uint8_t byte;
  ssize_t n = read(source.fd, &byte, 1);
  source.bytesWaiting = false;
  if (n > 0) {
    Enqueue(source.decoder.Feed(byte));
    source.lastByteMs = CoarseMs();
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    EndSource();  // end of file, a hung-up terminal, a closed descriptor
  }
}

// A pending ESC or partial sequence followed by enough silence is resolved.
void ResolveSilence() {
  if (source.decoder.Pending() && CoarseMs() - source.lastByteMs >= kEscTimeoutMs) {
    Enqueue(source.decoder.Timeout());
  }
}

// Waits up to timeoutMs (-1: no limit) for a key byte or a wake-up by a
// signal handler, and takes in one byte if one came.
void PollKeys(int timeoutMs) {
  pollfd fds[2] = {{source.fd, POLLIN, 0}, {shared.wake.readFd, POLLIN, 0}};
  int n = poll(fds, shared.wake.readFd >= 0 ? 2 : 1, timeoutMs);
  if (n <= 0) return;  // timeout or EINTR; the caller looks again
  if (fds[1].revents) DrainWakePipe();
  if (fds[0].revents) ReadKeyByte();
}

// How long a pending sequence may still wait for its next byte, in ms; -1
// when none is pending.
int SilenceLeftMs() {
  if (!source.decoder.Pending()) return -1;
  int64_t left = kEscTimeoutMs - (CoarseMs() - source.lastByteMs);
  return left > 0 ? static_cast<int>(left) : 0;
}

// True when the source can still give keys that a reading or writing run
// must answer: not ended, and not the text being read.
bool SourceLive() { return source.fd >= 0 && !source.ended && !source.typingText; }

// Looks for a waiting key now, without waiting. At a terminal the key is
// seen by a poll and left unread, so the key that ends a run is still there
// for the shell afterwards; a key file is read up to one whole key.
bool LookForKey() {
  if (shared.breakPending) return true;
  if (source.typingText) return false;  // typed keys are the text being read
  if (KeyReady()) return true;
  if (!SourceLive()) return false;
  if (source.isTerminal) {
    pollfd p{source.fd, POLLIN, 0};
    if (!source.bytesWaiting && poll(&p, 1, 0) > 0 && p.revents != 0) source.bytesWaiting = true;
    return shared.breakPending || source.bytesWaiting;
  }
  while (!KeyReady() && !source.ended) {
    pollfd p{source.fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || p.revents == 0) break;
    ReadKeyByte();
  }
  ResolveSilence();
  return shared.breakPending || KeyReady();
}

// While the size note stands in place of the form, what is typed at the
// terminal cannot be seen: every key but the two that end a name field (Esc,
// Ctrl-C) is dropped until the form is drawn (the break key is a signal and
// works as ever). True when one was.
bool DropUnseenKey() {
  if (!shared.noteShown || !source.isTerminal || source.queueCount == 0) return false;
  const uint16_t event = keyRing[source.queueHead];
  if (event == 27 || event == 3) return false;
  source.queueHead = (source.queueHead + 1) % kKeyQueueLimit;
  --source.queueCount;
  return true;
}

// Waits until a key event is queued. Acts as the break key when the break was
// pressed or the key source has ended.
void WaitForKey() {
  Flush();
  for (;;) {
    if (shared.breakPending && !session.ending) ActOnBreak();
    while (DropUnseenKey()) {  // typed ahead of the note
    }
    if (KeyReady()) return;
    if (source.fd < 0 || source.ended) ActOnBreak();
    PollKeys(SilenceLeftMs());
    ResolveSilence();
    while (DropUnseenKey()) {  // read while the note showed: dropped before a resize draws
    }
    if (shared.resizePending || shared.redrawPending) Flush();
  }
}

}  // namespace

void Enqueue(const DecodedKeys& keys) {
  for (int i = 0; i < keys.count && source.queueCount < kKeyQueueLimit; ++i) {
    keyRing[(source.queueHead + source.queueCount++) % kKeyQueueLimit] = keys.keys[i];
  }
}

void ClearQueue() {
  source.queueHead = 0;
  source.queueCount = 0;
}

void DiscardKeys() {
  ClearQueue();
  source.pendingScan = -1;
  source.decoder.Reset();
  source.bytesWaiting = false;
  if (source.isTerminal) tcflush(source.fd, TCIFLUSH);
}

uint16_t TakeEvent() {
  WaitForKey();
  assert(source.queueCount > 0);
  uint16_t event = keyRing[source.queueHead];
  source.queueHead = (source.queueHead + 1) % kKeyQueueLimit;
  --source.queueCount;
  BreakCheck();
  return event;
}

}  // namespace console_state

using namespace console_state;

bool KeyWaiting() {
  // The look for a key is where a loop over a file stands still for the
  // screen: the lines written before it are sent, once.
  if (session.screenChanged) Flush();
  if (shared.breakPending) return true;
  if (source.typingText) return false;
  UseRawModes(kKeyModes);  // Ctrl-C is the break key while the files move
  if (KeyReady() || source.bytesWaiting) return true;
  if (!SourceLive()) return false;
  // Called once per input line: look at the descriptor at most once per
  // tick of the coarse clock, which costs no system call to read.
  int64_t now = CoarseMs();
  if (now == source.lastPollMs) return false;
  source.lastPollMs = now;
  return LookForKey();
}

uint8_t TakeKey() {
  if (!source.typingText) UseRawModes(kFieldModes);  // Ctrl-C is the key 3 here
  if (source.pendingScan >= 0) {
    uint8_t scan = static_cast<uint8_t>(source.pendingScan);
    source.pendingScan = -1;
    BreakCheck();
    return scan;
  }
  uint16_t event = TakeEvent();
  if (event & kExtendedKey) {
    source.pendingScan = event & 0xFF;
    return 0;
  }
  return static_cast<uint8_t>(event);
}

bool KeysTyped() { return source.typed; }

// ============================ text from the keys ===========================

namespace internal {

bool StandardInputGivesKeys() { return source.fd == STDIN_FILENO && !source.fdOwned; }

bool HandStandardInputToText() {
  assert(StandardInputGivesKeys());
  ClearQueue();  // keys decoded and never asked for: typed ahead, not text
  source.pendingScan = -1;
  if (source.isTerminal) {
    source.typingText = true;
    UseRawModes(kTextModes);  // Ctrl-Z ends the text instead of stopping
    return false;
  }
  bool owed = source.decoder.LineFeedOwed();
  source.decoder.Reset();
  source.ended = true;  // its bytes are the text's from here on
  return owed;
}

void ReturnStandardInputToKeys() {
  if (!source.typingText) return;
  source.typingText = false;
  UseRawModes(kKeyModes);
}

Awaited AwaitDescriptor(int fd, short events, int timeoutMs) {
  if (!source.typingText) UseRawModes(kKeyModes);
  if (LookForKey()) return Awaited::kKeyWaits;
  // A descriptor ready now needs no wait, and so no refresh before it: a
  // pipe written piece by piece asks at every piece. A resize or a continue
  // is still drawn first.
  if (fd >= 0 && !shared.resizePending && !shared.redrawPending) {
    pollfd now{fd, events, 0};
    if (poll(&now, 1, 0) > 0 && now.revents != 0) return Awaited::kReady;
  }
  Flush();
  const int64_t deadline = timeoutMs < 0 ? -1 : CoarseMs() + timeoutMs;  // coarse clock, -1 none
  for (;;) {
    if (LookForKey()) return Awaited::kKeyWaits;
    const bool watchKeys = SourceLive() && source.fd != fd;
    int waitMs = watchKeys ? SilenceLeftMs() : -1;
    if (deadline >= 0) {
      const int64_t left = deadline - CoarseMs();
      const int leftMs = left > 0 ? static_cast<int>(left) : 0;
      if (waitMs < 0 || leftMs < waitMs) waitMs = leftMs;
    }
    pollfd fds[3] = {
        {fd, events, 0}, {shared.wake.readFd, POLLIN, 0}, {watchKeys ? source.fd : -1, POLLIN, 0}};
    int n = poll(fds, 3, waitMs);
    if (n < 0 && errno != EINTR) return Awaited::kReady;  // the call on fd reports what is wrong
    if (fds[1].revents) DrainWakePipe();
    if (shared.resizePending || shared.redrawPending) Flush();
    if (fds[2].revents) {
      if (source.isTerminal) {
        source.bytesWaiting = true;
      } else {
        ReadKeyByte();
      }
    }
    ResolveSilence();
    if (LookForKey()) return Awaited::kKeyWaits;
    if (fd >= 0 && fds[0].revents) return Awaited::kReady;
    if (deadline >= 0 && CoarseMs() >= deadline) return Awaited::kTimeUp;
  }
}

bool AwaitInput(int fd) { return AwaitDescriptor(fd, POLLIN, -1) != Awaited::kKeyWaits; }

}  // namespace internal

}  // namespace platform
