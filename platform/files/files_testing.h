// Test seams of the file services, and the reset of every seam of the files
// and the process. Only tests include it.
#ifndef TAVIX_PLATFORM_FILES_FILES_TESTING_H_
#define TAVIX_PLATFORM_FILES_FILES_TESTING_H_

#include <cstdint>

namespace platform::testing {

// Block-file transfer counters and faults, for the engine's tests.
struct BlockTraffic {
  int64_t creates, opens, seeks, reads, writes, closes, erases;  // calls since the last clear
};
BlockTraffic BlockFileTraffic();
void ClearBlockFileTraffic();
// The n-th block read or write from now (1 = the next one) moves no record
// and, when withError, records pending code 152 as a device fault does.
// 0 clears the fault.
void FailBlockRead(int n, bool withError);
void FailBlockWrite(int n, bool withError);

// The text-file calls a fault can be injected into; both line reads count as
// kReadTextLine.
enum class TextCall : uint8_t {
  kOpenTextRead,
  kReadTextLine,
  kAtTextEnd,
  kReadPastTextEnd,
  kWriteTextLine,
  kWriteTextChar,
  kFlushText,
  kCloseText,
  kFinishText,
};
// The n-th call of that kind from now (1 = the next one) fails: it records
// pending code 152 as a device fault does, then goes on as it does with a code
// pending (the reads and writes do nothing; an open, a close and a finish do
// their work). Only the calls made from outside count, not those one text-file
// call makes of another. 0 clears the fault.
void FailTextCall(TextCall call, int n);

// The system calls of the file services that a fault can be injected into.
enum class FileCall : uint8_t {
  kRead,           // a read of a text file's bytes
  kWrite,          // a write of a text file's bytes
  kDataSync,       // a written file's data synced to disk
  kLink,           // a file with no name given a name
  kCloseInput,     // the close of a text file that was read
  kCloseOutput,    // the close of a text file that was written
  kCloseWorkFile,  // the close of a block file
  kRename,         // a temporary renamed over the file it replaces
  kReserve,        // a file's new length reserved before it is written back in place
  kWriteBack,      // a write of a file written back in place
};
// The n-th call of that kind from now (1 = the next one) is not made and
// fails with errno err; with err 0 a read or a write moves no byte instead (a
// read then meets the end of the file, a write took nothing). 0 clears the
// fault.
void FailFileCall(FileCall call, int n, int err);

// The descriptor of the file CreateBlockFile made last while it is open
// (the work file of a running sort), -1 when none is: the file has no name,
// so tests reach its size and pages through this.
int CreatedBlockFileDescriptor();
// While refused, files with no name cannot be made, as on a file system
// without them: the work file, replacing temporaries and new outputs take
// their fallback forms.
void RefuseUnnamedFiles(bool refuse);

// Every seam above in its neutral state, and no pending I/O code: the real
// memory figure, the random numbers from kTestRandomSeed, the memory record
// cleared (and started), the block-file
// counters at zero, no injected fault of a block file, a text file or a file call, and
// files with no name made again.
void ResetSystemHooks();

}  // namespace platform::testing

#endif  // TAVIX_PLATFORM_FILES_FILES_TESTING_H_
