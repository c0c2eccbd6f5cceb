// Memory blocks by byte size, each release checked against what was handed
// out, and the size of the largest block the process may still take.
#ifndef TAVIX_PLATFORM_PROCESS_MEMORY_H_
#define TAVIX_PLATFORM_PROCESS_MEMORY_H_

#include <cstdint>

namespace platform {

// ---- Memory --------------------------------------------------------------------

// A block of size bytes, all of them zero; none to be had: the run-time error
// stop 203.
void* GetBlock(uint32_t size);
// Releases a block from GetBlock with its size; any other release: stop 204.
void FreeBlock(void* block, uint32_t size);
// Largest size GetBlock can satisfy now: the least of the soft data-size
// limit less the data in use and the soft address-space limit less all that
// is mapped and the heap's growth pad (each where a limit is set), or the
// machine's available memory when neither is; capped at 2^31 - 1.
int32_t LargestFreeBlock();

// From the call on, an allocation of the program's own that cannot be had
// (a string, the console's frame buffer) ends with the run-time error stop
// 203, as a block from GetBlock does, instead of an exception that nothing
// catches. Called once, at the start of the run.
void StopWhenMemoryRunsOut();

}  // namespace platform

#endif  // TAVIX_PLATFORM_PROCESS_MEMORY_H_
