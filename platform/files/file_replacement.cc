// Replacing a file: its identity, its attributes given to the temporary, and
// the write-back into the file itself where they cannot be given.
#include "platform/files/file_replacement.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/files_internal.h"
#include "platform/process/env.h"
#include "platform/process/io_error.h"

namespace platform::internal {

namespace {

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The names of the extended attributes of the file on fd, each ended by a
// NUL, as flistxattr gives them; false when they cannot be listed. A file
// system without them lists none.
bool AttributeNames(int fd, std::vector<char>& names) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = CurrentEnv().flistxattr(fd, nullptr, 0);
    if (size < 0) {
      names.clear();
      return errno == ENOTSUP;
    }
    names.resize(static_cast<size_t>(size));
    const ssize_t got =
        size == 0 ? 0 : CurrentEnv().flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: the list grew meanwhile
  }
  return false;
}

// True when the NUL-ended list holds name.
bool Lists(const std::vector<char>& names, const char* name) {
  for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    if (std::strcmp(names.data() + at, name) == 0) return true;
  }
  return false;
}

// The value of the attribute name of the file on fd; false when it cannot be read.
bool AttributeValue(int fd, const char* name, std::vector<char>& value) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = CurrentEnv().fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    const ssize_t got =
        size == 0 ? 0 : CurrentEnv().fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

// The extended attributes of the file on fromFd given to the file on toFd,
// and those that only toFd has removed: true when both then have the same.
bool CopiedAttributes(int fromFd, int toFd) {
  std::vector<char> names, theirs, value;
  if (!AttributeNames(fromFd, names) || !AttributeNames(toFd, theirs)) return false;
  for (size_t at = 0; at < theirs.size(); at += std::strlen(theirs.data() + at) + 1) {
    const char* name = theirs.data() + at;
    if (!Lists(names, name) && CurrentEnv().fremovexattr(toFd, name) != 0) return false;
  }
  for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    if (!AttributeValue(fromFd, name, value)) return false;
    if (CurrentEnv().fsetxattr(toFd, name, value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}

// The signals held while a file is written back: every one that ends or
// stops the process but the faults of the program itself, which still end it.
sigset_t HeldSignals() {
  sigset_t held;
  sigfillset(&held);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    sigdelset(&held, fault);
  }
  return held;
}

// Copies the temporary over the file from its start, cuts the file to length
// and syncs it: true, or false with the code recorded.
bool CopiedBack(int originalFd, int tempFd, int64_t length, unsigned char* buffer,
                uint32_t bufferBytes) {
  for (int64_t at = 0; at < length;) {
    const size_t want = static_cast<size_t>(length - at < bufferBytes ? length - at : bufferBytes);
    const ssize_t got = CurrentEnv().pread(tempFd, buffer, want, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      SetIoErrorFromErrno(got == 0 ? EIO : errno, IoOp::kRead, nullptr);
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t n = CurrentEnv().pwrite(originalFd, buffer + done,
                                            static_cast<size_t>(got - done), at + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) SetIoError(kPartialTextWrite);
        if (n < 0) SetIoErrorFromErrno(errno, IoOp::kTextWrite, nullptr);
        return false;
      }
      done += n;
    }
    at += got;
  }
  if (ftruncate(originalFd, length) != 0) {
    SetIoErrorFromErrno(errno, IoOp::kTextWrite, nullptr);
    return false;
  }
  if (CurrentEnv().fsync(originalFd) != 0 && errno != EINVAL && errno != EROFS) {
    SetIoErrorFromErrno(errno, IoOp::kTextWrite, nullptr);
    return false;
  }
  return true;
}

}  // namespace

FileIdentity IdentityOf(const struct stat& st) {
  return {true,
          static_cast<uint64_t>(st.st_dev),
          static_cast<uint64_t>(st.st_ino),
          static_cast<int64_t>(st.st_size),
          Nanoseconds(st.st_mtim),
          Nanoseconds(st.st_ctim)};
}

bool SameIdentity(const FileIdentity& identity, const struct stat& st) {
  return identity.known && identity.device == static_cast<uint64_t>(st.st_dev) &&
         identity.inode == static_cast<uint64_t>(st.st_ino) &&
         identity.size == static_cast<int64_t>(st.st_size) &&
         identity.modifiedNs == Nanoseconds(st.st_mtim) &&
         identity.changedNs == Nanoseconds(st.st_ctim);
}

bool GaveAttributes(int originalFd, const struct stat& original, int tempFd) {
  if (original.st_nlink > 1) return false;  // a new file would take only one of its names
  struct stat made;
  if (fstat(tempFd, &made) != 0) return false;
  if ((made.st_uid != original.st_uid || made.st_gid != original.st_gid) &&
      fchown(tempFd, original.st_uid, original.st_gid) != 0) {
    return false;  // not ours to give away
  }
  if (!CopiedAttributes(originalFd, tempFd)) return false;
  const mode_t mode = original.st_mode & 07777;
  if (fchmod(tempFd, mode) != 0 || fstat(tempFd, &made) != 0) return false;
  // The system drops a special bit that the caller may not set (setgid for
  // a group it is not in) without an error: what the file has is compared.
  return made.st_uid == original.st_uid && made.st_gid == original.st_gid &&
         (made.st_mode & 07777) == mode;
}

WrittenBack WriteBack(int originalFd, int tempFd, int64_t length, unsigned char* buffer,
                      uint32_t bufferBytes) {
  assert(length >= 0 && bufferBytes > 0);
  if (length > 0) {
    int result;
    do {
      result = CurrentEnv().fallocate(originalFd, FALLOC_FL_KEEP_SIZE, 0, length);
    } while (result != 0 && errno == EINTR);
    // A file system that reserves nothing goes on: a full disk then stops the copy.
    if (result != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
      SetIoErrorFromErrno(errno, IoOp::kTextWrite, nullptr);
      return WrittenBack::kUntouched;
    }
  }
  const sigset_t held = HeldSignals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &held, &before);
  const bool done = CopiedBack(originalFd, tempFd, length, buffer, bufferBytes);
  sigprocmask(SIG_SETMASK, &before, nullptr);  // a signal held meanwhile acts now
  return done ? WrittenBack::kDone : WrittenBack::kDamaged;
}

}  // namespace platform::internal
