// The pending I/O error of the process and the one mapping from errno to the
// program's I/O codes, shared by every platform library that does I/O.
//
// Errors: a failing file operation records one of the program's I/O codes (2 file not found,
// 3 path not found, 4 too many open files, 5 access denied, 101 a text write
// taken only in part, 103-105 a text file not open for the operation, 106 bad
// number, 150-162 device faults), overwriting any earlier one. errno becomes a
// code in exactly one place. Callers take the code (TakeIoError) or check it
// (CheckIo, which stops the run) right after each operation. Nothing here throws.
#ifndef TAVIX_PLATFORM_PROCESS_IO_ERROR_H_
#define TAVIX_PLATFORM_PROCESS_IO_ERROR_H_

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace platform {

// ---- Pending I/O error ----------------------------------------------------

void SetIoError(int code);  // records code (non-zero), overwriting an earlier one
int TakeIoError();          // returns the pending code (0 for none) and clears it

// If a code is pending: the run-time error stop with it, reporting the caller's
// place. Every checked call site gets a stable place from its file and line.
void CheckIo(std::source_location where = std::source_location::current());

}  // namespace platform

namespace platform::internal {

// The codes the services record or stop with.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kPartialTextWrite = 101;  // a text write the disk took only in part
constexpr int kFileNotOpen = 103;
constexpr int kNotOpenForInput = 104;
constexpr int kNotOpenForOutput = 105;
constexpr int kBadNumber = 106;         // a typed line with no valid number
constexpr int kDriveNotReady = 152;     // device faults: 150 + the device's error number
constexpr int kUnknownMedium = 157;
constexpr int kWriteFault = 160;
constexpr int kReadFault = 161;
constexpr int kGeneralFailure = 162;
constexpr int kHeapOverflow = 203;      // no block large enough
constexpr int kInvalidPointer = 204;    // a release of a block not held

// What the failing system call was doing; it decides the codes that depend on
// the direction (a full disk, a device fault).
enum class IoOp : uint8_t {
  kOpen,       // opening, creating, erasing, renaming a name
  kRead,       // reading data
  kWrite,      // writing block-file data
  kTextWrite,  // writing text out: the write, its flush to disk, the close
};

// The one place where errno becomes a code: 2 file not found (3 when a
// directory of `path` is missing; path may be null), 3 path not found, 4 too
// many open files, 5 access denied, 101 a text write taken only in part,
// 150-162 device faults (150 + the device error: 152 drive not ready, 157
// unknown medium, 160 write fault, 161 read fault, 162 anything else).
// REQUIRES: err != 0.
int IoCodeFromErrno(int err, IoOp op, const char* path);

// The directory part of path, as the code above and the file services read
// it: what comes before its last '/', "/" for a name in the root, "." for a
// name with no directory part.
std::string DirectoryOf(std::string_view path);

// The pending code (0 for none), left pending.
int PendingIoError();

// Records the code for errno (IoCodeFromErrno) as the pending I/O error.
void SetIoErrorFromErrno(int err, IoOp op, const char* path);

}  // namespace platform::internal

#endif  // TAVIX_PLATFORM_PROCESS_IO_ERROR_H_
