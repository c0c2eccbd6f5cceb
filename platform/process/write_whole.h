// The one loop that writes a run of bytes whole: the console's frames and its
// leave and break sequences, the text files, and the ends before any console.
// It survives interruptions and partial writes; how it waits while the
// descriptor has no room is the caller's policy, given as a parameter. Nothing
// outside platform/ and its tests includes this header.
//
// Invariant: the loop itself never waits; it writes, and a policy's await is
// the only place that waits. A policy with `ahead` awaits room before every
// write to a descriptor that blocks, so no write of it can block either.
#ifndef TAVIX_PLATFORM_PROCESS_WRITE_WHOLE_H_
#define TAVIX_PLATFORM_PROCESS_WRITE_WHOLE_H_

#include <cstddef>
#include <cstdint>

namespace platform::internal {

// How a write waits while its descriptor takes no bytes.
struct RoomPolicy {
  bool (*await)(int fd);  // true once fd may take bytes, false to give way; nullptr: no wait,
                          // a descriptor with no room fails the write (EAGAIN)
  bool ahead;             // a blocking fd is awaited before each write, given at most PIPE_BUF
                          // bytes a time (which a pipe with room takes whole)
};

// Waits for room as long as it takes (a poll with no limit): the console's
// frames and the ends of the process, which have nothing else to answer.
bool AwaitRoomForever(int fd);
// Waits for room a short while at a time and gives way once the process's
// brief waits have waited about a second in all: every call shares that one
// second, so an end's several writes to a stalled terminal together wait no
// longer. A signal handler's write, so a stalled terminal cannot hold up the
// end of the process. Async-signal-safe.
bool AwaitRoomBriefly(int fd);

constexpr RoomPolicy kNoWait{nullptr, false};             // a regular file: it takes bytes at once
constexpr RoomPolicy kWaitForRoom{AwaitRoomForever, false};  // a non-blocking fd waits on EAGAIN
constexpr RoomPolicy kWaitBriefly{AwaitRoomBriefly, true};   // no write waits without bound

enum class Written : uint8_t {
  kAll,      // every byte went out
  kFailed,   // a write failed: errno set
  kTookNothing,  // a write returned 0: the descriptor took no byte and gave no error
  kGaveWay,  // the policy's await gave way; done bytes went out
};

// Writes bytes[0..count) to fd by policy; done counts the bytes that went out.
// Async-signal-safe (fcntl, write and what the policy's await calls).
Written WriteWhole(int fd, const void* bytes, size_t count, size_t& done, RoomPolicy policy);

// WriteWhole for a caller that needs no count: true when every byte went out;
// false with errno set, EIO for a write that took nothing.
bool WriteAll(int fd, const void* bytes, size_t count, RoomPolicy policy);

}  // namespace platform::internal

#endif  // TAVIX_PLATFORM_PROCESS_WRITE_WHOLE_H_
