// Test seams of the file services: what the block files were asked to do,
// and the work file that has no name. The faults of the system calls are the
// faulting env's (tests/support/faulting_env.h). Only tests include it.
#ifndef TAVIX_PLATFORM_FILES_FILES_TESTING_H_
#define TAVIX_PLATFORM_FILES_FILES_TESTING_H_

#include <cstdint>

#include "platform/files/text_file.h"

namespace platform::testing {

// ReadTextLineUpperCased with the folded copy dropped: the read of a test
// that looks at the line only.
int ReadTextLine(TextFile& file, uint8_t* out, int capacity);

// Block-file calls, counted for the engine's tests.
struct BlockTraffic {
  int64_t creates, seeks, reads, writes, closes;  // calls since the last clear
};
BlockTraffic BlockFileTraffic();
void ClearBlockFileTraffic();
// The descriptor of the file CreateBlockFile made last while it is open
// (the work file of a running sort), -1 when none is: the file has no name,
// so tests reach its size and pages through this.
int CreatedBlockFileDescriptor();
}  // namespace platform::testing

#endif  // TAVIX_PLATFORM_FILES_FILES_TESTING_H_
