// Internals shared by the file services (text_file.cc, block_file.cc,
// scratch_file.cc): the read-only rule and the files with no name, and the
// unique names made or linked beside a file. Nothing outside platform/files
// includes this header.
#ifndef TAVIX_PLATFORM_FILES_FILES_INTERNAL_H_
#define TAVIX_PLATFORM_FILES_FILES_INTERNAL_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <string>

#include "platform/process/env.h"

namespace platform::internal {

// Opens path through the env, again each time an interruption stops the
// open: the descriptor, or -1 with errno set.
inline int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = CurrentEnv().open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The read-only attribute: a regular file with no write permission bit. The
// services refuse to write such a file (code 5), also for root, whom the
// system lets write it.
inline bool ReadOnly(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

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

}  // namespace platform::internal

#endif  // TAVIX_PLATFORM_FILES_FILES_INTERNAL_H_
