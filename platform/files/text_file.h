// Text files read and written line by line: opened for reading or created for
// writing by name, the standard streams for the empty name, new outputs and
// replacing temporaries made with no name and named only once complete.
//
// Errors are recorded as the pending I/O code (platform/process/io_error.h),
// mapped from errno in one place; callers take or check it right after each
// operation. Reading and writing give way to a waiting key through the
// terminal's hooks (terminal_link.h); this library draws nothing itself.
#ifndef TAVIX_PLATFORM_FILES_TEXT_FILE_H_
#define TAVIX_PLATFORM_FILES_TEXT_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// ---- Text files ------------------------------------------------------------
// A line ends at 13 (one 10 right after it belongs to the line end) or at a 10
// that no 13 precedes; the first 26 ends the text. An empty name means
// standard input (reading) or standard output (writing); such a file is never
// closed at the system level.

enum class TextState : uint8_t { kClosed, kReading, kWriting };

// The kind of a line end: read, the first one a file holds; written, the one
// after every line.
enum class LineEnd : uint8_t {
  kNone,            // reading: no line end met yet
  kCarriageReturn,  // 13, with or without a 10 after it; written as 13 10
  kLineFeed,        // a 10 that no 13 precedes; written as 10
};

// What a file is, as far as its replacement must know: a file whose identity
// differs has been changed, or replaced, by another since it was taken.
struct FileIdentity {
  bool known = false;      // taken of a regular file; false: none
  uint64_t device = 0;     // st_dev
  uint64_t inode = 0;      // st_ino
  int64_t size = 0;        // bytes
  int64_t modifiedNs = 0;  // modification time, ns since the epoch
  int64_t changedNs = 0;   // change time, ns since the epoch
};

struct TextFile {
  TextFile();
  ~TextFile();  // releases the buffer; deliberately closes nothing: the process end does not unwind
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  int fd;                      // descriptor, -1 when closed
  TextState state;             // closed, reading or writing
  bool isStandard;             // the empty name: never closed at the system level
  bool replacing;              // writing a temporary that CloseText renames over `target`
  bool unnamed;                // writing a file with no name: CloseText links it (see below)
  bool madeNamed;              // writing a new file made under its name: removed unless kept
  bool nameTaken;              // the last CloseText found the new file's name taken: dropped
  bool targetChanged;          // the last CloseText found the replaced file changed: not replaced
  bool writesBack;             // replacing: the text is written back into the file itself
  int originalFd;              // replacing: the file to be replaced, open for writing, -1 none
  FileIdentity opened;         // reading: the regular file as its open found it; replacing:
                               // the file as it must still be when it is replaced
  bool writeFailed;            // writing: a piece did not reach the file; no rename then
  bool atEof;                  // reading: the descriptor has no more bytes
  bool lineCut;                // reading: the last line read lost characters to the capacity
  bool pastTextEnd;            // reading: ReadPastTextEnd has read beyond the first 26
  LineEnd firstLineEnd;        // reading: the kind of the first line end read, kNone before it
  LineEnd lineEnd;             // writing: what WriteTextLine puts after a line
  int32_t scratchToken;        // registry token of the named temporary or of the new file
                               // made under its name, -1 none
  std::string target;          // the name the file was opened or created by
  std::string tempPath;        // replacing only: the named temporary, empty while it has none
  // Reading: the byte source (text_input.h); writing: the byte sink (text_output.h).
  uint8_t inputKind;           // where the bytes come from: an internal::InputKind
  uint8_t outputKind;          // where the bytes go: an internal::OutputKind
  bool gaveWay;                // the last refill, create, write or close gave way to a
                               // waiting key: not the end, not done
  bool lineFeedOwed;           // a line feed first in the text belongs to the last key's Enter
  int64_t transferred;         // bytes read from or written to the descriptor since the
                               // open, 0 and up
  bool endsAtTextEnd;          // writing: the last byte handed to the file is a 26
  uint32_t bufferStart;        // reading: next unread byte in buffer, 0..bufferEnd
  uint32_t bufferEnd;          // reading: bytes in buffer; writing: bytes pending, 0..kBufferBytes
  static constexpr uint32_t kBufferBytes = 1 << 16;
  // Taken from the heap by the first open (or HoldTextBuffer) and kept with
  // the handle, so the program's image carries none of it.
  unsigned char* buffer;       // the pieces read or written, kBufferBytes bytes; nullptr before
};

// Opening and creating close an open file first (so reading restarts at the
// beginning) and ignore a pending code; a failure records its code and leaves
// the file closed. Opening for reading never waits (a named pipe without a
// writer opens at once), and opening again a file that cannot start again (a
// pipe, a device, standard input) under the same name keeps it as it is, so
// nothing it holds is lost. The empty name is standard input: when the keys
// came from it, the text starts just after the last key taken, and when it is
// the key terminal, the text is the lines typed there (echoed; Enter ends a
// line, Ctrl-Z or Ctrl-D at the start of a line ends the text). Text operations on a file in the wrong state record 103
// (closed), 104 (not open for reading) or 105 (not open for writing).
void OpenTextRead(TextFile& file, std::string_view name);
// True when file, open for reading, is a regular file whose every byte has
// been read and that is, by fstat of its descriptor and stat of its name,
// unchanged since it was opened (opened: device, inode, size, modification and
// change time). Records no code.
bool ReadWholeAndUnchanged(const TextFile& file);
// Takes the file's buffer from the heap now, if it has none yet, so a plan
// of the memory left afterwards counts it; every open does it otherwise.
// None to be had: the run-time error stop 203.
void HoldTextBuffer(TextFile& file);
// Creates or truncates, mode 0666 less umask. A name that nothing has yet
// gets a file with no name in its directory, linked under the name by
// CloseText once its data is synced to disk (a close that fails after the
// link takes the name away again); a name that appeared meanwhile is left as
// it is, the new file is dropped and nameTaken is set (no code recorded).
// Abandoned (FinishText) or ended by the process before that, the new file
// leaves nothing. Where the file system or the process cannot make and link a
// file with no name, the file is created under its name at once, registered
// as scratch: it is kept by CloseText once synced and closed, and removed by
// FinishText abandoning it, a failed close and every end of the process short
// of a kill. An existing file is written in place. A named pipe is written in place once someone reads
// it: the open never blocks, and while no one reads the pipe it gives way to
// a waiting key or the break key (KeyWaiting true): gaveWay set, the file left
// closed, no code recorded, so the caller's key test finds the key.
//
// Where the text goes, by what the file is: a regular file takes every write
// at once. An output that may keep a write waiting (a pipe, a named pipe, a
// device, standard output that is one of them) is written whenever it takes
// bytes; while it takes none, a write or a close gives way to a waiting key
// or the break key as the open does (gaveWay set). An output that is the
// terminal the screen is drawn on (standard output, or a name such as
// /dev/tty for the same device) is drawn as the screen's own text, through
// the console, so the screen model stays the truth: each line end goes to
// column 1 of the next row, the whole screen scrolling below its last row,
// and every other byte is drawn as its glyph. No terminal is sent a 26.
void CreateText(TextFile& file, std::string_view name);
// For writing a file that is also the input. Creates a temporary in the
// directory of `name` (a symbolic link is followed to the file it names),
// written like CreateText, and holds the existing file open. The temporary
// has no name: CloseText (or FinishText keeping it) syncs it to disk and
// links it under a unique hidden name ".<base>.tavix-XXXXXX" beside `name`;
// then, only while the file is still `original` (by its descriptor and its
// name; null: as the create found it), the temporary is renamed over it and
// the directory synced. The temporary takes the file's owner and group, its
// extended attributes (ACLs and security labels among them) and then its mode
// with the special bits; a file with more than one name, or one whose owner,
// group, special bits or attributes cannot be given to a new file, is instead
// written back in place from the complete, synced temporary (writesBack set):
// its new length reserved first, the text copied over it and synced while the
// signals that end or stop the process wait, and the temporary, named until
// then, removed once that is done. A file found changed sets targetChanged
// (no code recorded) and is left as it is. FinishText abandoning it, a
// process end before that (a kill included), or any failed step leaves `name`
// untouched and nothing else; only a failure while the file is written back
// leaves it in part, with the whole text in the temporary beside it. Where the
// file system or the process cannot make and link a file with no name, the
// temporary is made under such a hidden name at once, removed by every end of
// the process short of a kill. A `name` that is no regular file (a device, a
// pipe) is written in place as by CreateText.
void CreateTextReplacing(TextFile& file, std::string_view name,
                         const FileIdentity* original = nullptr);
// Next line into out (at most capacity characters, the rest of a longer line
// is skipped), and into upperCased the same characters folded by
// UpperCasedCode (a..z upper-cased, every other code, 128 up included, as it
// is), in the one read of the line; moves past its line end. Returns the
// number of characters stored. A longer line sets lineCut; it is cut at capacity, or before a valid
// UTF-8 character that the cut would split (bytes that are no valid UTF-8 are
// cut at capacity). The first line end read sets firstLineEnd. While a code is
// pending: 0, nothing consumed. Reading gives way to a waiting key or the
// break key (KeyWaiting true), also inside a line and while a pipe or device
// keeps a read waiting: the line read so far is returned and AtTextEnd is
// false, so the caller's key test finds the key.
// The bytes of both past the count returned are unspecified.
// REQUIRES: capacity >= 0, out and upperCased hold capacity bytes each and do
// not overlap.
int ReadTextLineUpperCased(TextFile& file, uint8_t* out, uint8_t* upperCased, int capacity);
bool AtTextEnd(TextFile& file);  // next byte is 26 or none left; while a code is pending: false

// What follows the end of a text that ended at a 26 (ReadPastTextEnd).
enum class AfterTextEnd : uint8_t {
  kNothing,  // the file's end, or only 26s and line ends (13, 10) after the first 26
  kText,     // some other byte follows the first 26: text that was not read as lines
  kGaveWay,  // a waiting key or the break key stopped the reading: call again after the key test
};
// Once AtTextEnd is true: learns whether anything but 26s and line ends
// follows the first 26. A regular file is read on from there to its end (or
// to the first such byte); a pipe, a device, the terminal and standard input
// that gave the keys are not read on (kNothing), nor is a file at its end.
// Reading on gives way to a waiting key as ReadTextLineUpperCased does; after kGaveWay
// a further call goes on where this one stopped. Afterwards (but for kGaveWay)
// the file is at its end: AtTextEnd stays true and nothing more is read.
// While a code is pending, and when a read fails (its code recorded): kNothing.
// REQUIRES: file is open for reading and AtTextEnd(file) was true.
AfterTextEnd ReadPastTextEnd(TextFile& file);
// Appends text and the line end (13, 10 unless SetTextLineEnd chose 10) / one
// character (a 26 to a terminal: nothing); the buffer goes out in 64 KiB
// pieces. A piece the disk takes only in part records 101. A piece that gave
// way to a key (see CreateText) keeps what did not go out, and what then did
// not fit the buffer is dropped: the caller's key test ends the run. While a
// code is pending: nothing.
void WriteTextLine(TextFile& file, std::string_view text);
void WriteTextChar(TextFile& file, uint8_t c);
// Writes out what the buffer holds, as a full buffer goes out (a piece that
// gives way to a key: gaveWay set, the rest pending); the file stays open.
// While a code is pending: nothing. REQUIRES: file is open for writing.
void FlushText(TextFile& file);
// The line end WriteTextLine writes from now on: kLineFeed gives 10, anything
// else 13, 10. REQUIRES: file is open for writing.
void SetTextLineEnd(TextFile& file, LineEnd kind);
// Writes out the buffer and closes (a replacing file: see above); a closed
// file: nothing. A failure records its code; an existing file written in place
// whose close fails loses a 26 written last, so that it never reads as a
// complete text. A close whose last piece gave
// way to a key (see CreateText) leaves the file open, that piece pending,
// with gaveWay set.
void CloseText(TextFile& file);
// Ends a file being written: keep, as CloseText. Otherwise the file is
// abandoned: what its buffer still holds is dropped, a replacing file's
// temporary is removed (its target left as it was) and the file is closed,
// recording no code. A closed file: nothing.
// REQUIRES: file is closed or open for writing.
void FinishText(TextFile& file, bool keep);

// True when both names denote the same existing file (device and inode).
bool SameFile(std::string_view a, std::string_view b);

// True when name denotes something other than a directory that the user may
// read, by its metadata and read permission only: nothing is opened, so a
// named pipe keeps its data and its writer waiting. The empty name (standard
// input) is true. Records no code.
bool ReadableFile(std::string_view name);

}  // namespace platform

#endif  // TAVIX_PLATFORM_FILES_TEXT_FILE_H_
