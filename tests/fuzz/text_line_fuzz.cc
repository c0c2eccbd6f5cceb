// The text-line reader on any bytes: every line it gives is at most the
// capacity long, nothing after the first 26 is read, and the lines, the lines
// marked as cut and the kind of the first line end are exactly those of a
// second, plain decoder of the line rules written here.
//
// Input: byte 0 picks the shape of the run, byte 1 a length; the rest is the
// file's text. With bit 0 of byte 0 set, a padding of lines is put in front so
// that the fuzzed text straddles the reader's 64 KiB refill boundary; with bit
// 3 set, the capacity is byte 1 instead of 140; with bit 4 set, the text comes
// on standard input (the empty name) from a packet socket, in pieces of sizes
// that byte 1 sets, so that every read ends at a piece's end and a refill can
// fall anywhere: inside a line, between a CR and its LF, before a 26; with
// bit 5 set, the lines are read with their upper-cased copy, which must be the
// line with a..z upper-cased.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/system.h"

namespace {

constexpr int kLineCapacity = 140;
constexpr uint8_t kCr = 13, kLf = 10, kEnd = 26;
constexpr size_t kRefill = 1 << 16;  // the reader's buffer size, a boundary worth crossing

[[noreturn]] void Fail(const char* what, size_t line) {
  std::fprintf(stderr, "text_line: %s (line %zu)\n", what, line);
  std::abort();
}

// What the rules give for a text.
struct Reference {
  std::vector<std::string> lines;  // in order
  std::vector<bool> cut;           // per line: it lost characters
  platform::LineEnd firstEnd = platform::LineEnd::kNone;  // the first line end's kind
};

// The bytes of the UTF-8 character a lead byte starts; 0 when it starts none.
size_t SequenceLength(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Where a line longer than capacity is cut: capacity, or the start of a
// valid UTF-8 character that holds the bytes on both sides of the cut.
size_t CutAt(const std::string& line, size_t capacity) {
  if (capacity == 0) return 0;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(line[i]); };
  size_t start = capacity - 1;
  while (start > 0 && start + 3 >= capacity && (byte(start) & 0xC0) == 0x80) --start;
  size_t length = SequenceLength(byte(start));
  if (length == 0 || start + length <= capacity || start + length > line.size()) return capacity;
  uint8_t lead = byte(start);
  uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (byte(start + 1) < low || byte(start + 1) > high) return capacity;
  for (size_t i = start + 2; i < start + length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return capacity;
  }
  return start;
}

// The rules read plainly: a line ends at 13, and one 10 right after it goes
// with it, or at a 10 alone; a longer line keeps its first `capacity`
// characters, less a UTF-8 character the cut would split, and loses the rest
// up to its line end; a last line without a line end is a line; the text ends
// at the first 26.
Reference ReferenceLines(const std::string& bytes, int capacity) {
  size_t end = bytes.find(static_cast<char>(kEnd));
  if (end == std::string::npos) end = bytes.size();
  Reference ref;
  size_t pos = 0;
  while (pos < end) {
    size_t stop = bytes.find_first_of("\r\n", pos);
    size_t lineEnd = (stop == std::string::npos || stop > end) ? end : stop;
    std::string line = bytes.substr(pos, lineEnd - pos);
    const bool cut = line.size() > static_cast<size_t>(capacity);
    ref.lines.push_back(cut ? line.substr(0, CutAt(line, static_cast<size_t>(capacity))) : line);
    ref.cut.push_back(cut);
    if (lineEnd == end) break;
    const bool cr = static_cast<uint8_t>(bytes[lineEnd]) == kCr;
    if (ref.firstEnd == platform::LineEnd::kNone) {
      ref.firstEnd = cr ? platform::LineEnd::kCarriageReturn : platform::LineEnd::kLineFeed;
    }
    pos = lineEnd + 1;
    if (cr && pos < end && static_cast<uint8_t>(bytes[pos]) == kLf) ++pos;
  }
  return ref;
}

// `length` bytes (at most kRefill + 256) with no 26: one long line, then 600 bytes
// of the chosen pattern, so that the pattern's lines meet the boundary. Built
// once per pattern.
std::string Padding(uint8_t shape, size_t length) {
  static const std::string kPatterns[] = {
      std::string(1, 'a'),             // the long line goes on past any capacity
      std::string("x\r\n"),            // short CR LF lines
      std::string(140, 'b') + "\r\n",  // lines exactly at the capacity
      std::string("\r"),               // empty CR-only lines
      std::string(139, 'c') + "\r",    // one short of the capacity
      std::string("\n\n\r\n\r"),       // bare line feeds among the other ends
      std::string(139, 'd') + "\xe2\x82\xac\n",  // a character across the capacity
  };
  constexpr int kCount = sizeof kPatterns / sizeof kPatterns[0];
  constexpr size_t kTail = 600;
  static std::string built[kCount];
  int which = (shape >> 1) % kCount;
  if (built[which].empty()) {
    std::string tail;
    while (tail.size() < kTail) tail += kPatterns[which];
    tail.resize(kTail);
    built[which] = std::string(kRefill + 256 - kTail - 2, 'a') + "\r\n" + tail;
  }
  return built[which].substr(built[which].size() - length);
}

// A file in a directory of this process's own, written afresh for each input.
// Removed again when the process ends.
struct ScratchFile {
  std::string dir;   // the directory made for it
  std::string path;  // the file in it
  ~ScratchFile() {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
};

const std::string& FilePath() {
  static const ScratchFile file = [] {
    char dir[] = "/tmp/tavix-text-line-XXXXXX";
    if (mkdtemp(dir) == nullptr) Fail("no temporary directory", 0);
    return ScratchFile{dir, std::string(dir) + "/input.txt"};
  }();
  return file.path;
}

void WriteFile(const std::string& bytes) {
  int fd = open(FilePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) Fail("cannot write the input file", 0);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) Fail("short write of the input file", 0);
    done += static_cast<size_t>(n);
  }
  close(fd);
}

// Standard input from a packet socket for the life of the object: a writer
// sends the bytes in pieces, one read takes one piece.
class PiecesOnStandardInput {
 public:
  PiecesOnStandardInput(const std::string& bytes, uint8_t length) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) Fail("no socket pair", 0);
    savedInput_ = dup(STDIN_FILENO);
    if (savedInput_ < 0 || dup2(pair[0], STDIN_FILENO) < 0) Fail("cannot replace standard input", 0);
    close(pair[0]);
    writer_ = std::thread([bytes, length, out = pair[1]] {
      size_t pos = 0;
      for (size_t k = 0; pos < bytes.size(); ++k) {
        size_t piece = 1 + (static_cast<size_t>(length) * (k + 1) + k / 3) % 97;
        if (piece > bytes.size() - pos) piece = bytes.size() - pos;
        // MSG_NOSIGNAL: a reader that stopped at a 26 closes its end early.
        if (send(out, bytes.data() + pos, piece, MSG_NOSIGNAL) != static_cast<ssize_t>(piece)) break;
        pos += piece;
      }
      close(out);
    });
  }
  ~PiecesOnStandardInput() {
    dup2(savedInput_, STDIN_FILENO);  // the socket's last read end goes
    close(savedInput_);
    writer_.join();
  }
  PiecesOnStandardInput(const PiecesOnStandardInput&) = delete;
  PiecesOnStandardInput& operator=(const PiecesOnStandardInput&) = delete;

 private:
  int savedInput_;      // the process's standard input, put back at the end
  std::thread writer_;  // sends the pieces, then closes its end
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t shape = size > 0 ? data[0] : 0;
  uint8_t length = size > 1 ? data[1] : 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text.erase(0, size < 2 ? size : 2);
  int capacity = (shape & 8) ? length : kLineCapacity;

  std::string bytes;
  if (shape & 1) bytes = Padding(shape, kRefill - 160 + length);
  bytes += text;
  const bool pieces = (shape & 16) != 0;
  if (!pieces) WriteFile(bytes);

  const Reference ref = ReferenceLines(bytes, capacity);
  const std::vector<std::string>& expected = ref.lines;

  std::unique_ptr<PiecesOnStandardInput> input;
  if (pieces) input = std::make_unique<PiecesOnStandardInput>(bytes, length);
  platform::TextFile file;
  platform::OpenTextRead(file, pieces ? std::string() : FilePath());
  if (platform::TakeIoError() != 0) Fail("open failed", 0);
  // Exactly capacity bytes, so that a store past them is an ASan report.
  std::vector<uint8_t> line(static_cast<size_t>(capacity));
  std::vector<uint8_t> copy(static_cast<size_t>(capacity));
  const bool upperCased = (shape & 32) != 0;
  size_t count = 0;
  for (;;) {
    bool atEnd = platform::AtTextEnd(file);
    if (platform::TakeIoError() != 0) Fail("end test failed", count);
    if (atEnd) break;
    if (count >= expected.size()) Fail("more lines than the rules give (or no progress)", count);
    int n = upperCased
                ? platform::ReadTextLineUpperCased(file, line.data(), copy.data(), capacity)
                : platform::ReadTextLine(file, line.data(), capacity);
    if (platform::TakeIoError() != 0) Fail("read failed", count);
    if (n < 0 || n > capacity) Fail("line longer than the capacity", count);
    if (std::string(reinterpret_cast<const char*>(line.data()), static_cast<size_t>(n)) !=
        expected[count]) {
      Fail("line differs from the rules", count);
    }
    for (int k = 0; upperCased && k < n; ++k) {
      const uint8_t c = line[static_cast<size_t>(k)];
      const uint8_t folded = c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
      if (copy[static_cast<size_t>(k)] != folded) Fail("upper-cased copy differs", count);
    }
    if (file.lineCut != ref.cut[count]) Fail("cut mark differs from the rules", count);
    ++count;
  }
  if (count != expected.size()) Fail("fewer lines than the rules give", count);
  if (file.firstLineEnd != ref.firstEnd) Fail("first line end differs from the rules", count);
  platform::CloseText(file);
  if (platform::TakeIoError() != 0) Fail("close failed", count);
  return 0;
}
