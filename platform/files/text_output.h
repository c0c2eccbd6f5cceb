// The byte sink of the text files that are written: where a file's bytes go
// and how a write waits. Only text_file.cc includes this header.
//
// Invariant: a write never holds up the keys. An output that may keep a write
// waiting (a pipe, a named pipe, a device) is written only when it takes
// bytes, and a named pipe is opened without waiting for its reader; while
// either waits, a waiting key or the break key makes it give way: nothing
// more goes out, and the caller's key test finds the key. An output that is
// the screen's own terminal goes through the console as the screen's text
// (terminal_link.h), never to the terminal raw.
#ifndef TAVIX_PLATFORM_FILES_TEXT_OUTPUT_H_
#define TAVIX_PLATFORM_FILES_TEXT_OUTPUT_H_

#include <cstddef>
#include <cstdint>

#include "platform/files/text_file.h"
#include "platform/process/write_whole.h"

namespace platform::internal {

// Where the bytes of a file open for writing go (TextFile::outputKind).
enum class OutputKind : uint8_t {
  kFile,      // a regular file: a write does not wait
  kStream,    // a pipe, a socket or a device: a write may wait for room
  kTerminal,  // a terminal the screen is not drawn on: a stream that shows text
  kScreen,    // the terminal the screen is drawn on: the screen's own text
};

// True when name denotes a named pipe (by its metadata; nothing is opened).
bool IsNamedPipe(const char* name);

enum class Opened : uint8_t {
  kOpen,     // fd is open for writing
  kFailed,   // errno tells why
  kGaveWay,  // a key or the break key waits; nothing opened
};

// Opens the named pipe for writing without ever blocking: while no one reads
// it, the open is tried again every few milliseconds, watching the keys
// between the tries. A pipe cannot be watched for a reader without opening it
// for reading as well, which would let the text go into a pipe that no one
// reads: so it is never opened so. The descriptor is non-blocking.
Opened OpenNamedPipeForWriting(const char* name, int& fd);

// Takes the exclusive lock (flock) of the regular file open on fd, so that
// two runs writing one file never mix their texts: while another holds it,
// tried again every few milliseconds, watching the keys between the tries.
// True once it is held (or where the file system has no such locks); false
// when the wait gave way to a key or the break key. The lock goes with the
// descriptor's close. It keeps out other runs of this program, not programs
// that take no such lock.
bool LockedForWriting(int fd);

// The kind of fd, just opened or created for writing; for the screen's own
// terminal a new screen text begins (at the cursor). REQUIRES: fd >= 0.
OutputKind BeginOutput(int fd);

// Writes bytes[0..count) of file, by its kind: to a file at once; to a
// stream whenever it takes bytes, giving way to the keys while it takes none;
// to the screen as its own text. done counts the bytes that went out.
// Written::kFailed: its code is recorded (101: the file took no byte; never
// Written::kTookNothing);
// Written::kGaveWay: a key or the break key waits.
// REQUIRES: file is open for writing.
Written WriteOutput(TextFile& file, const unsigned char* bytes, size_t count, size_t& done);

}  // namespace platform::internal

#endif  // TAVIX_PLATFORM_FILES_TEXT_OUTPUT_H_
