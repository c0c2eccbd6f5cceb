// Text files: lines read from and written to POSIX files through the handle's
// 64 KiB buffer, so a file moves in 64 KiB pieces; new files and the replacing
// form's temporary written with no name and named only when complete.
#include <bit>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/files/files_internal.h"
#include "platform/files/file_replacement.h"
#include "platform/files/files_testing.h"
#include "platform/files/text_file.h"
#include "platform/files/text_input.h"
#include "platform/files/text_output.h"
#include "platform/process/env.h"
#include "platform/process/io_error.h"
#include "platform/process/memory.h"
#include "platform/process/process.h"
#include "platform/process/scratch_registry.h"
#include "platform/text/bounded_string.h"
#include "platform/text/utf8.h"

namespace platform {

namespace {

using internal::IoOp;
using internal::SetIoErrorFromErrno;

constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kTextEnd = 26;

void Close(TextFile& file);  // CloseText's work

// The data of the file open on fd synced to disk: true, or false with the code
// recorded. A file that takes no sync (a device, a read-only file system)
// counts as synced.
bool SyncedData(int fd) {
  if (CurrentEnv().fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS) return true;
  SetIoErrorFromErrno(errno, IoOp::kTextWrite, nullptr);
  return false;
}

// Closes fd, a text file's descriptor: true, or false with errno set. An
// interrupted close has closed it.
bool Closed(int fd) { return CurrentEnv().close(fd) == 0 || errno == EINTR; }

// Removes path while it still names the file `made` describes: another's
// file under the name stays.
void RemoveIfOurs(const char* path, const struct stat& made) {
  struct stat now;
  if (lstat(path, &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino) {
    CurrentEnv().unlink(path);
  }
}

// True when the file open on fd, and the file path names, are both still the
// one identity describes.
bool StillTheFile(const FileIdentity& identity, int fd, const char* path) {
  struct stat now;
  return fd >= 0 && fstat(fd, &now) == 0 && internal::SameIdentity(identity, now) &&
         stat(path, &now) == 0 && internal::SameIdentity(identity, now);
}

// The handle's fields for a closed file; the buffer is left as it is.
void ResetHandle(TextFile& file) {
  file.fd = -1;
  file.state = TextState::kClosed;
  file.isStandard = false;
  file.replacing = false;
  file.unnamed = false;
  file.madeNamed = false;
  file.writesBack = false;
  file.originalFd = -1;
  file.opened = FileIdentity{};
  file.writeFailed = false;
  file.atEof = false;
  file.lineCut = false;
  file.pastTextEnd = false;
  file.firstLineEnd = LineEnd::kNone;
  file.lineEnd = LineEnd::kCarriageReturn;
  file.inputKind = static_cast<uint8_t>(internal::InputKind::kFile);
  file.outputKind = static_cast<uint8_t>(internal::OutputKind::kFile);
  file.gaveWay = false;
  file.lineFeedOwed = false;
  file.scratchToken = -1;
  file.bufferStart = 0;
  file.bufferEnd = 0;
  file.transferred = 0;
  file.endsAtTextEnd = false;
}

// True when file may be read; otherwise records the code for its state.
bool ReadyForInput(TextFile& file) {
  if (file.state == TextState::kReading) return true;
  SetIoError(file.state == TextState::kClosed ? internal::kFileNotOpen : internal::kNotOpenForInput);
  return false;
}

bool ReadyForOutput(TextFile& file) {
  if (file.state == TextState::kWriting) return true;
  SetIoError(file.state == TextState::kClosed ? internal::kFileNotOpen : internal::kNotOpenForOutput);
  return false;
}

// Refills the empty buffer with one read of the byte source. False at the end
// of the file, on a failure (code recorded) and when the read gave way to a
// waiting key (gaveWay set).
bool Refill(TextFile& file) {
  assert(file.bufferStart == file.bufferEnd);
  file.bufferStart = file.bufferEnd = 0;
  file.gaveWay = false;
  if (file.atEof) return false;
  uint32_t count = 0;
  switch (internal::ReadInput(file, file.buffer, TextFile::kBufferBytes, count)) {
    case internal::InputRead::kBytes:
      file.bufferEnd = count;
      file.transferred += count;
      return true;
    case internal::InputRead::kEnd:
      file.atEof = true;
      return false;
    case internal::InputRead::kGaveWay:
      file.gaveWay = true;
      return false;
    case internal::InputRead::kFailed:
      break;
  }
  return false;
}

// Writes out the pending bytes. On failure records the code (101 for a disk
// that takes only part), drops the bytes, marks the file as failed and gives
// false. A write that gave way to a waiting key keeps the bytes that did not
// go out, sets gaveWay and gives false.
bool Flush(TextFile& file) {
  file.gaveWay = false;
  size_t done = 0;
  const internal::Written result = internal::WriteOutput(file, file.buffer, file.bufferEnd, done);
  if (result == internal::Written::kAll) {
    file.transferred += file.bufferEnd;
    file.bufferEnd = 0;
    return true;
  }
  if (result == internal::Written::kGaveWay) {
    file.transferred += static_cast<int64_t>(done);
    std::memmove(file.buffer, file.buffer + done, file.bufferEnd - done);
    file.bufferEnd -= static_cast<uint32_t>(done);
    file.gaveWay = true;
    return false;
  }
  // Failed, its code recorded (101 for a write that took nothing).
  file.writeFailed = true;
  file.bufferEnd = 0;
  return false;
}

// The handle of a file just opened or created for writing on file.fd.
void StartOutput(TextFile& file) {
  file.outputKind = static_cast<uint8_t>(internal::BeginOutput(file.fd));
  file.state = TextState::kWriting;
}

// Opens the named pipe of file.target for writing in place, once someone
// reads it: true with file.fd set. False when the wait gave way to a key
// (gaveWay set) or the open failed (its code recorded).
bool OpenNamedPipe(TextFile& file) {
  switch (internal::OpenNamedPipeForWriting(file.target.c_str(), file.fd)) {
    case internal::Opened::kOpen:
      return true;
    case internal::Opened::kGaveWay:
      file.gaveWay = true;
      break;
    case internal::Opened::kFailed:
      SetIoErrorFromErrno(errno, IoOp::kOpen, file.target.c_str());
      break;
  }
  file.fd = -1;
  return false;
}

// True when the output shows its text (a terminal): it is sent no 26, which
// only marks the end of a file's text.
bool ShowsText(const TextFile& file) {
  const auto kind = static_cast<internal::OutputKind>(file.outputKind);
  return kind == internal::OutputKind::kScreen || kind == internal::OutputKind::kTerminal;
}

// True for the bytes that stop a line's characters: 13, 10 and 26.
constexpr bool StopsLine(uint8_t b) { return b == kCarriageReturn || b == kLineFeed || b == kTextEnd; }

// The eight bytes at p as one word whose lowest byte is p[0].
inline uint64_t LittleEndianWord(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The high bit of every byte of word that is below 32, and above the lowest
// such byte perhaps of others too (a borrow may reach them), none below it.
inline uint64_t MarksBelow32(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;   // 1 in every byte
  constexpr uint64_t kHighs = 0x8080808080808080;  // the high bit of every byte
  return (word - 32 * kOnes) & ~word & kHighs;
}

// The first stop among the bytes p[0..7] that marks names, or 8 for none.
inline uint32_t FirstStopMarked(const unsigned char* p, uint64_t marks) {
  for (; marks != 0; marks &= marks - 1) {
    const uint32_t k = static_cast<uint32_t>(std::countr_zero(marks)) / 8;
    if (StopsLine(p[k])) return k;
  }
  return 8;
}

// The number of bytes before the first 13, 10 or 26 in p[0..count), count
// when none occurs. One pass over the bytes, sixteen at a time: the stops are
// all below 32, so a piece whose bytes are all 32 or more (most of a line's
// text) is passed on a few word operations, and in one that holds bytes below
// 32 only those are looked at.
uint32_t SpanBeforeLineEnd(const unsigned char* p, uint32_t count) {
  const unsigned char* at = p;
  const unsigned char* const end = p + count;
  for (; end - at >= 16; at += 16) {
    const uint64_t first = MarksBelow32(LittleEndianWord(at));
    const uint64_t second = MarksBelow32(LittleEndianWord(at + 8));
    if ((first | second) == 0) continue;
    uint32_t k = FirstStopMarked(at, first);
    if (k == 8) k = 8 + FirstStopMarked(at + 8, second);
    if (k < 16) return static_cast<uint32_t>(at - p) + k;
  }
  for (; at < end; ++at) {
    if (StopsLine(*at)) break;
  }
  return static_cast<uint32_t>(at - p);
}

// Sixteen bytes as one vector of the compiler's (on x86-64 an SSE2 register),
// and the same as signed bytes, whose order one instruction tests there.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef int8_t Signed16 __attribute__((vector_size(16)));

inline Bytes16 LoadBytes16(const unsigned char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void StoreBytes16(uint8_t* p, Bytes16 v) { std::memcpy(p, &v, sizeof v); }

// True when a byte of v is below 32, as the stops all are.
inline bool AnyBelow32(Bytes16 v) {
  const Bytes16 low = reinterpret_cast<Bytes16>(v < 32);
  return (LittleEndianWord(reinterpret_cast<const unsigned char*>(&low)) |
          LittleEndianWord(reinterpret_cast<const unsigned char*>(&low) + 8)) != 0;
}

// The place of the first 13, 10 or 26 among the sixteen bytes of v, or 16 for
// none.
inline uint32_t FirstStopOf(Bytes16 v) {
  // A piece with no byte below 32 (most of a line's text) is passed on that
  // one test.
  if (!AnyBelow32(v)) return 16;
  const Bytes16 marks = reinterpret_cast<Bytes16>((v == kCarriageReturn) | (v == kLineFeed) |
                                                  (v == kTextEnd));
  const uint64_t first = LittleEndianWord(reinterpret_cast<const unsigned char*>(&marks));
  const uint64_t second = LittleEndianWord(reinterpret_cast<const unsigned char*>(&marks) + 8);
  if ((first | second) == 0) return 16;
  if (first != 0) return static_cast<uint32_t>(std::countr_zero(first)) / 8;
  return 8 + static_cast<uint32_t>(std::countr_zero(second)) / 8;
}

// The sixteen bytes of v with a..z folded to capitals, as UpperCasedCode folds
// each.
inline Bytes16 UpperCased(Bytes16 v) {
  // Shifted so that a..z become the 26 lowest signed bytes: one signed test.
  const Signed16 shifted = reinterpret_cast<Signed16>(v + (0x80 - 'a'));
  const Bytes16 lower = reinterpret_cast<Bytes16>(shifted < -0x80 + 26);
  return v - (lower & ('a' - 'A'));
}

// The sixteen bytes v, taken at place k: copied to out + k and folded into
// upperCased + k.
inline void PutPiece(Bytes16 v, uint32_t k, uint8_t* out, uint8_t* upperCased) {
  StoreBytes16(out + k, v);
  StoreBytes16(upperCased + k, UpperCased(v));
}

// The bytes before the first 13, 10 or 26 in p[0..count) copied to out and
// folded into upperCased; their number, count when no stop occurs. Thirty-two
// bytes at a time while they fit, then sixteen: each piece is copied and
// folded whole before its stop is looked for, so out and upperCased may take
// bytes past the stop, never past count. Two pieces are looked at together,
// on the lesser of each pair of their bytes, and one by one only when a byte
// below 32 shows. When sixteen bytes or more are left, the last piece of
// sixteen ends at count and may overlap the pieces before it.
uint32_t TakeSpan(const unsigned char* p, uint32_t count, uint8_t* out, uint8_t* upperCased) {
  uint32_t k = 0;
  for (; k + 32 <= count; k += 32) {
    const Bytes16 a = LoadBytes16(p + k);
    const Bytes16 b = LoadBytes16(p + k + 16);
    PutPiece(a, k, out, upperCased);
    PutPiece(b, k + 16, out, upperCased);
    if (!AnyBelow32(a < b ? a : b)) continue;
    uint32_t stop = FirstStopOf(a);
    if (stop == 16) stop = 16 + FirstStopOf(b);
    if (stop < 32) return k + stop;
  }
  if (k == count) return count;
  if (count >= 16) {
    const uint32_t last = count - 16;  // where the last piece starts
    if (k > last) k = last;  // the bytes it takes again before k hold no stop
    for (;;) {
      const Bytes16 v = LoadBytes16(p + k);
      PutPiece(v, k, out, upperCased);
      const uint32_t stop = FirstStopOf(v);
      if (stop < 16) return k + stop;
      if (k == last) return count;
      k = k + 16 < last ? k + 16 : last;
    }
  }
  for (; k < count && !StopsLine(p[k]); ++k) {
    out[k] = p[k];
    upperCased[k] = UpperCasedCode(p[k]);
  }
  return k;
}

// ---- Cutting a long line ----------------------------------------------------

constexpr int kMaxSequence = 4;  // bytes of the longest UTF-8 character

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Where a line that lost its tail is cut: kept, unless line[kept - 1] and the
// first byte of the tail lie inside one valid UTF-8 character; then where that
// character starts. tail holds the first tailCount (0..3) bytes after the kept
// ones, fewer when the line ends sooner.
int CutPoint(const uint8_t* line, int kept, const uint8_t* tail, int tailCount) {
  int start = kept - 1;
  while (start >= 0 && start > kept - kMaxSequence && IsContinuation(line[start])) --start;
  // A byte that leads no character, or one whose character ends before the
  // cut, is not split by it (most cut lines: ASCII).
  if (start < 0 || start + Utf8LeadLength(line[start]) <= kept) return kept;
  // The bytes from that start on, across the cut: at most one character's.
  uint8_t bytes[2 * kMaxSequence - 1];
  int count = 0;
  for (int i = start; i < kept; ++i) bytes[count++] = line[i];
  for (int i = 0; i < tailCount; ++i) bytes[count++] = tail[i];
  char32_t u = 0;
  return Utf8SequenceAt(bytes, count, u) > kept - start ? start : kept;
}

// A line end of this kind was read: the first one decides the file's kind.
void NoteLineEnd(TextFile& file, LineEnd kind) {
  if (file.firstLineEnd == LineEnd::kNone) file.firstLineEnd = kind;
}

// count bytes from source to destination by the C library's copy. The count
// passes through an empty asm statement, so the compiler, which after inlining
// may know it short (a line of at most 255 bytes), cannot replace the call by a
// copy of one byte per step.
inline void CopyByLibrary(unsigned char* destination, const void* source, size_t count) {
  asm("" : "+r"(count));
  std::memcpy(destination, source, count);
}

void Append(TextFile& file, const unsigned char* bytes, size_t count) {
  while (count > 0) {
    if (file.bufferEnd == TextFile::kBufferBytes && !Flush(file)) return;
    size_t room = TextFile::kBufferBytes - file.bufferEnd;
    size_t n = count < room ? count : room;
    std::memcpy(file.buffer + file.bufferEnd, bytes, n);
    file.bufferEnd += static_cast<uint32_t>(n);
    bytes += n;
    count -= n;
  }
}

// ---- Replacing a file ------------------------------------------------------

// The name as a file of a directory: symbolic links resolved, so the rename
// replaces the file a link leads to and not the link. A name that does not
// resolve is used as it is.
std::string ResolvedTarget(const std::string& name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  char* real = realpath(name.c_str(), nullptr);
  if (real == nullptr) return name;
  std::string result(real);
  std::free(real);
  return result;
}

using internal::DirectoryOf;

// fsync of the directory that holds path, so the rename is on the disk too.
// Best effort: a directory that cannot be synced loses nothing that the file's
// own fsync did not already keep.
void SyncDirectoryOf(const std::string& path) {
  const Env& env = CurrentEnv();
  int dir = env.open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir < 0) return;
  env.fsync(dir);
  env.close(dir);
}

// ".<base>.tavix-" beside the target, the base cut so that the name fits.
std::string TemporaryPrefix(const std::string& target) {
  size_t slash = target.find_last_of('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > 200) base.resize(200);
  return (slash == std::string::npos ? std::string() : DirectoryOf(target) + "/") + "." + base +
         ".tavix-";
}

// True when the file to be replaced is still the one it was when its text was
// read, by its descriptor and by its name; otherwise targetChanged is set.
bool OriginalUnchanged(TextFile& file) {
  if (!file.opened.known) return true;  // no file had the name: none to keep
  const bool same = StillTheFile(file.opened, file.originalFd, file.target.c_str());
  if (!same) file.targetChanged = true;
  return same;
}

// The end of a replacing file: the data to disk, the temporary named (an
// unnamed one linked under a unique hidden name beside the target), then,
// while the target is still the file that was read, either the temporary
// closed and renamed over it (so a kill can leave a name only between the link
// and the rename) or, for a file written back in place, its text copied into
// it and the temporary removed once that is synced. Any failure records its
// code (a changed target sets targetChanged instead), removes the temporary and
// leaves the target as it was; only a failure while the target is written back
// keeps the temporary, the one whole copy of the text.
void FinishReplacing(TextFile& file) {
  bool complete = !file.writeFailed && SyncedData(file.fd);
  if (complete && file.unnamed) {
    const int err = internal::LinkUniqueName(file.fd, TemporaryPrefix(file.target), file.tempPath,
                                             file.scratchToken);
    if (err != 0) {
      SetIoErrorFromErrno(err, IoOp::kOpen, file.target.c_str());
      file.tempPath.clear();  // no name was made: nothing to remove
      complete = false;
    }
  }
  bool keepTemporary = false;  // the temporary holds the only whole text: it stays
  if (complete && file.writesBack) {
    // The temporary keeps its name until the file is rewritten and synced,
    // so a kill during the copy leaves the sorted text beside the file.
    complete = OriginalUnchanged(file);
    if (complete) {
      const internal::WrittenBack result = internal::WriteBack(
          file.originalFd, file.fd, file.transferred, file.buffer, TextFile::kBufferBytes);
      complete = result == internal::WrittenBack::kDone;
      keepTemporary = result == internal::WrittenBack::kDamaged;
    }
    CurrentEnv().close(file.fd);  // read only since its sync: nothing of it can be lost
  } else if (!Closed(file.fd) && complete) {
    SetIoErrorFromErrno(errno, IoOp::kTextWrite, nullptr);
    complete = false;
  }
  if (complete && !file.writesBack) {
    // Just before the rename: the file is still the one that was read.
    complete = OriginalUnchanged(file);
    if (complete && CurrentEnv().rename(file.tempPath.c_str(), file.target.c_str()) != 0) {
      SetIoErrorFromErrno(errno, IoOp::kOpen, file.target.c_str());
      complete = false;
    }
    if (complete) SyncDirectoryOf(file.target);
  }
  if (file.originalFd >= 0) {
    CurrentEnv().close(file.originalFd);  // written and synced, or never written
  }
  if (keepTemporary) {
    internal::UnregisterScratch(file.scratchToken);  // no end removes it
  } else if (!file.tempPath.empty() && (!complete || file.writesBack)) {
    CurrentEnv().unlink(file.tempPath.c_str());
  }
  internal::UnregisterScratch(file.scratchToken);
  file.tempPath.clear();
}

// The end of a new output made with no name: once its data is synced, linked
// under its name. A name that appeared meanwhile is left as it is, and the new
// file is dropped; a close that fails after the link takes the name away
// again while it still names the new file.
void FinishNew(TextFile& file, bool keep) {
  bool named = false;
  struct stat made;
  const bool identified = fstat(file.fd, &made) == 0;
  if (keep && !file.writeFailed && SyncedData(file.fd)) {
    int err = internal::LinkUnnamed(file.fd, file.target.c_str());
    if (err == EEXIST) {
      file.nameTaken = true;
    } else if (err != 0) {
      SetIoErrorFromErrno(err, IoOp::kOpen, file.target.c_str());
    } else {
      named = true;
    }
  }
  // A file dropped for its taken name records nothing: its caller's stop
  // names the output.
  if (!Closed(file.fd) && keep && !file.nameTaken) {
    SetIoErrorFromErrno(errno, IoOp::kTextWrite, nullptr);
    if (named && identified) RemoveIfOurs(file.target.c_str(), made);
  }
}

// The end of a new output made under its name (where files with no name
// cannot be made): kept once its data is synced and it is closed; otherwise
// its name is removed while it still names the new file, so that no end but a
// kill leaves a new output that is not complete.
void FinishMadeNamed(TextFile& file, bool keep) {
  bool kept = keep && !file.writeFailed && SyncedData(file.fd);
  if (!Closed(file.fd) && kept) {
    SetIoErrorFromErrno(errno, IoOp::kTextWrite, nullptr);
    kept = false;
  }
  if (kept) {
    internal::UnregisterScratch(file.scratchToken);
  } else {
    internal::RemoveScratch(file.scratchToken);
  }
  file.scratchToken = -1;
}

// Readies the taken file open on fd to be written from its start: a regular
// file is locked (LockedForWriting) and emptied. False, with the code
// recorded, for a read-only file (left as it was) and on a failure; false
// with gaveWay set and nothing cut when the wait for the lock gave way to a key.
bool EmptiedForWriting(TextFile& file, int fd, const char* path) {
  struct stat st;
  bool ready = fstat(fd, &st) == 0;
  if (ready && internal::ReadOnly(st)) {
    SetIoError(internal::kAccessDenied);
    return false;
  }
  // Locked before anything of it is cut: another run that writes it now
  // finishes its whole text first.
  if (ready && S_ISREG(st.st_mode) && !internal::LockedForWriting(fd)) {
    file.gaveWay = true;
    return false;
  }
  if (ready && S_ISREG(st.st_mode)) ready = ftruncate(fd, 0) == 0;
  if (!ready) SetIoErrorFromErrno(errno, IoOp::kOpen, path);
  return ready;
}

// Opens the target for writing, created (mode 0666 less the umask) or
// emptied: its descriptor; -1 on a failure, with the code recorded (5 for a
// read-only file, which is left as it was). A file made here is registered as
// scratch until it is kept (madeNamed set).
int OpenTruncatingWritable(TextFile& file) {
  const char* path = file.target.c_str();
  int fd = internal::OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    // Registered once made, never before: the name may be another's until then.
    file.scratchToken = internal::RegisterScratch(path);
    struct stat made;
    if (fstat(fd, &made) == 0) {
      internal::SetScratchIdentity(file.scratchToken, static_cast<uint64_t>(made.st_dev),
                                   static_cast<uint64_t>(made.st_ino));
    }
    file.madeNamed = true;
    if (!internal::LockedForWriting(fd)) {  // another run found it as it was made
      CurrentEnv().close(fd);
      internal::RemoveScratch(file.scratchToken);
      file.scratchToken = -1;
      file.madeNamed = false;
      file.gaveWay = true;
      return -1;
    }
  }
  if (fd < 0 && errno == EEXIST) {
    // The name is taken (a file, a device, or a link followed as before): it
    // is tested before anything of it is cut.
    fd = internal::OpenRetrying(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0 && !EmptiedForWriting(file, fd, path)) {
      CurrentEnv().close(fd);
      return -1;
    }
  }
  if (fd < 0 && !file.gaveWay) SetIoErrorFromErrno(errno, IoOp::kOpen, path);
  return fd;
}

// Standard output that is a regular file, locked as a named one is; when it
// was not opened for appending, cut at the place where the text starts, so
// that no tail of another run's text stays after it. False when the wait for
// the lock gave way to a key (gaveWay set).
bool LockedStandardOutput(TextFile& file) {
  struct stat st;
  if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return true;  // a pipe, a device
  if (!internal::LockedForWriting(file.fd)) {
    file.gaveWay = true;
    return false;
  }
  const int flags = fcntl(file.fd, F_GETFL);
  const off_t at = lseek(file.fd, 0, SEEK_CUR);
  if (flags >= 0 && (flags & O_APPEND) == 0 && at >= 0 && ftruncate(file.fd, at) != 0) {
    // A file that cannot be cut is written over all the same.
  }
  return true;
}

// A new output: when nothing has the target's name, the file is made with no
// name in the target's directory (mode 0666 less the umask) and CloseText
// links it under the name once complete. True when that was decided: fd is
// the new file, or -1 with the code recorded. False where the name is taken or
// files with no name cannot be made or linked: the named form applies.
bool CreateNewText(TextFile& file) {
  struct stat st;
  if (lstat(file.target.c_str(), &st) == 0 || errno != ENOENT) return false;
  if (!internal::CanLinkUnnamed()) return false;
  bool lacking = false;
  int fd = internal::OpenUnnamed(DirectoryOf(file.target).c_str(), 0666, lacking);
  if (fd < 0 && lacking) return false;
  if (fd < 0) {
    SetIoErrorFromErrno(errno, IoOp::kOpen, file.target.c_str());
    return true;
  }
  file.fd = fd;
  file.unnamed = true;
  return true;
}

// The replacing temporary: made with no name in the target's directory where
// it can be linked later, else under a unique hidden name beside the target,
// registered as scratch. Its descriptor, or -1 with the code recorded.
int CreateTemporary(TextFile& file, mode_t mode) {
  if (internal::CanLinkUnnamed()) {
    bool lacking = false;
    int fd = internal::OpenUnnamed(DirectoryOf(file.target).c_str(), mode, lacking);
    if (fd >= 0) {
      file.unnamed = true;
      return fd;
    }
    if (!lacking) {
      SetIoErrorFromErrno(errno, IoOp::kOpen, file.target.c_str());
      return -1;
    }
  }
  int token = -1;
  int fd = internal::CreateUniqueFile(TemporaryPrefix(file.target), O_RDWR, mode,
                                      file.tempPath, token);
  if (fd < 0) {
    SetIoErrorFromErrno(errno, IoOp::kOpen, file.tempPath.c_str());
    file.tempPath.clear();
    return -1;
  }
  file.scratchToken = token;
  return fd;
}

}  // namespace

TextFile::TextFile() : buffer(nullptr) {
  ResetHandle(*this);
  nameTaken = false;
  targetChanged = false;
}

TextFile::~TextFile() { delete[] buffer; }

void HoldTextBuffer(TextFile& file) {
  if (file.buffer == nullptr) file.buffer = new unsigned char[TextFile::kBufferBytes];
}

void OpenTextRead(TextFile& file, std::string_view name) {
  if (internal::KeepsInputOnReopen(file, name)) return;  // a pipe reads on where it is
  Close(file);
  HoldTextBuffer(file);
  file.target.assign(name);
  if (name.empty()) {
    file.fd = STDIN_FILENO;
    file.isStandard = true;
  } else {
    int fd = internal::OpenWithoutWaiting(file.target.c_str());
    if (fd < 0) {
      SetIoErrorFromErrno(errno, IoOp::kOpen, file.target.c_str());
      return;
    }
    file.fd = fd;
  }
  struct stat st;
  const bool regular = fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode);
  file.inputKind =
      static_cast<uint8_t>(internal::KindOfInput(file.fd, file.isStandard, regular));
  file.state = TextState::kReading;
  // A regular file's identity as it is opened, for whoever replaces it later.
  if (regular) file.opened = internal::IdentityOf(st);
}

bool ReadWholeAndUnchanged(const TextFile& file) {
  return file.state == TextState::kReading && file.opened.known &&
         file.transferred == file.opened.size &&
         StillTheFile(file.opened, file.fd, file.target.c_str());
}

void CreateText(TextFile& file, std::string_view name) {
  Close(file);
  HoldTextBuffer(file);
  file.gaveWay = false;  // a create that gave way before is forgotten
  internal::IgnoreWriteSignals();
  file.target.assign(name);
  if (name.empty()) {
    file.fd = STDOUT_FILENO;
    file.isStandard = true;
    if (!LockedStandardOutput(file)) {
      file.fd = -1;
      file.isStandard = false;
      return;
    }
  } else if (internal::IsNamedPipe(file.target.c_str())) {
    if (!OpenNamedPipe(file)) return;
  } else if (!CreateNewText(file)) {
    file.fd = OpenTruncatingWritable(file);
  }
  if (file.fd < 0) return;  // the file could not be made or opened: its code recorded
  StartOutput(file);
}

void CreateTextReplacing(TextFile& file, std::string_view name, const FileIdentity* original) {
  if (name.empty()) {
    CreateText(file, name);
    return;
  }
  Close(file);
  HoldTextBuffer(file);
  file.gaveWay = false;
  internal::IgnoreWriteSignals();
  file.target = ResolvedTarget(std::string(name));
  struct stat now;
  bool exists = stat(file.target.c_str(), &now) == 0;
  if (exists && !S_ISREG(now.st_mode)) {
    // A device or a pipe is written in place: a file renamed over it would
    // take the place of the device itself.
    CreateText(file, name);
    return;
  }
  if (exists && internal::ReadOnly(now)) {
    SetIoError(internal::kAccessDenied);
    return;
  }
  if (exists && faccessat(AT_FDCWD, file.target.c_str(), W_OK, AT_EACCESS) != 0) {
    // Replaced only where it could have been written over.
    SetIoErrorFromErrno(errno, IoOp::kOpen, file.target.c_str());
    return;
  }
  if (exists) {
    // The file itself, held for its checks and a write back in place.
    const int originalFd =
        internal::OpenRetrying(file.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
    if (originalFd < 0 || fstat(originalFd, &now) != 0) {
      SetIoErrorFromErrno(errno, IoOp::kOpen, file.target.c_str());
      if (originalFd >= 0) CurrentEnv().close(originalFd);
      return;
    }
    file.originalFd = originalFd;
    file.opened = original != nullptr ? *original : internal::IdentityOf(now);
  }
  int fd = CreateTemporary(file, exists ? (now.st_mode & 0777) : 0666);
  if (fd < 0) {
    if (file.originalFd >= 0) CurrentEnv().close(file.originalFd);
    file.originalFd = -1;
    return;
  }
  // What cannot be given to the temporary keeps the file: its text is then
  // written back into it.
  if (exists) file.writesBack = !internal::GaveAttributes(file.originalFd, now, fd);
  file.fd = fd;
  file.replacing = true;
  file.state = TextState::kWriting;
}

namespace {

// Where taking a line's characters stopped.
enum class Taken : uint8_t {
  kToLineEnd,   // the byte at bufferStart is the 13, 10 or 26 after them
  kToCapacity,  // capacity characters taken; the line may go on
  kNoMoreNow,   // the file's end, a read that failed or gave way to a key
};

// The line's characters into out and their fold into upperCased, up to a
// line end, a 26, the file's end or capacity; taken counts them.
Taken TakeLineCharacters(TextFile& file, uint8_t* out, uint8_t* upperCased, int capacity,
                         int& taken) {
  taken = 0;
  for (;;) {
    if (file.bufferStart == file.bufferEnd && !Refill(file)) return Taken::kNoMoreNow;
    const unsigned char* p = file.buffer + file.bufferStart;
    uint32_t available = file.bufferEnd - file.bufferStart;
    uint32_t room = static_cast<uint32_t>(capacity - taken);
    uint32_t limit = available < room ? available : room;
    uint32_t n = TakeSpan(p, limit, out + taken, upperCased + taken);
    taken += static_cast<int>(n);
    file.bufferStart += n;
    if (n < limit) return Taken::kToLineEnd;
    if (taken == capacity) return Taken::kToCapacity;
  }
}

// The rest of a line that filled the capacity: skipped through its line end,
// not past a 26, lineCut set when it held a character. Its first bytes go to
// tail (tailCount of them, 0..3), so that a cut does not split a character.
// True when the byte at bufferStart is the line's end.
bool SkipRestOfLine(TextFile& file, uint8_t (&tail)[kMaxSequence - 1], int& tailCount) {
  tailCount = 0;
  for (;;) {
    if (file.bufferStart == file.bufferEnd && !Refill(file)) return false;
    const unsigned char* p = file.buffer + file.bufferStart;
    uint32_t available = file.bufferEnd - file.bufferStart;
    uint32_t n = SpanBeforeLineEnd(p, available);
    for (uint32_t i = 0; i < n && tailCount < kMaxSequence - 1; ++i) tail[tailCount++] = p[i];
    if (n > 0) file.lineCut = true;
    file.bufferStart += n;
    if (n < available) return true;
  }
}

// Moves past the line end at bufferStart: a 26 stays, to end the text; a 13
// takes one 10 after it. The first one read sets firstLineEnd.
void TakeLineEnd(TextFile& file) {
  if (file.buffer[file.bufferStart] == kTextEnd) return;
  const uint8_t end = file.buffer[file.bufferStart++];
  if (end == kLineFeed) {
    NoteLineEnd(file, LineEnd::kLineFeed);
    return;
  }
  NoteLineEnd(file, LineEnd::kCarriageReturn);
  if ((file.bufferStart < file.bufferEnd || Refill(file)) &&
      file.buffer[file.bufferStart] == kLineFeed) {
    ++file.bufferStart;
  }
}

}  // namespace

int ReadTextLineUpperCased(TextFile& file, uint8_t* out, uint8_t* upperCased, int capacity) {
  assert(capacity >= 0 && (capacity == 0 || (out != nullptr && upperCased != nullptr)));
  if (internal::PendingIoError() != 0 || !ReadyForInput(file)) return 0;
  file.lineCut = false;
  int taken = 0;
  const Taken how = TakeLineCharacters(file, out, upperCased, capacity, taken);
  if (how == Taken::kNoMoreNow) return taken;
  uint8_t tail[kMaxSequence - 1];
  int tailCount = 0;  // bytes of the skipped rest in tail, 0..3
  if (how == Taken::kToLineEnd || SkipRestOfLine(file, tail, tailCount)) TakeLineEnd(file);
  return file.lineCut ? CutPoint(out, taken, tail, tailCount) : taken;
}

bool AtTextEnd(TextFile& file) {
  if (internal::PendingIoError() != 0 || !ReadyForInput(file)) return false;
  if (file.bufferStart == file.bufferEnd && !Refill(file)) {
    return internal::PendingIoError() == 0 && !file.gaveWay;
  }
  return file.buffer[file.bufferStart] == kTextEnd;
}

namespace {

// True when p[0..count) holds a byte that is no 26 and no line end.
bool HoldsText(const unsigned char* p, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (p[i] != kTextEnd && p[i] != kCarriageReturn && p[i] != kLineFeed) return true;
  }
  return false;
}

}  // namespace

AfterTextEnd ReadPastTextEnd(TextFile& file) {
  if (internal::PendingIoError() != 0 || !ReadyForInput(file)) return AfterTextEnd::kNothing;
  // Only a regular file is read on: a pipe or a device may never end, and
  // the terminal's text ends where its Ctrl-Z was typed.
  if (static_cast<internal::InputKind>(file.inputKind) != internal::InputKind::kFile) {
    return AfterTextEnd::kNothing;
  }
  if (!file.pastTextEnd) {
    // At a 26, or at the file's end (nothing in the buffer, and none to come).
    if (file.bufferStart == file.bufferEnd) return AfterTextEnd::kNothing;
    assert(file.buffer[file.bufferStart] == kTextEnd);
    file.pastTextEnd = true;
  }
  for (;;) {
    if (file.bufferStart == file.bufferEnd && !Refill(file)) {
      if (file.gaveWay) return AfterTextEnd::kGaveWay;
      file.atEof = true;  // the end, or a failed read: nothing more is read
      return AfterTextEnd::kNothing;
    }
    const bool text = HoldsText(file.buffer + file.bufferStart, file.bufferEnd - file.bufferStart);
    file.bufferStart = file.bufferEnd;
    if (text) {
      file.atEof = true;  // known now; the rest stays unread
      return AfterTextEnd::kText;
    }
  }
}

void WriteTextLine(TextFile& file, std::string_view text) {
  if (internal::PendingIoError() != 0 || !ReadyForOutput(file)) return;
  static constexpr unsigned char kLineEnd[2] = {kCarriageReturn, kLineFeed};
  const bool bare = file.lineEnd == LineEnd::kLineFeed;
  const size_t endBytes = bare ? 1 : 2;
  if (text.size() + endBytes <= TextFile::kBufferBytes - file.bufferEnd) {
    // The line and its end fit: built in the buffer at once. No piece goes
    // out here, as none would by the appends below (they flush a full
    // buffer only when more bytes follow).
    unsigned char* at = file.buffer + file.bufferEnd;
    CopyByLibrary(at, text.data(), text.size());
    at[text.size()] = bare ? kLineFeed : kCarriageReturn;
    if (!bare) at[text.size() + 1] = kLineFeed;
    file.bufferEnd += static_cast<uint32_t>(text.size() + endBytes);
    file.endsAtTextEnd = false;
    return;
  }
  file.endsAtTextEnd = false;
  Append(file, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  Append(file, bare ? kLineEnd + 1 : kLineEnd, endBytes);
}

void FlushText(TextFile& file) {
  if (internal::PendingIoError() != 0 || !ReadyForOutput(file)) return;
  if (file.bufferEnd > 0) Flush(file);
}

void SetTextLineEnd(TextFile& file, LineEnd kind) {
  assert(file.state == TextState::kWriting);
  file.lineEnd = kind == LineEnd::kLineFeed ? LineEnd::kLineFeed : LineEnd::kCarriageReturn;
}

void WriteTextChar(TextFile& file, uint8_t c) {
  if (internal::PendingIoError() != 0 || !ReadyForOutput(file)) return;
  if (c == kTextEnd && ShowsText(file)) return;
  Append(file, &c, 1);
  file.endsAtTextEnd = c == kTextEnd;
}

namespace {

void Close(TextFile& file) {
  if (file.state == TextState::kClosed) return;
  bool writing = file.state == TextState::kWriting;
  // A close that gave way to a key leaves the file open, its bytes pending.
  if (writing && file.bufferEnd > 0 && !Flush(file) && file.gaveWay) return;
  if (!writing) {
    internal::EndInput(file);
  }
  file.nameTaken = false;
  file.targetChanged = false;
  if (file.replacing) {
    FinishReplacing(file);
  } else if (file.unnamed) {
    FinishNew(file, true);
  } else if (file.madeNamed) {
    FinishMadeNamed(file, true);
  } else if (!file.isStandard) {
    // An existing file written in place whose close fails (a write error
    // reported late) loses the end character written last, so that it never
    // reads as a complete text: a second descriptor cuts it off.
    const bool takesBackEnd =
        writing && file.endsAtTextEnd &&
        static_cast<internal::OutputKind>(file.outputKind) == internal::OutputKind::kFile;
    const int spare = takesBackEnd ? fcntl(file.fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (!Closed(file.fd)) {
      SetIoErrorFromErrno(errno, writing ? IoOp::kTextWrite : IoOp::kRead, nullptr);
      if (spare >= 0 && ftruncate(spare, file.transferred - 1) != 0) {
        // Nothing more can be done: the code is recorded already.
      }
    }
    if (spare >= 0) CurrentEnv().close(spare);
  }
  ResetHandle(file);
}

}  // namespace

void CloseText(TextFile& file) {
  Close(file);
}

void FinishText(TextFile& file, bool keep) {
  assert(file.state != TextState::kReading);
  if (keep || file.state == TextState::kClosed) {
    Close(file);
    return;
  }
  file.bufferEnd = 0;       // never written
  file.writeFailed = true;  // a replacing file: no rename, its temporary goes
  if (file.replacing) {
    FinishReplacing(file);
  } else if (file.unnamed) {
    FinishNew(file, false);  // never named: nothing of it stays
  } else if (file.madeNamed) {
    FinishMadeNamed(file, false);  // its name removed
  } else if (!file.isStandard) {
    CurrentEnv().close(file.fd);
  }
  ResetHandle(file);
}

bool ReadableFile(std::string_view name) {
  if (name.empty()) return true;  // standard input
  std::string path(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

bool SameFile(std::string_view a, std::string_view b) {
  struct stat first, second;
  if (stat(std::string(a).c_str(), &first) != 0) return false;
  if (stat(std::string(b).c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// ---- Test seams ---------------------------------------------------------------

int testing::ReadTextLine(TextFile& file, uint8_t* out, int capacity) {
  std::vector<uint8_t> folded(static_cast<size_t>(capacity > 0 ? capacity : 1));
  return ReadTextLineUpperCased(file, out, folded.data(), capacity);
}

}  // namespace platform
