// The faulting env: the system's own calls with the armed faults in front.
#include "tests/support/faulting_env.h"

#include <fcntl.h>
#include <signal.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/process/env.h"

namespace support {

namespace {

// What a descriptor the env opened is to the program.
enum class Role : uint8_t {
  kNone,       // not opened through the env (the terminal, a standard stream), or closed
  kDirectory,  // a directory, opened to be synced
  kInput,      // opened for reading
  kOutput,     // opened for writing, or written with write
  kBoth,       // opened for reading and writing, not yet moved or written
  kWork,       // moved with pread or pwrite: the work file
};

constexpr int kTrackedFds = 1024;
Role roles[kTrackedFds];  // the role of each descriptor below kTrackedFds

struct Fault {
  int countdown;  // calls of the kind until the first that fails, 0 for none armed
  int times;      // calls that fail from then on, kEveryCall for all
  int err;        // the errno they fail with; 0: a read or write moves no byte
  int signal;     // non-zero: the call raises this signal instead
};
Fault faults[static_cast<int>(EnvCall::kCalls)];

int repeatDraws = 0;             // draws of randomness still to give zeros, kEveryCall: all

int64_t memoryFigure = -1;       // the memory left as reported, -1 for the system's
constexpr int kMaxEvents = 1024;
MemoryEvent events[kMaxEvents];  // the blocks taken and released since the clear
int eventCount = 0;              // events recorded, 0..kMaxEvents
bool recording = false;          // a test has cleared the record: blocks are recorded
struct Live {
  void* block;    // a block taken and not released, nullptr for a free entry
  uint32_t size;  // its size
};
constexpr int kMaxLive = 64;
Live live[kMaxLive];             // the blocks taken through the env and not released
int liveCount = 0;               // blocks taken and not released

const platform::Env& System() { return platform::PosixEnv(); }

Role RoleOf(int fd) { return fd >= 0 && fd < kTrackedFds ? roles[fd] : Role::kNone; }

void SetRole(int fd, Role role) {
  if (fd >= 0 && fd < kTrackedFds) roles[fd] = role;
}

// True when this call of its kind fails (or raises its signal): errno and
// moves are then the caller's to give. Counts the call down.
bool Fails(EnvCall call, int& err) {
  Fault& f = faults[static_cast<int>(call)];
  if (f.countdown == 0) return false;
  if (f.countdown > 1) {
    --f.countdown;
    return false;
  }
  if (f.signal != 0) {
    f.countdown = 0;
    raise(f.signal);
    return false;  // a signal that does not end the process lets the call go on
  }
  err = f.err;
  if (f.times != kEveryCall && --f.times == 0) f.countdown = 0;
  return true;
}

// A call that fails with err (EIO for 0) returns -1.
int FailWith(int err) {
  errno = err != 0 ? err : EIO;
  return -1;
}

int Open(const char* path, int flags, mode_t mode) {
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  const bool directory = !unnamed && (flags & O_DIRECTORY) != 0;
  int err = 0;
  if (unnamed && Fails(EnvCall::kOpenUnnamed, err)) return FailWith(err);
  if (!unnamed && !directory && Fails(EnvCall::kOpen, err)) return FailWith(err);
  const int fd = System().open(path, flags, mode);
  if (fd < 0) return fd;
  if (directory) {
    SetRole(fd, Role::kDirectory);
  } else if ((flags & O_ACCMODE) == O_RDONLY) {
    SetRole(fd, Role::kInput);
  } else if ((flags & O_ACCMODE) == O_WRONLY) {
    SetRole(fd, Role::kOutput);
  } else {
    SetRole(fd, Role::kBoth);
  }
  return fd;
}

ssize_t Read(int fd, void* bytes, size_t count) {
  int err = 0;
  if (RoleOf(fd) == Role::kInput && Fails(EnvCall::kRead, err)) {
    if (err == 0) return 0;
    return FailWith(err);
  }
  return System().read(fd, bytes, count);
}

ssize_t Write(int fd, const void* bytes, size_t count) {
  const Role role = RoleOf(fd);
  if (role == Role::kBoth) SetRole(fd, Role::kOutput);
  int err = 0;
  if ((role == Role::kOutput || role == Role::kBoth) && Fails(EnvCall::kWrite, err)) {
    if (err == 0) return 0;
    return FailWith(err);
  }
  return System().write(fd, bytes, count);
}

ssize_t Pread(int fd, void* bytes, size_t count, off_t offset) {
  if (RoleOf(fd) == Role::kBoth) SetRole(fd, Role::kWork);
  int err = 0;
  if (Fails(EnvCall::kBlockRead, err)) return err == 0 ? 0 : FailWith(err);
  return System().pread(fd, bytes, count, offset);
}

ssize_t Pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  if (RoleOf(fd) == Role::kBoth) SetRole(fd, Role::kWork);
  const EnvCall call = RoleOf(fd) == Role::kOutput ? EnvCall::kWriteBack : EnvCall::kBlockWrite;
  int err = 0;
  if (Fails(call, err)) return err == 0 ? 0 : FailWith(err);
  return System().pwrite(fd, bytes, count, offset);
}

int Close(int fd) {
  const Role role = RoleOf(fd);
  SetRole(fd, Role::kNone);
  EnvCall call;
  switch (role) {
    case Role::kInput: call = EnvCall::kCloseInput; break;
    case Role::kOutput: call = EnvCall::kCloseOutput; break;
    case Role::kBoth:
    case Role::kWork: call = EnvCall::kCloseWorkFile; break;
    default: return System().close(fd);
  }
  int err = 0;
  if (Fails(call, err)) {
    System().close(fd);  // closed all the same, as a failing close does
    return FailWith(err);
  }
  return System().close(fd);
}

int DataSync(int fd) {
  int err = 0;
  if (Fails(EnvCall::kDataSync, err)) return FailWith(err);
  return System().fdatasync(fd);
}

int Sync(int fd) {
  int err = 0;
  if (RoleOf(fd) != Role::kDirectory && Fails(EnvCall::kDataSync, err)) return FailWith(err);
  return System().fsync(fd);
}

int Fallocate(int fd, int mode, off_t offset, off_t length) {
  int err = 0;
  if (Fails(EnvCall::kReserve, err)) return FailWith(err);
  return System().fallocate(fd, mode, offset, length);
}

int LinkAt(int fromDir, const char* from, int toDir, const char* to, int flags) {
  int err = 0;
  if (Fails(EnvCall::kLink, err)) return FailWith(err);
  return System().linkat(fromDir, from, toDir, to, flags);
}

int Rename(const char* from, const char* to) {
  int err = 0;
  if (Fails(EnvCall::kRename, err)) return FailWith(err);
  return System().rename(from, to);
}

int Unlink(const char* path) {
  int err = 0;
  if (Fails(EnvCall::kUnlink, err)) return FailWith(err);
  return System().unlink(path);
}

int Lock(int fd, int operation) {
  int err = 0;
  if (Fails(EnvCall::kLock, err)) return FailWith(err);
  return System().flock(fd, operation);
}

ssize_t ListAttributes(int fd, char* names, size_t size) {
  return System().flistxattr(fd, names, size);
}
ssize_t GetAttribute(int fd, const char* name, void* value, size_t size) {
  return System().fgetxattr(fd, name, value, size);
}
int SetAttribute(int fd, const char* name, const void* value, size_t size, int flags) {
  return System().fsetxattr(fd, name, value, size, flags);
}
int RemoveAttribute(int fd, const char* name) { return System().fremovexattr(fd, name); }

void* Calloc(size_t count, size_t size) {
  const size_t bytes = count * size;
  if (memoryFigure >= 0 && bytes > static_cast<uint64_t>(memoryFigure)) return nullptr;
  void* block = System().calloc(count, size);
  if (block == nullptr) return nullptr;
  if (liveCount < kMaxLive) live[liveCount++] = Live{block, static_cast<uint32_t>(bytes)};
  if (recording && eventCount < kMaxEvents) {
    events[eventCount++] = MemoryEvent{true, block, static_cast<uint32_t>(bytes)};
  }
  return block;
}

void Free(void* block) {
  uint32_t size = 0;
  for (int i = liveCount - 1; i >= 0; --i) {
    if (live[i].block != block) continue;
    size = live[i].size;
    live[i] = live[--liveCount];
    break;
  }
  if (recording && eventCount < kMaxEvents) events[eventCount++] = MemoryEvent{false, block, size};
  System().free(block);
}

int64_t MemoryLeft() { return memoryFigure >= 0 ? memoryFigure : System().memoryLeft(); }

int ClockGettime(clockid_t clock, struct timespec* now) { return System().clockGettime(clock, now); }

int Nanosleep(const struct timespec* wait, struct timespec* left) {
  return System().nanosleep(wait, left);
}

ssize_t Getrandom(void* bytes, size_t count, unsigned int flags) {
  if (repeatDraws == 0) return System().getrandom(bytes, count, flags);
  if (repeatDraws != kEveryCall) --repeatDraws;
  std::memset(bytes, 0, count);
  return static_cast<ssize_t>(count);
}

constexpr platform::Env kFaultingEnv{
    .open = Open,
    .read = Read,
    .write = Write,
    .pread = Pread,
    .pwrite = Pwrite,
    .close = Close,
    .fdatasync = DataSync,
    .fsync = Sync,
    .linkat = LinkAt,
    .rename = Rename,
    .unlink = Unlink,
    .fallocate = Fallocate,
    .flock = Lock,
    .flistxattr = ListAttributes,
    .fgetxattr = GetAttribute,
    .fsetxattr = SetAttribute,
    .fremovexattr = RemoveAttribute,
    .calloc = Calloc,
    .free = Free,
    .memoryLeft = MemoryLeft,
    .clockGettime = ClockGettime,
    .nanosleep = Nanosleep,
    .getrandom = Getrandom,
};

bool faultingEnvInUse = false;  // UseFaultingEnv has made it the env in use

// The names of ArmFaults.
constexpr struct {
  const char* name;
  EnvCall call;
} kCallNames[] = {
    {"open", EnvCall::kOpen},           {"open-unnamed", EnvCall::kOpenUnnamed},
    {"read", EnvCall::kRead},           {"write", EnvCall::kWrite},
    {"block-read", EnvCall::kBlockRead}, {"block-write", EnvCall::kBlockWrite},
    {"write-back", EnvCall::kWriteBack}, {"reserve", EnvCall::kReserve},
    {"lock", EnvCall::kLock},
    {"sync", EnvCall::kDataSync},       {"link", EnvCall::kLink},
    {"rename", EnvCall::kRename},       {"unlink", EnvCall::kUnlink},
    {"close-input", EnvCall::kCloseInput}, {"close-output", EnvCall::kCloseOutput},
    {"close-work", EnvCall::kCloseWorkFile},
};
constexpr struct {
  const char* name;
  int value;
} kNumberNames[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EEXIST", EEXIST},        {"EACCES", EACCES},
    {"ENXIO", ENXIO},   {"EDQUOT", EDQUOT}, {"EOPNOTSUPP", EOPNOTSUPP}, {"TERM", SIGTERM},
    {"KILL", SIGKILL},  {"every", kEveryCall},
};

bool CallNamed(std::string_view name, EnvCall& call) {
  for (const auto& c : kCallNames) {
    if (name == c.name) {
      call = c.call;
      return true;
    }
  }
  return false;
}

bool NumberNamed(std::string_view text, int& value) {
  for (const auto& n : kNumberNames) {
    if (text == n.name) {
      value = n.value;
      return true;
    }
  }
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Splits text at the first sep: head before it, text after it (empty when none).
std::string_view Head(std::string_view& text, char sep) {
  const size_t at = text.find(sep);
  const std::string_view head = text.substr(0, at);
  text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
  return head;
}

bool ArmOne(std::string_view item) {
  if (item == "unnamed") {
    RefuseUnnamedFiles();
    return true;
  }
  const bool signal = item.starts_with("signal:");
  if (signal) item.remove_prefix(7);
  std::string_view rest = item;
  const std::string_view name = Head(rest, '=');
  int count = 0;
  if (name == "random") {
    if (!NumberNamed(rest, count)) return false;
    RepeatRandomness(count);
    return true;
  }
  EnvCall call;
  int n = 0, value = 0, times = 1;
  if (!CallNamed(name, call) || !NumberNamed(Head(rest, ':'), n) || n < 1) return false;
  if (!NumberNamed(Head(rest, ':'), value)) return false;
  if (!rest.empty() && (signal || !NumberNamed(rest, times))) return false;
  if (signal) {
    SignalAtCall(call, n, value);
  } else {
    FailCall(call, n, value, times);
  }
  return true;
}

}  // namespace

void FailCall(EnvCall call, int n, int err, int times) {
  assert(n >= 0 && (times >= 1 || times == kEveryCall));
  faults[static_cast<int>(call)] = Fault{n, times, err, 0};
}

void SignalAtCall(EnvCall call, int n, int signal) {
  assert(n >= 1 && signal > 0);
  faults[static_cast<int>(call)] = Fault{n, 1, 0, signal};
}

void RefuseUnnamedFiles(bool refuse) {
  FailCall(EnvCall::kOpenUnnamed, refuse ? 1 : 0, EOPNOTSUPP, kEveryCall);
}

void RepeatRandomness(int count) {
  assert(count >= 0 || count == kEveryCall);
  repeatDraws = count;
}

void TakeAsOutput(int fd) { SetRole(fd, Role::kOutput); }

void SetLargestFreeBlock(int32_t bytes) { memoryFigure = bytes < 0 ? -1 : bytes; }

std::vector<MemoryEvent> MemoryEvents() { return std::vector<MemoryEvent>(events, events + eventCount); }

void ClearMemoryEvents() {
  eventCount = 0;
  recording = true;
}

int OutstandingBlocks() { return liveCount; }

void ResetFaults() {
  for (Fault& f : faults) f = Fault{};
  repeatDraws = 0;
  memoryFigure = -1;
  ClearMemoryEvents();
}

void UseFaultingEnv() {
  if (faultingEnvInUse) return;
  faultingEnvInUse = true;
  platform::SetEnv(kFaultingEnv);
}

bool ArmFaults(std::string_view list) {
  while (!list.empty()) {
    if (!ArmOne(Head(list, ','))) return false;
  }
  return true;
}

}  // namespace support
