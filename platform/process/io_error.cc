// The pending I/O error of the process and the one mapping from errno to the
// codes the program reports.
#include <cassert>
#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "platform/process/io_error.h"
#include "platform/process/process.h"

namespace platform {

namespace {

int pendingIoError = 0;  // the pending code, 0 for none


// True when the directory part of path names no directory (so a missing file
// there is a missing path). A name without a directory part lies in the
// current directory, which exists.
bool DirectoryPartMissing(const char* path) {
  if (path == nullptr) return false;
  struct stat st;
  return stat(internal::DirectoryOf(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

}  // namespace

void SetIoError(int code) {
  assert(code != 0);
  pendingIoError = code;
}

int TakeIoError() {
  int code = pendingIoError;
  pendingIoError = 0;
  return code;
}

void CheckIo(std::source_location where) {
  if (pendingIoError == 0) return;
  RunTimeErrorStop(TakeIoError(), where);
}

namespace internal {

int IoCodeFromErrno(int err, IoOp op, const char* path) {
  assert(err != 0);
  switch (err) {
    case ENOENT:
      return DirectoryPartMissing(path) ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ELOOP:  // also a symbolic link refused by O_NOFOLLOW
    case EEXIST:
    case ETXTBSY:
      return kAccessDenied;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      // A name that cannot be made (a full directory) is refused access; data
      // the disk does not take is a write taken only in part.
      return op == IoOp::kOpen ? kAccessDenied : kPartialTextWrite;
    case EIO:
    case EPIPE:
      if (op == IoOp::kRead) return kReadFault;
      if (op == IoOp::kOpen) return kGeneralFailure;
      return kWriteFault;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDriveNotReady;
    case EMEDIUMTYPE:
      return kUnknownMedium;
    default:
      return kGeneralFailure;
  }
}

std::string DirectoryOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

int PendingIoError() { return pendingIoError; }

void SetIoErrorFromErrno(int err, IoOp op, const char* path) {
  SetIoError(IoCodeFromErrno(err, op, path));
}

}  // namespace internal

}  // namespace platform
