// The scratch-file registry: a fixed table of the paths of the few named
// scratch files (the fallbacks where files with no name cannot be made, a
// temporary between its link and its rename) that every end of the process
// unlinks, signal handlers included, so it holds no allocated memory once
// its storage is taken.
#ifndef TAVIX_PLATFORM_PROCESS_SCRATCH_REGISTRY_H_
#define TAVIX_PLATFORM_PROCESS_SCRATCH_REGISTRY_H_

#include <cstdint>

namespace platform {

// Takes the scratch registry's path storage from the heap now, if it has
// none yet (the first registration does otherwise). None to be had: the
// run-time error stop 203.
void HoldScratchRegistry();

// Removes the registered scratch files: named replacing temporaries and the
// work file's fallback name in the moment before its unlink.
// Async-signal-safe: the console's signal handlers call it.
void RemoveScratchFiles();

}  // namespace platform

namespace platform::internal {

// RegisterScratch keeps the absolute form of path (the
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

}  // namespace platform::internal

#endif  // TAVIX_PLATFORM_PROCESS_SCRATCH_REGISTRY_H_
