// Block files of fixed-size records on POSIX files: one pread or pwrite per
// transfer at the recorded byte offset, and the safe creation of a scratch
// file under a fixed name (never through a link, never truncating a file that
// another name shares).
#include <cassert>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/system.h"
#include "platform/system_internal.h"
#include "platform/system_testing.h"

namespace platform {

namespace {

using internal::IoOp;
using internal::SetIoErrorFromErrno;


testing::BlockTraffic traffic{};  // block-file calls since the last clear
int failReadIn = 0;               // reads until the injected read fault, 0 for none
bool failReadWithError = false;   // the injected read fault records 152
int failWriteIn = 0;              // writes until the injected write fault, 0 for none
bool failWriteWithError = false;  // the injected write fault records 152

// True when this transfer is the injected fault (counting it down).
bool InjectedFault(int& countdown, bool withError) {
  if (countdown == 0 || --countdown != 0) return false;
  if (withError) SetIoError(internal::kDriveNotReady);  // as a failing device reports
  return true;
}

// A regular file that no one may write: the read-only attribute.
bool ReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0; }

constexpr int kCreateAttempts = 16;  // tests and creates of one name before a race counts as lost

// A pause before the next attempt at a name another process made meanwhile:
// longer with each attempt and different per process, so that runs that keep
// replacing each other's fresh files fall out of step.
void PauseBeforeAttempt(int attempt) {
  const long micros = attempt * (50 + static_cast<long>(getpid()) % 97);
  struct timespec pause = {0, micros * 1000};
  nanosleep(&pause, nullptr);
}

bool FullDisk(int err) { return err == ENOSPC || err == EFBIG || err == EDQUOT; }

void Forget(BlockFile& file) {
  file.fd = -1;
  file.isStandard = false;
  file.position = 0;
}

// The start that opening and creating share: closes what file held and binds
// it to name and recordSize. An empty name is the standard stream standardFd,
// which needs nothing more: true then, and false when the caller must still
// open the named file.
bool BeginBlockFile(BlockFile& file, std::string_view name, int32_t recordSize, int standardFd) {
  assert(recordSize > 0);
  CloseBlockFile(file);
  internal::IgnoreWriteSignals();
  file.name.assign(name);
  file.recordSize = recordSize;
  file.scratchToken = -1;  // a registration made by an earlier create stays
  file.device = 0;
  file.inode = 0;
  if (!name.empty()) return false;
  file.fd = standardFd;
  file.isStandard = true;
  return true;
}

}  // namespace

BlockFile::BlockFile()
    : fd(-1), isStandard(false), scratchToken(-1), recordSize(0), position(0), device(0), inode(0) {}

void OpenBlockFile(BlockFile& file, std::string_view name, int32_t recordSize) {
  ++traffic.opens;
  if (BeginBlockFile(file, name, recordSize, STDIN_FILENO)) return;
  int fd;
  do {
    fd = open(file.name.c_str(), O_RDWR | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetIoErrorFromErrno(errno, IoOp::kOpen, file.name.c_str());
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || ReadOnly(st)) {
    close(fd);  // also root, whom the system lets write it
    SetIoError(internal::kAccessDenied);
    return;
  }
  file.fd = fd;
}

void CreateBlockFile(BlockFile& file, std::string_view name, int32_t recordSize) {
  ++traffic.creates;
  if (BeginBlockFile(file, name, recordSize, STDOUT_FILENO)) return;
  const char* path = file.name.c_str();
  // Only a writable regular file under the name is replaced, and by unlinking
  // it: a link is not followed and a file that other names share is not cut.
  // A name that another process makes between the test and the exclusive
  // create is tested again by the same rules.
  int fd = -1;
  int token = -1;
  for (int attempt = 1;; ++attempt) {
    struct stat st;
    const bool taken = lstat(path, &st) == 0;
    if (!taken && errno != ENOENT) {
      SetIoErrorFromErrno(errno, IoOp::kOpen, path);
      return;
    }
    if (taken && (!S_ISREG(st.st_mode) || ReadOnly(st) ||
                  internal::IsOpenTextInput(static_cast<uint64_t>(st.st_dev),
                                            static_cast<uint64_t>(st.st_ino)))) {
      SetIoError(internal::kAccessDenied);
      return;
    }
    // Registered before it exists, so no end of the process can leave it
    // behind; only after the test, so no end removes a file it refused.
    token = internal::RegisterScratch(path);
    if (token < 0) {
      SetIoError(internal::kTooManyOpenFiles);
      return;
    }
    if (taken && unlink(path) != 0 && errno != ENOENT) {  // ENOENT: removed meanwhile, as good
      int err = errno;
      internal::UnregisterScratch(token);
      SetIoErrorFromErrno(err, IoOp::kOpen, path);
      return;
    }
    do {
      fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) break;
    int err = errno;
    internal::UnregisterScratch(token);  // the name is another's now
    if (err != EEXIST || attempt == kCreateAttempts) {
      SetIoErrorFromErrno(err, IoOp::kOpen, path);
      return;
    }
    PauseBeforeAttempt(attempt);
  }
  struct stat made;
  if (fstat(fd, &made) == 0) {
    file.device = static_cast<uint64_t>(made.st_dev);
    file.inode = static_cast<uint64_t>(made.st_ino);
    internal::SetScratchIdentity(token, file.device, file.inode);
  }
  file.fd = fd;
  file.scratchToken = token;
}

void SeekRecord(BlockFile& file, int32_t record) {
  assert(record >= 0);
  ++traffic.seeks;
  file.position = static_cast<int64_t>(record) * file.recordSize;
}

int32_t ReadRecords(BlockFile& file, void* buffer, int32_t count) {
  assert(count >= 0 && (count == 0 || buffer != nullptr));
  ++traffic.reads;
  if (InjectedFault(failReadIn, failReadWithError)) return 0;
  if (file.fd < 0) {
    SetIoError(internal::kFileNotOpen);
    return 0;
  }
  char* bytes = static_cast<char*>(buffer);
  const int64_t wanted = static_cast<int64_t>(count) * file.recordSize;
  int64_t done = 0;
  while (done < wanted) {
    size_t ask = static_cast<size_t>(wanted - done);
    ssize_t n = file.isStandard ? read(file.fd, bytes + done, ask)
                                : pread(file.fd, bytes + done, ask, file.position + done);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n == 0) break;  // the end of the file: a short count
    if (errno == EINTR) continue;
    SetIoErrorFromErrno(errno, IoOp::kRead, nullptr);
    return 0;
  }
  int32_t records = static_cast<int32_t>(done / file.recordSize);
  file.position += static_cast<int64_t>(records) * file.recordSize;
  return records;
}

int32_t WriteRecords(BlockFile& file, const void* buffer, int32_t count) {
  assert(count >= 0 && (count == 0 || buffer != nullptr));
  ++traffic.writes;
  if (InjectedFault(failWriteIn, failWriteWithError)) return 0;
  if (file.fd < 0) {
    SetIoError(internal::kFileNotOpen);
    return 0;
  }
  const char* bytes = static_cast<const char*>(buffer);
  const int64_t wanted = static_cast<int64_t>(count) * file.recordSize;
  int64_t done = 0;
  while (done < wanted) {
    size_t ask = static_cast<size_t>(wanted - done);
    ssize_t n = file.isStandard ? write(file.fd, bytes + done, ask)
                                : pwrite(file.fd, bytes + done, ask, file.position + done);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || FullDisk(errno)) break;  // the disk takes no more: a short count
    SetIoErrorFromErrno(errno, IoOp::kWrite, nullptr);
    return 0;
  }
  int32_t records = static_cast<int32_t>(done / file.recordSize);
  file.position += static_cast<int64_t>(records) * file.recordSize;
  return records;
}

void CloseBlockFile(BlockFile& file) {
  if (file.fd < 0) return;
  ++traffic.closes;
  if (!file.isStandard && close(file.fd) != 0 && errno != EINTR) {
    SetIoErrorFromErrno(errno, IoOp::kWrite, nullptr);
  }
  Forget(file);
}

void EraseFile(BlockFile& file) {
  ++traffic.erases;
  if (file.isStandard || file.name.empty()) return;
  if (file.inode != 0) {
    // Made here: removed only while the name denotes it still. Another run
    // may have put its own file under the name meanwhile; that one stays.
    struct stat st;
    if (lstat(file.name.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == file.device &&
        static_cast<uint64_t>(st.st_ino) == file.inode && unlink(file.name.c_str()) != 0 &&
        errno != ENOENT) {
      SetIoErrorFromErrno(errno, IoOp::kOpen, file.name.c_str());
      return;  // still there: the process end tries again
    }
    internal::UnregisterScratch(file.scratchToken);
    file.scratchToken = -1;
    return;
  }
  if (unlink(file.name.c_str()) != 0) {
    int err = errno;
    SetIoErrorFromErrno(err, IoOp::kOpen, file.name.c_str());
    if (err != ENOENT) return;  // still there: the process end tries again
  }
  internal::UnregisterScratch(file.scratchToken);
  file.scratchToken = -1;
}

namespace testing {

BlockTraffic BlockFileTraffic() { return traffic; }
void ClearBlockFileTraffic() { traffic = BlockTraffic{}; }

void FailBlockRead(int n, bool withError) {
  assert(n >= 0);
  failReadIn = n;
  failReadWithError = withError;
}

void FailBlockWrite(int n, bool withError) {
  assert(n >= 0);
  failWriteIn = n;
  failWriteWithError = withError;
}

}  // namespace testing

}  // namespace platform
