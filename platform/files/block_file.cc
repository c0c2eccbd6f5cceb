// Block files of fixed-size records on POSIX files: one pread or pwrite per
// transfer at the recorded byte offset, and the work file, made with no name
// in the current directory, so that nothing of it outlives its descriptor.
#include <cassert>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/files/block_file.h"
#include "platform/files/files_internal.h"
#include "platform/files/files_testing.h"
#include "platform/process/env.h"
#include "platform/process/io_error.h"
#include "platform/process/process.h"
#include "platform/process/scratch_registry.h"

namespace platform {

namespace {

using internal::IoOp;
using internal::SetIoErrorFromErrno;


testing::BlockTraffic traffic{};  // block-file calls since the last clear
int createdFd = -1;  // descriptor of the open file CreateBlockFile made last, -1 none

// The work file's fallback where files with no name cannot be made: a unique
// hidden name made exclusively and unlinked at once, before any record is
// written. A kill between the two calls may leave that name; nothing later.
int CreateAndUnlink() {
  std::string path;
  int token = -1;
  int fd = internal::CreateUniqueFile(".tavix-work-", O_RDWR, 0600, path, token);
  if (fd < 0) return -1;
  int err = CurrentEnv().unlink(path.c_str()) == 0 ? 0 : errno;
  internal::UnregisterScratch(token);
  if (err != 0) {
    CurrentEnv().close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool FullDisk(int err) { return err == ENOSPC || err == EFBIG || err == EDQUOT; }

// The loop that reads and writes share: count records moved at the file's
// position by as many calls of move(done, ask) as it takes (one read or write
// of ask bytes after the done bytes already moved; again after EINTR). It
// stops short where a call moves nothing (the end of the file, a disk that
// takes no more) and where a write fails because the disk is full. Returns the
// whole records moved, the position advanced past them; 0 on any other
// failure, its code recorded for op.
template <typename Move>
int32_t TransferRecords(BlockFile& file, int32_t count, IoOp op, Move move) {
  if (file.fd < 0) {
    SetIoError(internal::kFileNotOpen);
    return 0;
  }
  const int64_t wanted = static_cast<int64_t>(count) * file.recordSize;
  int64_t done = 0;
  while (done < wanted) {
    ssize_t n = move(done, static_cast<size_t>(wanted - done));
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (op == IoOp::kWrite && FullDisk(errno))) break;  // a short count
    SetIoErrorFromErrno(errno, op, nullptr);
    return 0;
  }
  int32_t records = static_cast<int32_t>(done / file.recordSize);
  file.position += static_cast<int64_t>(records) * file.recordSize;
  return records;
}

}  // namespace

BlockFile::BlockFile() : fd(-1), recordSize(0), position(0) {}

void CreateBlockFile(BlockFile& file, int32_t recordSize) {
  assert(recordSize > 0);
  ++traffic.creates;
  CloseBlockFile(file);
  internal::IgnoreWriteSignals();
  file.recordSize = recordSize;
  bool lacking = false;
  int fd = internal::OpenUnnamed(".", 0600, lacking);
  if (fd < 0 && lacking) fd = CreateAndUnlink();
  if (fd < 0) {
    SetIoErrorFromErrno(errno, IoOp::kOpen, nullptr);
    return;
  }
  file.fd = fd;
  createdFd = fd;
}

void SeekRecord(BlockFile& file, int32_t record) {
  assert(record >= 0);
  ++traffic.seeks;
  file.position = static_cast<int64_t>(record) * file.recordSize;
}

int32_t ReadRecords(BlockFile& file, void* buffer, int32_t count) {
  assert(count >= 0 && (count == 0 || buffer != nullptr));
  ++traffic.reads;
  char* bytes = static_cast<char*>(buffer);
  return TransferRecords(file, count, IoOp::kRead, [&](int64_t done, size_t ask) {
    return CurrentEnv().pread(file.fd, bytes + done, ask, file.position + done);
  });
}

int32_t WriteRecords(BlockFile& file, const void* buffer, int32_t count) {
  assert(count >= 0 && (count == 0 || buffer != nullptr));
  ++traffic.writes;
  const char* bytes = static_cast<const char*>(buffer);
  return TransferRecords(file, count, IoOp::kWrite, [&](int64_t done, size_t ask) {
    return CurrentEnv().pwrite(file.fd, bytes + done, ask, file.position + done);
  });
}

void CloseBlockFile(BlockFile& file) {
  if (file.fd < 0) return;
  ++traffic.closes;
  if (file.fd == createdFd) createdFd = -1;
  // The file has no name: closing it erases it.
  if (CurrentEnv().close(file.fd) != 0 && errno != EINTR) {
    SetIoErrorFromErrno(errno, IoOp::kWrite, nullptr);
  }
  file.fd = -1;
  file.position = 0;
}

namespace testing {

BlockTraffic BlockFileTraffic() { return traffic; }
void ClearBlockFileTraffic() { traffic = BlockTraffic{}; }
int CreatedBlockFileDescriptor() { return createdFd; }

}  // namespace testing

}  // namespace platform
