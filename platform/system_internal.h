// Internals shared by the platform's services (io_error.cc, process.cc,
// text_file.cc, block_file.cc, memory.cc, the console); nothing outside
// platform/ and its tests includes this header.
//
// Owns the one errno-to-code mapping and the scratch-file registry: a fixed
// table of paths that every end of the process unlinks, signal handlers
// included, so it holds no allocated memory.
#ifndef TAVIX_PLATFORM_SYSTEM_INTERNAL_H_
#define TAVIX_PLATFORM_SYSTEM_INTERNAL_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/system_testing.h"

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

// The pending code (0 for none), left pending.
int PendingIoError();

// Records the code for errno (IoCodeFromErrno) as the pending I/O error.
void SetIoErrorFromErrno(int err, IoOp op, const char* path);

// The read-only attribute: a regular file with no write permission bit. The
// services refuse to write such a file (code 5), also for root, whom the
// system lets write it.
inline bool ReadOnly(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

// Scratch-file registry. RegisterScratch keeps the absolute form of path (the
// relative one when the current directory cannot be had) and returns a token
// for it, or -1 when every slot is taken or the path does not fit; a path that
// is registered already gives the token it has. UnregisterScratch forgets the
// path of a token (-1, or a token whose path was forgotten already: nothing).
// Neither allocates.
int RegisterScratch(const char* path);
void UnregisterScratch(int token);
// Removes the path of a token now, while it still denotes the file tied to it,
// and forgets it (-1, or a forgotten token: nothing).
void RemoveScratch(int token);
// Ties a token's path to the file made under it: from then on the path is
// removed only while it still denotes that device and inode. A token whose
// path was forgotten: nothing.
void SetScratchIdentity(int token, uint64_t device, uint64_t inode);

// Files with no name (scratch_file.cc). OpenUnnamed makes a file with no name
// in directory, open for reading and writing, mode less the umask: its
// descriptor, or -1 with errno set; lacking is set when the kernel or the
// file system cannot make such files (the caller's fallback then applies).
int OpenUnnamed(const char* directory, mode_t mode, bool& lacking);
// True when this process can give a file made by OpenUnnamed a name.
bool CanLinkUnnamed();
// Gives the unnamed file behind fd the name path: 0, or the errno of the
// failure (EEXIST: the name is taken, nothing changed).
int LinkUnnamed(int fd, const char* path);
// Creates prefix + six unforeseeable characters exclusively (never through a
// link), opened with access, mode less the umask, registered as scratch and
// tied to the file made: its descriptor, with path and the registry token
// set; or -1 with errno set and nothing registered.
int CreateUniqueFile(const std::string& prefix, int access, mode_t mode, std::string& path,
                     int& token);
// Links the unnamed file behind fd as prefix + six unforeseeable characters,
// registered as scratch and tied to that file: 0 with path and the registry
// token set; or the errno of the failure (EMFILE: the registry is full,
// EACCES: every name tried was taken) and nothing registered.
int LinkUniqueName(int fd, const std::string& prefix, std::string& path, int& token);

// The test seam of the file services' system calls (system_testing.h): -1
// when the call of that kind is to be made; otherwise it is the armed fault
// (counted down here), and the errno it fails with is returned (0: it moves
// no byte).
int InjectedFileFault(testing::FileCall call);

// Makes a write beyond the file-size limit fail with EFBIG and a write to a
// closed pipe fail with EPIPE instead of ending the process by a signal that
// no handler turns into an orderly end. Called before files are written.
void IgnoreWriteSignals();

}  // namespace platform::internal

#endif  // TAVIX_PLATFORM_SYSTEM_INTERNAL_H_
