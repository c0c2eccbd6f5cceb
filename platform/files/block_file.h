// Block files of fixed-size records: the sort engine's work file, created
// with no name so that no end of the process leaves it behind, and files
// opened by name, moved whole records at a time at a recorded place.
// Errors are recorded as the pending I/O code (platform/process/io_error.h).
#ifndef TAVIX_PLATFORM_FILES_BLOCK_FILE_H_
#define TAVIX_PLATFORM_FILES_BLOCK_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// ---- Block files -------------------------------------------------------------

struct BlockFile {
  BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  int fd;               // descriptor, -1 when closed
  bool isStandard;      // the empty name: standard input/output, never closed
  std::string name;     // as opened; empty for standard input and for a created file
  int32_t recordSize;   // bytes per record, 128 for the work file
  int64_t position;     // byte offset of the next transfer, 0 and up
};

// Opens an existing file for reading and writing (an open file is closed
// first). A file with no write permission bits is refused with 5, also for
// root; a directory gives 5. A failure records its code, the file stays closed.
void OpenBlockFile(BlockFile& file, std::string_view name, int32_t recordSize);
// Creates the work file: a new, empty file with no name in the current
// directory (on its file system), owner read and write only, open for reading
// and writing (an open file is closed first). Where the file system cannot
// make a file with no name, one is made exclusively under a unique hidden
// name and unlinked at once, before any record is written. No file of the
// directory is touched, and the file ends with its descriptor: closing it
// erases it, and no end of the process leaves it behind. A directory the user
// may not write to, a missing one or a full one: its code, the file closed.
void CreateBlockFile(BlockFile& file, int32_t recordSize);
// Next transfer at byte record * recordSize (64-bit); records only the place.
// REQUIRES: record >= 0.
void SeekRecord(BlockFile& file, int32_t record);
// Whole records moved, one pread/pwrite at the recorded place (repeated only
// after an interruption or a partial transfer); the place moves past them. A
// short count (0 at the file's end, or a full disk / file-size limit) is no
// error; a failing call records its code and gives 0.
// REQUIRES: count >= 0.
int32_t ReadRecords(BlockFile& file, void* buffer, int32_t count);
int32_t WriteRecords(BlockFile& file, const void* buffer, int32_t count);
void CloseBlockFile(BlockFile& file);  // closed already: nothing
// Deletes an opened file by its name (open or closed); a failure records its
// code (2 when it is gone already). A created file has no name: it went with
// its close, and erasing it does nothing.
void EraseFile(BlockFile& file);

}  // namespace platform

#endif  // TAVIX_PLATFORM_FILES_BLOCK_FILE_H_
