// The byte source of the text files that are read: where a file's bytes come
// from and how a read waits. Only text_file.cc includes this header.
//
// Invariant: a read never holds up the keys. Before each read of a file, and
// while a read of a pipe or device waits (or an open that found no writer
// yet), a waiting key or the break key makes the read give way: the refill
// reports it, the file is not at its end, and the caller's key test finds the
// key. Standard input that gave the keys gives the text from just after the
// last key taken (terminal_link.h).
#ifndef TAVIX_PLATFORM_FILES_TEXT_INPUT_H_
#define TAVIX_PLATFORM_FILES_TEXT_INPUT_H_

#include <cstdint>
#include <string_view>

#include "platform/files/text_file.h"

namespace platform::internal {

// Where the bytes of a file open for reading come from (TextFile::inputKind).
enum class InputKind : uint8_t {
  kFile,         // a regular file: a read does not wait
  kStream,       // a pipe, a terminal or another device: a read may wait
  kKeyStream,    // standard input that gave the keys, not read yet: becomes kStream
  kKeyTerminal,  // standard input that is the key terminal, not read yet: becomes kTyped
  kTyped,        // the key terminal as a file: the lines typed there, echoed
};

// Opens name for reading without waiting for anything (a named pipe with no
// writer yet opens at once; the wait is the first read's, which gives way to
// the keys). Returns the descriptor, or -1 with errno set.
int OpenWithoutWaiting(const char* name);

// The kind of fd, just opened for reading (isStandard: the empty name;
// regular: fstat of fd found a regular file).
InputKind KindOfInput(int fd, bool isStandard, bool regular);

// True when a new OpenTextRead of name on file leaves it as it is: file is
// open for reading under that name and cannot start again from its beginning
// (a pipe, a device, standard input), so it reads on, losing nothing.
bool KeepsInputOnReopen(const TextFile& file, std::string_view name);

enum class InputRead : uint8_t {
  kBytes,    // count bytes are in the buffer
  kEnd,      // no more bytes will come
  kFailed,   // the read failed; its code is recorded
  kGaveWay,  // a key or the break key waits; nothing read, not the end
};

// One refill: reads up to capacity bytes of file into buffer.
// REQUIRES: file is open for reading, capacity >= kTypedTextCapacity.
InputRead ReadInput(TextFile& file, unsigned char* buffer, uint32_t capacity, uint32_t& count);

// The file stops being read (it is closed): the keys get back what the text
// had of them.
void EndInput(TextFile& file);

}  // namespace platform::internal

#endif  // TAVIX_PLATFORM_FILES_TEXT_INPUT_H_
