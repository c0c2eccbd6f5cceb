// The one write-everything loop, on a pipe: every byte goes out in order
// whatever its pieces, a descriptor with no room fails at once where no wait
// is allowed, waits as long as it takes where it may, and gives way after a
// brief wait where a signal handler writes, so a stalled reader cannot hold
// up the end of the process.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include "platform/process/write_whole.h"
#include "tests/platform/system_fixture.h"

namespace platformtest {
namespace {

namespace pi = platform::internal;
using pi::Written;

// A pipe whose descriptors close with the test.
struct Pipe {
  int read = -1;   // the reading end
  int write = -1;  // the writing end
  explicit Pipe(bool writeBlocks) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
    if (!writeBlocks) fcntl(write, F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  // Room for this many bytes at most.
  int Capacity() const { return fcntl(write, F_GETPIPE_SZ); }
};

// Bytes in a pattern that shows a piece lost or sent twice.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

using WriteWholeTest = SystemTest;

// More than the pipe holds goes out whole, in order, while a reader drains
// it: by the policy that waits as long as it takes (on a descriptor that
// blocks or not) and by the brief one (the reader keeps making room).
TEST_F(WriteWholeTest, EveryByteGoesOutInOrderWhileTheReaderDrains) {
  struct Case {
    const char* name;        // label for the trace
    bool writeBlocks;        // the writing end blocks
    pi::RoomPolicy policy;   // how the write waits
  };
  const Case kCases[] = {
      {.name = "waits, blocking", .writeBlocks = true, .policy = pi::kWaitForRoom},
      {.name = "waits, non-blocking", .writeBlocks = false, .policy = pi::kWaitForRoom},
      {.name = "brief, blocking", .writeBlocks = true, .policy = pi::kWaitBriefly},
      {.name = "brief, non-blocking", .writeBlocks = false, .policy = pi::kWaitBriefly},
  };
  alarm(20);  // a write that waits for good fails the test
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Pipe pipe(c.writeBlocks);
    const std::string bytes = Pattern(static_cast<size_t>(pipe.Capacity()) * 3 + 17);
    std::string got;
    std::thread reader([&] {
      char buffer[4096];
      ssize_t n;
      while ((n = read(pipe.read, buffer, sizeof buffer)) > 0) {
        got.append(buffer, static_cast<size_t>(n));
      }
    });
    size_t done = 0;
    EXPECT_EQ(pi::WriteWhole(pipe.write, bytes.data(), bytes.size(), done, c.policy),
              Written::kAll);
    EXPECT_EQ(done, bytes.size());
    close(pipe.write);
    pipe.write = -1;
    reader.join();
    EXPECT_EQ(got, bytes);
  }
  alarm(0);
}

// A pipe that no one reads: where no wait is allowed the write fails with
// EAGAIN once it is full; the brief wait gives way, on a descriptor that
// blocks as on one that does not; both say how much went out, which is what
// the pipe holds.
TEST_F(WriteWholeTest, AFullPipeThatNoOneReadsFailsOrGivesWay) {
  struct Case {
    const char* name;        // label for the trace
    bool writeBlocks;        // the writing end blocks
    pi::RoomPolicy policy;   // how the write waits
    Written result;          // what the write says
  };
  const Case kCases[] = {
      {.name = "no wait", .writeBlocks = false, .policy = pi::kNoWait,
       .result = Written::kFailed},
      {.name = "brief, blocking", .writeBlocks = true, .policy = pi::kWaitBriefly,
       .result = Written::kGaveWay},
      {.name = "brief, non-blocking", .writeBlocks = false, .policy = pi::kWaitBriefly,
       .result = Written::kGaveWay},
  };
  alarm(20);  // a write that waits for good fails the test
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Pipe pipe(c.writeBlocks);
    const size_t capacity = static_cast<size_t>(pipe.Capacity());
    const std::string bytes = Pattern(capacity + 4096);
    size_t done = 0;
    errno = 0;
    EXPECT_EQ(pi::WriteWhole(pipe.write, bytes.data(), bytes.size(), done, c.policy), c.result);
    if (c.result == Written::kFailed) {
      EXPECT_EQ(errno, EAGAIN);
    }
    EXPECT_EQ(done, capacity);
    fcntl(pipe.read, F_SETFL, O_NONBLOCK);
    std::string got(capacity + 1, '\0');
    EXPECT_EQ(read(pipe.read, got.data(), got.size()), static_cast<ssize_t>(capacity));
    EXPECT_EQ(got.substr(0, capacity), bytes.substr(0, capacity));
  }
  alarm(0);
}

// A pipe whose reader is gone: the write fails with EPIPE, whatever the wait.
TEST_F(WriteWholeTest, APipeWithNoReaderFails) {
  signal(SIGPIPE, SIG_IGN);
  for (pi::RoomPolicy policy : {pi::kNoWait, pi::kWaitForRoom, pi::kWaitBriefly}) {
    Pipe pipe(true);
    close(pipe.read);
    pipe.read = -1;
    size_t done = 1;
    EXPECT_EQ(pi::WriteWhole(pipe.write, "abc", 3, done, policy), Written::kFailed);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(done, 0u);
  }
}

}  // namespace
}  // namespace platformtest
