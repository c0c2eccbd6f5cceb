// Replacing a file with a new text and keeping what the file is: its identity
// checked until the moment it is replaced, and its owner, group, mode (the
// special bits included) and extended attributes given to the temporary that
// takes its place. Where they cannot all be given, or the file has more than
// one name, the temporary's complete text is written back into the file
// itself. Only text_file.cc includes this header.
//
// Invariant: the file is touched only once its new text is complete and synced
// in the temporary, and only while it is still the file that was read.
#ifndef TAVIX_PLATFORM_FILES_FILE_REPLACEMENT_H_
#define TAVIX_PLATFORM_FILES_FILE_REPLACEMENT_H_

#include <sys/stat.h>

#include <cstdint>

#include "platform/files/text_file.h"

namespace platform::internal {

// The identity that st describes.
FileIdentity IdentityOf(const struct stat& st);
// True when st describes the file that identity was taken of, unchanged:
// device, inode, size, modification and change time.
bool SameIdentity(const FileIdentity& identity, const struct stat& st);

// Gives the temporary on tempFd what the file on originalFd is (original:
// its metadata): the owner and group, then the extended attributes (those the
// temporary has and the file lacks, as a directory's default ACL gives it,
// removed), then the mode with its special bits, set last since a change of
// owner clears them. True when the temporary now has all of them; false when
// any could not be given or the file has more than one name: the text is then
// to be written back into the file itself.
bool GaveAttributes(int originalFd, const struct stat& original, int tempFd);

enum class WrittenBack : uint8_t {
  kDone,       // the file holds the new text, synced
  kUntouched,  // failed before the file was touched (its code recorded): the file as it was
  kDamaged,    // failed while the file was written (its code recorded): only the
               // temporary holds the whole text
};

// Writes the complete, synced temporary on tempFd (length bytes) back into
// the file on originalFd, through buffer (bufferBytes): the file's new length
// reserved first, so that a full disk stops before the file is touched (a
// file system that reserves nothing goes on), then, with every signal that
// ends or stops the process held until it is done, the text copied over the
// file from its start, the file cut to length and synced.
// REQUIRES: length >= 0, bufferBytes > 0.
WrittenBack WriteBack(int originalFd, int tempFd, int64_t length, unsigned char* buffer,
                      uint32_t bufferBytes);

}  // namespace platform::internal

#endif  // TAVIX_PLATFORM_FILES_FILE_REPLACEMENT_H_
