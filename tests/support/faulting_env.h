// The faulting env of the test builds: the system's own calls (PosixEnv), of
// which any one armed here fails instead, as the system may fail it, or ends
// the process by a signal where it comes; it also stands in for the memory
// figure, records the blocks taken and released, and can make randomness
// give one value, so that unique names collide. The unit tests use it in every test
// program (the test base makes it the env in use); the program built for the
// end-to-end tests, tavix_faulting, reads its faults from TAVIX_FAULTS.
//
// A call's kind is told by what the file it works on is to the program, read
// from how the env opened it: a file opened for reading is an input, one that
// is written with write an output, one moved with pread or pwrite the work
// file. Descriptors the env did not open (the terminal, the standard streams)
// are never faulted. Every member that the signal handlers call stays
// async-signal-safe: counters only.
#ifndef TAVIX_TESTS_SUPPORT_FAULTING_ENV_H_
#define TAVIX_TESTS_SUPPORT_FAULTING_ENV_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace support {

enum class EnvCall : uint8_t {
  kOpen,           // an open of a name for reading, writing or both (no directory)
  kOpenUnnamed,    // an open that makes a file with no name (O_TMPFILE)
  kRead,           // a read of an input's bytes
  kWrite,          // a write of an output's bytes
  kBlockRead,      // a pread: records read from the work file
  kBlockWrite,     // a pwrite: records written to the work file
  kWriteBack,      // a pwrite to an output: a file's new text written back into it
  kReserve,        // a file's new length reserved (fallocate)
  kLock,           // an output's lock taken (flock)
  kDataSync,       // a written file's data synced to disk (fdatasync, or fsync of a file)
  kLink,           // a name given to a file (linkat), a file with no name's or another's
  kRename,         // a file renamed over another
  kUnlink,         // a name removed
  kCloseInput,     // the close of an input
  kCloseOutput,    // the close of an output
  kCloseWorkFile,  // the close of a file opened for reading and writing and not written as an output
  kCalls,          // the number of kinds
};

constexpr int kEveryCall = -1;  // times: every call of the kind from the n-th on

// From the n-th call of that kind from now on (1 = the next one), `times`
// calls are not made and fail with errno err. err 0: a read or a write moves
// no byte instead (returns 0: a read meets the end, a write takes nothing);
// any other call given 0 fails with EIO. One fault per kind; arming a kind
// again replaces its fault, and n 0 clears it. REQUIRES: n >= 0, times >= 1
// or kEveryCall.
void FailCall(EnvCall call, int n, int err, int times = 1);
// The n-th call of that kind from now raises signal in place of the call, as
// a kill that comes at that moment would.
void SignalAtCall(EnvCall call, int n, int signal);
// While refused, files with no name cannot be made anywhere, as on a file
// system or kernel without them (EOPNOTSUPP): the work file, temporaries and
// new outputs take their fallback forms.
void RefuseUnnamedFiles(bool refuse = true);
// The next count draws of randomness (kEveryCall: all) give zero bytes, so
// the unique names made from them are all the one name of suffix "aaaaaa".
void RepeatRandomness(int count);

// From now on fd, a descriptor the env did not open (standard output, say),
// counts as an output: its writes and its close can be faulted.
void TakeAsOutput(int fd);

// The memory the process may still take, as LargestFreeBlock reports it
// (negative: the system's figure again); while set, a block above it cannot
// be had (GetBlock stops with 203).
void SetLargestFreeBlock(int32_t bytes);
// One block taken or released through the env (GetBlock, FreeBlock), in order.
struct MemoryEvent {
  bool get;       // true for a block taken, false for one released
  void* block;    // the block
  uint32_t size;  // its size in bytes
};
std::vector<MemoryEvent> MemoryEvents();  // since the last clear
void ClearMemoryEvents();                 // also starts the record: none before the first
int OutstandingBlocks();                  // blocks taken and not yet released

// Every fault disarmed, the system's memory figure, the memory record cleared.
void ResetFaults();

// Makes the faulting env the one in use; once in a process, later calls do
// nothing. REQUIRES: the console has not been started in this process.
void UseFaultingEnv();

// Arms the faults that list names, items separated by commas:
//   unnamed                   RefuseUnnamedFiles()
//   random=COUNT              RepeatRandomness(COUNT; "every" for kEveryCall)
//   CALL=N:ERR[:TIMES]        FailCall (TIMES "every" for kEveryCall)
//   signal:CALL=N:SIGNAL      SignalAtCall
// CALL is open, open-unnamed, read, write, block-read, block-write, write-back,
// reserve, lock, sync, link, rename, unlink, close-input, close-output or close-work; ERR and SIGNAL are
// numbers or names (EIO, ENOSPC, EEXIST, EACCES, ENXIO, EOPNOTSUPP; TERM, KILL).
// False, arming nothing more, at the first item it cannot read.
bool ArmFaults(std::string_view list);

}  // namespace support

#endif  // TAVIX_TESTS_SUPPORT_FAULTING_ENV_H_
