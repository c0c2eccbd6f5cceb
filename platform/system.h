// File, memory and process services: text files read and written line by line,
// block files of fixed-size records, the one pending I/O error of the process,
// the command line, memory blocks and the end of the process.
//
// Errors: a failing file operation records a DOS-style code (2 file not found,
// 3 path not found, 4 too many open files, 5 access denied, 101 a text write
// taken only in part, 103-105 a text file not open for the operation, 106 bad
// number, 150-162 device faults), overwriting any earlier one. errno becomes a
// code in exactly one place. Callers take the code (TakeIoError) or check it
// (CheckIo, which stops the run) right after each operation. Nothing in this
// module throws.
//
// The process ends only through EndProcess and the stops, without unwinding:
// open files are neither flushed nor closed; scratch files registered here are
// removed on every end, signals included.
#ifndef TAVIX_PLATFORM_SYSTEM_H_
#define TAVIX_PLATFORM_SYSTEM_H_

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace platform {

// ---- Pending I/O error ----------------------------------------------------

void SetIoError(int code);  // records code (non-zero), overwriting an earlier one
int TakeIoError();          // returns the pending code (0 for none) and clears it

// If a code is pending: the run-time error stop with it, reporting the caller's
// place. Every checked call site gets a stable place from its file and line.
void CheckIo(std::source_location where = std::source_location::current());

// ---- Text files ------------------------------------------------------------
// Only 13 ends a line; one 10 right after it belongs to the line end; the first
// 26 ends the text. An empty name means standard input (reading) or standard
// output (writing); such a file is never closed at the system level.

enum class TextState : uint8_t { kClosed, kReading, kWriting };

struct TextFile {
  TextFile();
  ~TextFile() = default;  // deliberately closes nothing: the process end does not unwind
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  int fd;                      // descriptor, -1 when closed
  TextState state;             // closed, reading or writing
  bool isStandard;             // the empty name: never closed at the system level
  bool replacing;              // writing a temporary that CloseText renames over `target`
  bool writeFailed;            // writing: a piece did not reach the file; no rename then
  bool atEof;                  // reading: the descriptor has no more bytes
  int32_t scratchToken;        // replacing: registry token of the temporary, -1 none
  std::string target;          // the name the file was opened or created by
  std::string tempPath;        // replacing only: the temporary being written
  uint32_t bufferStart;        // reading: next unread byte in buffer, 0..bufferEnd
  uint32_t bufferEnd;          // reading: bytes in buffer; writing: bytes pending, 0..kBufferBytes
  static constexpr uint32_t kBufferBytes = 1 << 16;
  // Part of the handle, so it is had once with it and never fails to be had;
  // its pages become resident only as the file moves through them.
  unsigned char buffer[kBufferBytes];  // the pieces read or written, kBufferBytes bytes
};

// Opening and creating close an open file first (so reading restarts at the
// beginning) and ignore a pending code; a failure records its code and leaves
// the file closed. Text operations on a file in the wrong state record 103
// (closed), 104 (not open for reading) or 105 (not open for writing).
void OpenTextRead(TextFile& file, std::string_view name);
void CreateText(TextFile& file, std::string_view name);  // creates or truncates, mode 0666 less umask
// For writing a file that is also the input. Creates a temporary beside
// `name` (a symbolic link is followed to the file it names), exclusively, with
// the permission bits of the existing file, written like CreateText. CloseText
// writes it out, flushes it to disk and renames it over `name`; a process end
// before that, or a failed write, removes the temporary and leaves `name`
// untouched. A `name` that is no regular file (a device, a pipe) is written in
// place as by CreateText.
void CreateTextReplacing(TextFile& file, std::string_view name);
// Next line into out (at most capacity characters, the rest of a longer line
// is skipped); moves past its line end. Returns the number of characters
// stored. While a code is pending: 0, nothing consumed.
// REQUIRES: capacity >= 0, out holds capacity bytes.
int ReadTextLine(TextFile& file, uint8_t* out, int capacity);
bool AtTextEnd(TextFile& file);  // next byte is 26 or none left; while a code is pending: false
// Appends text and 13, 10 / one character; the buffer goes out in 64 KiB
// pieces. A piece the disk takes only in part records 101. While a code is
// pending: nothing.
void WriteTextLine(TextFile& file, std::string_view text);
void WriteTextChar(TextFile& file, uint8_t c);
// Writes out the buffer and closes (a replacing file: see above); a closed
// file: nothing. A failure records its code.
void CloseText(TextFile& file);

// True when both names denote the same existing file (device and inode).
bool SameFile(std::string_view a, std::string_view b);

// ---- Block files -------------------------------------------------------------

struct BlockFile {
  BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  int fd;               // descriptor, -1 when closed
  bool isStandard;      // the empty name: standard input/output, never closed
  int32_t scratchToken; // created here: registry token of the file, -1 none
  std::string name;     // as opened or created
  int32_t recordSize;   // bytes per record, 128 for the work file
  int64_t position;     // byte offset of the next transfer, 0 and up
};

// Opens an existing file for reading and writing (an open file is closed
// first). A file with no write permission bits is refused with 5, also for
// root; a directory gives 5. A failure records its code, the file stays closed.
void OpenBlockFile(BlockFile& file, std::string_view name, int32_t recordSize);
// Creates the file, or replaces an existing writable regular file of that name
// by a new one (unlinked first, so another name of the old file keeps its
// data); owner read and write only. A symbolic link, a directory, anything
// else but a regular file, or a file with no write permission bits under that
// name is refused (5) and nothing is changed; a name made by someone else
// meanwhile gives 5. The file is registered as scratch: removed by every end
// of the process while it is there.
void CreateBlockFile(BlockFile& file, std::string_view name, int32_t recordSize);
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
// Deletes the file by its name (open or closed) and forgets its scratch
// registration. A failure records its code (2 when it is gone already).
void EraseFile(BlockFile& file);

// ---- Command line ------------------------------------------------------------

// Called once by the entry point. REQUIRES: argc >= 0, argv holds argc words.
void SetCommandLine(int argc, char** argv);
int ParameterCount();                         // words split at every character up to 32
std::string Parameter(int n);  // 1-based; 0: the program path; beyond the count: empty

// ---- Memory --------------------------------------------------------------------

// A block of size bytes; none to be had: the run-time error stop 203.
void* GetBlock(uint32_t size);
// Releases a block from GetBlock with its size; any other release: stop 204.
void FreeBlock(void* block, uint32_t size);
// Largest size GetBlock can satisfy now: the soft data-size limit less what is
// in use, or the machine's available memory, capped at 2^31 - 1.
int32_t LargestFreeBlock();

// ---- Process end -----------------------------------------------------------------

// The console's last flush (with its break check, which may make the code
// 255), the terminal restored, scratch files removed, then _exit with code:
// no unwinding, no destructors, no stdio flush; text still in a TextFile's
// buffer is lost. Does not return.
[[noreturn]] void EndProcess(int code);
// Writes "Runtime error NNN at SSSS:OOOO." and a line end on the console at
// the cursor, then ends as EndProcess(code). NNN: the code, three digits at
// least; SSSS: a 16-bit hash of the base name of the source file of `where`;
// OOOO: its line (low 16 bits); both in upper-case hexadecimal.
[[noreturn]] void RunTimeErrorStop(int code,
                                   std::source_location where = std::source_location::current());

// For the answers that need no screen (the usage, the version): writes text
// whole on standard output and ends the process with exit code 0, without
// the console, so neither the terminal nor standard input is touched. A write
// that fails (standard output closed, a full disk) ends with its code instead,
// its report "Runtime error NNN at SSSS:OOOO." and a line end going to
// standard error, where no screen is in the way. Scratch files are removed
// as by every end. Does not return.
// REQUIRES: the console has not been started.
[[noreturn]] void EndWithText(std::string_view text,
                              std::source_location where = std::source_location::current());

// Removes the registered scratch files (work file, replacing temporaries).
// Async-signal-safe: the console's signal handlers call it.
void RemoveScratchFiles();

}  // namespace platform

#endif  // TAVIX_PLATFORM_SYSTEM_H_
