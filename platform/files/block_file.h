// Block files of fixed-size records: the sort engine's work file, created
// with no name so that no end of the process leaves it behind, moved whole
// records at a time at a recorded place; closing it erases it.
// Errors are recorded as the pending I/O code (platform/process/io_error.h).
#ifndef TAVIX_PLATFORM_FILES_BLOCK_FILE_H_
#define TAVIX_PLATFORM_FILES_BLOCK_FILE_H_

#include <cstdint>

namespace platform {

// ---- Block files -------------------------------------------------------------

struct BlockFile {
  BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  int fd;               // descriptor, -1 when closed
  int32_t recordSize;   // bytes per record, 128 for the work file
  int64_t position;     // byte offset of the next transfer, 0 and up
};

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
// Closes the file, which erases it: nothing of it stays. A failing close
// records its code. Closed already: nothing.
void CloseBlockFile(BlockFile& file);

}  // namespace platform

#endif  // TAVIX_PLATFORM_FILES_BLOCK_FILE_H_
