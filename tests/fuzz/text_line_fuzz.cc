// The text-line reader on any bytes: every line it gives is at most the
// capacity long, nothing after the first 26 is read, and the lines, the lines
// marked as cut and the kind of the first line end are exactly those of the
// tests' plain reference of the line rules.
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

#include "platform/files/files_testing.h"
#include "platform/files/text_file.h"
#include "platform/process/io_error.h"
#include "platform/terminal/console_testing.h"
#include "tests/support/line_rules.h"

namespace {

constexpr int kLineCapacity = 140;
constexpr size_t kRefill = 1 << 16;  // the reader's buffer size, a boundary worth crossing

[[noreturn]] void Fail(const char* what, size_t line) {
  std::fprintf(stderr, "text_line: %s (line %zu)\n", what, line);
  std::abort();
}

// The first line end's kind as the reader reports it.
platform::LineEnd FirstLineEnd(const support::TextLines& text) {
  if (text.firstEnd == '\r') return platform::LineEnd::kCarriageReturn;
  if (text.firstEnd == '\n') return platform::LineEnd::kLineFeed;
  return platform::LineEnd::kNone;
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
    const char* base = std::getenv("TMPDIR");  // run.sh keeps it inside the build tree
    std::string dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                      "/tavix-text-line-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) Fail("no temporary directory", 0);
    return ScratchFile{dir, dir + "/input.txt"};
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

// The text files give way to keys through the terminal's hooks: a console in
// its start state, with no terminal and no keys, installs them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::testing::ResetConsoleModel();
  return 0;
}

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

  const support::TextLines ref = support::ReadTextLines(bytes, static_cast<size_t>(capacity));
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
                : platform::testing::ReadTextLine(file, line.data(), capacity);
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
  if (file.firstLineEnd != FirstLineEnd(ref)) Fail("first line end differs from the rules", count);
  platform::CloseText(file);
  if (platform::TakeIoError() != 0) Fail("close failed", count);
  return 0;
}
