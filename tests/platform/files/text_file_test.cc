// Text files: the line rules as byte fixtures, buffering across the 64 KiB
// pieces, writing, the pending-code rule, standard input and output, real
// faults (a full device, a file-size limit), the replacing form, and reading
// on past the first 26.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/terminal/console.h"
#include "platform/terminal/console_testing.h"
#include "tests/platform/system_fixture.h"
#include "tests/support/child_process.h"

namespace platformtest {
namespace {

using TextFileTest = SystemTest;
using platform::AtTextEnd;
using platform::CloseText;
using platform::CreateText;
using platform::CreateTextReplacing;
using platform::EndProcess;
using platform::FinishText;
using platform::LineEnd;
using platform::OpenTextRead;
using platform::testing::ReadTextLine;
using platform::SameFile;
using platform::SetIoError;
using platform::TakeIoError;
using platform::TextFile;
using platform::TextState;
using platform::WriteTextChar;
using platform::WriteTextLine;

// The text with a..z upper-cased and every other byte as it is.
std::string UpperCasedAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

// Writes bytes to in.txt and opens it for reading; false when the open fails.
bool OpenFixture(TextFile& file, const std::string& bytes) {
  support::WriteFile("in.txt", bytes);
  OpenTextRead(file, "in.txt");
  return TakeIoError() == 0;
}

// Reads the file as the line records do: while not at its end, one line.
// cuts, when given, counts the lines that lost characters. With upperCased,
// each line is read by ReadTextLineUpperCased and its copy is checked to be
// the line with a..z upper-cased.
std::vector<std::string> ReadAllLines(TextFile& file, int capacity, int* cuts = nullptr,
                                      bool upperCased = false) {
  std::vector<std::string> lines;
  if (cuts != nullptr) *cuts = 0;
  // Sixteen bytes past the capacity, the most a piece could overrun, must
  // keep what they held.
  constexpr size_t kPast = 16;
  std::vector<uint8_t> line(static_cast<size_t>(capacity) + kPast, 0xEE);
  std::vector<uint8_t> copy(static_cast<size_t>(capacity) + kPast, 0xEE);
  const auto untouchedPast = [capacity](const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin() + capacity, bytes.end(), [](uint8_t b) { return b == 0xEE; });
  };
  for (int guard = 0; guard < 100000; ++guard) {
    bool atEnd = AtTextEnd(file);
    EXPECT_EQ(TakeIoError(), 0);
    if (atEnd) break;
    int n = upperCased ? ReadTextLineUpperCased(file, line.data(), copy.data(), capacity)
                       : ReadTextLine(file, line.data(), capacity);
    EXPECT_EQ(TakeIoError(), 0);
    EXPECT_TRUE(untouchedPast(line)) << "wrote past capacity";
    EXPECT_TRUE(untouchedPast(copy)) << "wrote the copy past capacity";
    if (cuts != nullptr && file.lineCut) ++*cuts;
    lines.emplace_back(reinterpret_cast<const char*>(line.data()), static_cast<size_t>(n));
    if (upperCased) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.data()), static_cast<size_t>(n)),
                UpperCasedAscii(lines.back()))
          << "line " << lines.size();
    }
  }
  return lines;
}

// Writes one line to file, an open pipe output, closes it, and expects the
// reader at the pipe's other end to get that line and its line end, whole.
void WriteThroughToReader(TextFile& file, int reader) {
  WriteTextLine(file, "through");
  CloseText(file);
  EXPECT_EQ(TakeIoError(), 0);
  char got[32] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 9);
  EXPECT_STREQ(got, "through\r\n");
}

// Child processes only: files may grow to bytes.
void LimitFileSize(rlim_t bytes) {
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

struct LineCase {
  const char* what;                 // the rule shown
  std::string bytes;                // the file
  int capacity;                     // characters per line
  std::vector<std::string> lines;   // what reading gives
  int cuts = 0;                     // lines that lost characters
  LineEnd firstEnd = LineEnd::kNone;  // the kind of the first line end
};

TEST_F(TextFileTest, LineRules) {
  const std::string x200(200, 'x');
  const std::string x150(150, 'x');
  const std::string x139(139, 'x');
  const std::string x138(138, 'x');
  constexpr LineEnd kCr = LineEnd::kCarriageReturn;
  constexpr LineEnd kLf = LineEnd::kLineFeed;
  const std::vector<LineCase> cases = {
      {"a bare 10 ends a line", "A\nB\n", 140, {"A", "B"}, 0, kLf},
      {"a bare 10 after an empty line", "\n\nz", 140, {"", "", "z"}, 0, kLf},
      {"a long line loses its tail", x200 + "\r\nnext\r\n", 140, {x200.substr(0, 140), "next"},
       1, kCr},
      {"a long line ended by 10", x200 + "\nnext\n", 140, {x200.substr(0, 140), "next"}, 1, kLf},
      {"a line of exactly capacity", x150.substr(0, 140) + "\r\ny", 140,
       {x150.substr(0, 140), "y"}, 0, kCr},
      {"CR LF and CR alone end lines", "a\r\nb\rc\r\n", 140, {"a", "b", "c"}, 0, kCr},
      {"CR alone first", "a\rb\nc", 140, {"a", "b", "c"}, 0, kCr},
      {"mixed: the first line end decides the kind", "a\nb\r\nc\rd", 140, {"a", "b", "c", "d"},
       0, kLf},
      {"one 10 after a 13 belongs to the line end", "a\r\n\nb\r\n", 140, {"a", "", "b"}, 0,
       kCr},
      {"10 then 13: two line ends", "a\n\rb", 140, {"a", "", "b"}, 0, kLf},
      {"an empty line between", "a\r\r\nb", 140, {"a", "", "b"}, 0, kCr},
      {"a trailing line end gives no extra line", "x\r\n", 140, {"x"}, 0, kCr},
      {"a last line without a line end is whole", "one\r\nlast", 140, {"one", "last"}, 0, kCr},
      {"no line end at all", "only", 140, {"only"}, 0, LineEnd::kNone},
      {"an empty file has no line", "", 140, {}, 0, LineEnd::kNone},
      {"26 first: no line", "\x1a" "after\r\n", 140, {}, 0, LineEnd::kNone},
      {"26 ends the text mid-line", "one\r\ntwo\x1athree\r\n", 140, {"one", "two"}, 0, kCr},
      {"26 before any line end", "one\x1a\n", 140, {"one"}, 0, LineEnd::kNone},
      {"26 after a line end", "a\r\n\x1a" "b\r\n", 140, {"a"}, 0, kCr},
      {"26 in a long line's tail", x150 + "\x1a" "rest\r\n", 140, {x150.substr(0, 140)}, 1,
       LineEnd::kNone},
      {"13 then 26: the 26 still ends the text", "a\r\x1a\n", 140, {"a"}, 0, kCr},
      {"capacity 0 still moves past the line", "abc\r\ndef\r\n", 0, {"", ""}, 2, kCr},
      // Cuts and UTF-8: the character that holds bytes 140 and 141 goes whole.
      {"a 2-byte character across byte 140", x139 + "\xc3\xa9tail\n", 140, {x139}, 1, kLf},
      {"a 3-byte character across byte 140", x138 + "\xe2\x82\xactail\n", 140, {x138}, 1, kLf},
      {"a 3-byte character from byte 140", x139 + "\xe2\x82\xac\n", 140, {x139}, 1, kLf},
      {"a 4-byte character across byte 140", x138 + "\xf0\x9f\x98\x80\n", 140, {x138}, 1,
       kLf},
      {"a 2-byte character ending at byte 140", x138 + "\xc3\xa9tail\n", 140,
       {x138 + "\xc3\xa9"}, 1, kLf},
      {"a 2-byte character as the whole tail of a 141-byte line", x139 + "\xc3\xa9", 140, {x139},
       1, LineEnd::kNone},
      {"a lead byte without its continuation is cut at 140", x139 + "\xc3" "ab\n", 140,
       {x139 + "\xc3"}, 1, kLf},
      {"an overlong form is cut at 140", x139 + "\xc0\xafz\n", 140, {x139 + "\xc0"}, 1, kLf},
      {"a surrogate is cut at 140", x138 + "\xed\xa0\x80z\n", 140, {x138 + "\xed\xa0"}, 1,
       kLf},
      {"a 140-byte line that ends inside a character is kept whole", x138 + "\xe2\x82\r\n", 140,
       {x138 + "\xe2\x82"}, 0, kCr},
      {"stray continuation bytes are cut at 140", x138 + "\x80\x80\x80z\n", 140,
       {x138 + "\x80\x80"}, 1, kLf},
      {"Latin-1 text is cut at 140", x139 + "\xe9\xe9\n", 140, {x139 + "\xe9"}, 1, kLf},
  };
  for (const LineCase& c : cases) {
    for (bool upperCased : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (upperCased ? ", with the upper-cased copy" : ""));
      TextFile file;
      ASSERT_TRUE(OpenFixture(file, c.bytes));
      int cuts = 0;
      EXPECT_EQ(ReadAllLines(file, c.capacity, &cuts, upperCased), c.lines);
      EXPECT_EQ(cuts, c.cuts);
      EXPECT_EQ(file.firstLineEnd, c.firstEnd);
      CloseText(file);
    }
  }
}

// A line's end is looked for thirty-two or sixteen bytes at a time, and
// within a piece only among the bytes below 32: line ends at every place in
// and around the pieces of the first hundred bytes, other control codes and
// codes 128 up whose low bits are a line end's beside them, lines that end
// where the room does, and the upper-cased copy beside each.
TEST_F(TextFileTest, LineEndsAtEveryPlaceOfABlock) {
  const std::string letters =
      "abcdefghijklmnopqrstuvwxyz@[`{ABZ\xe9\xc3\xa9~\t\x1f\x01\x0c\x8d\x8a\x9a\x1b ";
  for (int length = 0; length <= 100; ++length) {
    for (const char* end : {"\r\n", "\r", "\n", "\x1a"}) {
      std::string line;
      for (int k = 0; k < length; ++k) line += letters[static_cast<size_t>(k) % letters.size()];
      const std::string text = line + end + "Next line" + end;
      for (int capacity : {length, length + 1, length + 15, 140}) {
        SCOPED_TRACE("length " + std::to_string(length) + ", capacity " +
                     std::to_string(capacity) + ", end " + std::to_string(end[0]));
        support::WriteFile("in.txt", text);
        TextFile file;
        OpenTextRead(file, "in.txt");
        ASSERT_EQ(TakeIoError(), 0);
        std::vector<std::string> expected;  // a 26 first in the file: no line at all
        if (end[0] != '\x1a' || length > 0) expected.push_back(line);
        if (end[0] != '\x1a') expected.push_back(std::string("Next line").substr(0, capacity));
        EXPECT_EQ(ReadAllLines(file, capacity, nullptr, true), expected);
        CloseText(file);
      }
    }
  }
}

// The fold touches a..z only: the letters' neighbours, capitals, control
// codes and every code from 128 up stay as they are.
TEST_F(TextFileTest, UpperCasedCopyFoldsOnlyAToZ) {
  std::string all;
  for (int c = 0; c < 256; ++c) {
    if (c != 10 && c != 13 && c != 26) all += static_cast<char>(c);
  }
  support::WriteFile("in.txt", all.substr(0, 120) + "\n" + all.substr(120) + "\n");
  TextFile file;
  OpenTextRead(file, "in.txt");
  EXPECT_EQ(ReadAllLines(file, 140, nullptr, true),
            (std::vector<std::string>{all.substr(0, 120), all.substr(120)}));
  CloseText(file);
}

// Lines and line ends that straddle the 64 KiB pieces the file is read in.
TEST_F(TextFileTest, LinesAcrossBufferPieces) {
  const uint32_t piece = TextFile::kBufferBytes;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  std::string filler;  // 6553 lines of 10 bytes: the next line starts 6 bytes before a piece ends
  std::vector<std::string> fillerLines;
  for (int i = 0; i < 6553; ++i) {
    filler += "abcdefgh\r\n";
    fillerLines.push_back("abcdefgh");
  }
  std::vector<std::string> straddling = fillerLines;
  straddling.push_back("0123456789");
  const std::string longTail(piece - 1, 'x');  // its 13 is the last byte of a piece
  const std::string lead = std::string(piece - 142, 'a') + "\r\n";  // the next line at piece - 140
  const std::string leadBy139 = std::string(piece - 141, 'a') + "\r\n";  // the next at piece - 139
  std::string mixed200;  // 200 characters, no two neighbours alike
  for (int k = 0; k < 200; ++k) mixed200 += "aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789"[k % 36];
  std::vector<Case> cases = {
      {"a line across the boundary", filler + "0123456789\r\n", straddling},
      {"13 at the end of a piece, 10 at the start of the next",
       longTail + "\r\nz", {longTail.substr(0, 140), "z"}},
      {"the tail skipped across two pieces", std::string(2 * piece + 5, 'y') + "\r\nq",
       {std::string(140, 'y'), "q"}},
      // A line that starts 140 bytes before a piece ends: its byte 141 is the
      // first of the next piece.
      {"a 2-byte character across the cut and the pieces",
       lead + std::string(139, 'y') + "\xc3\xa9zz\n", {std::string(140, 'a'), std::string(139, 'y')}},
      {"a 4-byte character across the cut and the pieces",
       lead + std::string(138, 'y') + "\xf0\x9f\x98\x80z\n",
       {std::string(140, 'a'), std::string(138, 'y')}},
      {"a bare 10 at the start of a piece", lead + std::string(140, 'y') + "\nz",
       {std::string(140, 'a'), std::string(140, 'y'), "z"}},
      // A long line that starts 139 bytes before a piece ends: its byte 140,
      // the last one kept, is the first of the next piece.
      {"a long line whose byte 140 starts the next piece", leadBy139 + mixed200 + "\r\nz",
       {std::string(140, 'a'), mixed200.substr(0, 140), "z"}},
  };
  // A line of 40 bytes that starts `before` bytes ahead of a piece's end, so
  // that the piece ends inside a block or at its edge; and a line that ends
  // with a 13 as the piece's last byte, its 10 the next piece's first.
  const std::string forty = "Mixed case line, forty bytes long: abcde";
  for (uint32_t before : {1u, 8u, 15u, 16u, 17u, 31u, 32u, 33u}) {
    const std::string lead = std::string(piece - before - 2, 'a') + "\r\n";
    cases.push_back({"40 bytes across a piece's end", lead + forty + "\r\nz",
                     {std::string(140, 'a'), forty, "z"}});
    const std::string shorter = forty.substr(0, before - 1);
    cases.push_back({"a 13 as a piece's last byte", lead + shorter + "\r\nz",
                     {std::string(140, 'a'), shorter, "z"}});
  }
  for (const Case& c : cases) {
    for (bool upperCased : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (upperCased ? ", with the upper-cased copy" : ""));
      TextFile file;
      ASSERT_TRUE(OpenFixture(file, c.bytes));
      EXPECT_EQ(ReadAllLines(file, 140, nullptr, upperCased), c.lines);
      CloseText(file);
    }
  }
}

TEST_F(TextFileTest, ReopeningRestartsAtTheBeginning) {
  support::WriteFile("in.txt", "first\r\nsecond\r\n");
  TextFile file;
  OpenTextRead(file, "in.txt");
  uint8_t line[140];
  ASSERT_EQ(ReadTextLine(file, line, 140), 5);
  OpenTextRead(file, "in.txt");
  ASSERT_EQ(TakeIoError(), 0);
  EXPECT_EQ(ReadAllLines(file, 140), (std::vector<std::string>{"first", "second"}));
}

TEST_F(TextFileTest, WritesLinesAndCharacters) {
  TextFile file;
  CreateText(file, "out.txt");
  ASSERT_EQ(TakeIoError(), 0);
  WriteTextLine(file, "b");
  WriteTextLine(file, "");
  WriteTextLine(file, std::string("a\0z", 3));
  WriteTextChar(file, 26);
  CloseText(file);
  ASSERT_EQ(TakeIoError(), 0);
  EXPECT_EQ(support::ReadFile("out.txt"), std::string("b\r\n\r\na\0z\r\n\x1a", 11));
  EXPECT_EQ(file.state, TextState::kClosed);
}

TEST_F(TextFileTest, LargeOutputArrivesWhole) {
  TextFile file;
  CreateText(file, "out.txt");
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    std::string line = std::to_string(i * 7919) + std::string(static_cast<size_t>(i % 97), 'k');
    WriteTextLine(file, line);
    expected += line + "\r\n";
  }
  CloseText(file);
  ASSERT_EQ(TakeIoError(), 0);
  EXPECT_EQ(support::ReadFile("out.txt"), expected);
}

// A piece goes out only when bytes meet a full buffer: a line that fills it
// to its last byte waits for the next bytes (or the close), and a line that
// does not fit sends the full piece out partway. So a failing write is seen
// at the line it always was.
TEST_F(TextFileTest, AFullBufferGoesOutWithTheNextBytes) {
  const size_t piece = TextFile::kBufferBytes;
  struct Case {
    const char* what;
    bool bareLineFeeds;               // lines end with 10 alone
    std::vector<std::string> lines;   // written in order
    std::vector<size_t> sizes;        // the file's size after each line
  };
  const std::string half(piece / 2 - 2, 'h');  // with 13 10: half the buffer
  const std::vector<Case> cases = {
      {"13 10 fills the buffer to its last byte", false, {half, half, "x"}, {0, 0, piece}},
      {"10 alone fills it", true, {std::string(piece - 1, 'b'), "", "y"}, {0, piece, piece}},
      {"a line that does not fit", false, {std::string(piece - 2, 'c'), "ab"}, {0, piece}},
      {"the line end does not fit", false, {std::string(piece - 3, 'd'), "e"}, {0, piece}},
      {"the 10 of 13 10 alone does not fit", false, {std::string(piece - 4, 'f'), "g"},
       {0, piece}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::WriteFile("out.txt", "");  // an existing file is written in place, piece by piece
    TextFile file;
    CreateText(file, "out.txt");
    ASSERT_EQ(TakeIoError(), 0);
    if (c.bareLineFeeds) SetTextLineEnd(file, LineEnd::kLineFeed);
    std::string expected;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      WriteTextLine(file, c.lines[i]);
      ASSERT_EQ(TakeIoError(), 0);
      expected += c.lines[i] + (c.bareLineFeeds ? "\n" : "\r\n");
      EXPECT_EQ(support::ReadFile("out.txt").value_or("").size(), c.sizes[i]) << "after line " << i + 1;
    }
    CloseText(file);
    ASSERT_EQ(TakeIoError(), 0);
    EXPECT_EQ(support::ReadFile("out.txt"), expected);
  }
}

// A new output has no name until it is complete: CloseText links it under
// its name, mode 0666 less the umask. A name another made meanwhile stays as
// it is, and the new file is dropped (nameTaken, no code); abandoned, it
// leaves nothing. Where files with no name cannot be made, it has its name
// from the start, as an existing file has.
// A new file gets its name only once its data is synced, and keeps it only
// when every step of its end succeeded: a sync, a link or a close that fails
// leaves no file under the name (the fallback's named file removed again),
// with the step's code recorded.
TEST_F(TextFileTest, ANewFileIsNamedOnlyWhenComplete) {
  using support::EnvCall;
  struct Case {
    const char* what;
    bool fallback = false;           // files with no name refused
    bool keep = true;                // FinishText's choice
    bool otherMakesTheName = false;  // another file gets the name while this one is written
    std::optional<EnvCall> fault = std::nullopt;  // the step that fails with EIO
    std::optional<std::string> after = std::nullopt;  // out.txt afterwards
    bool nameTaken = false;          // as CloseText leaves it
    int code = 0;                    // recorded by the end
  };
  const Case cases[] = {
      {.what = "closed", .keep = true, .after = "new\r\n"},
      {.what = "abandoned", .keep = false, .after = std::nullopt},
      {.what = "name taken meanwhile", .keep = true, .otherMakesTheName = true,
       .after = "the other's", .nameTaken = true},
      {.what = "sync fails", .fault = EnvCall::kDataSync, .code = 160},
      {.what = "link fails", .fault = EnvCall::kLink, .code = 162},
      {.what = "close after the link fails", .fault = EnvCall::kCloseOutput, .code = 160},
      {.what = "fallback, closed", .fallback = true, .keep = true, .after = "new\r\n"},
      {.what = "fallback, abandoned", .fallback = true, .keep = false, .after = std::nullopt},
      {.what = "fallback, sync fails", .fallback = true, .fault = EnvCall::kDataSync,
       .code = 160},
      {.what = "fallback, close fails", .fallback = true, .fault = EnvCall::kCloseOutput,
       .code = 160},
  };
  const mode_t previous = umask(027);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::ResetFaults();  // the last case's fault fails every call of its kind
    support::RefuseUnnamedFiles(c.fallback);
    TextFile file;
    CreateText(file, "out.txt");
    ASSERT_EQ(TakeIoError(), 0);
    EXPECT_EQ(support::PathExists("out.txt"), c.fallback) << "named before it is complete";
    WriteTextLine(file, "new");
    if (c.otherMakesTheName) support::WriteFile("out.txt", "the other's");
    if (c.fault) support::FailCall(*c.fault, 1, EIO, support::kEveryCall);
    if (c.keep) {
      CloseText(file);
    } else {
      FinishText(file, false);
    }
    EXPECT_EQ(TakeIoError(), c.code);
    EXPECT_EQ(file.nameTaken, c.nameTaken);
    EXPECT_EQ(support::ReadFile("out.txt"), c.after);
    if (c.after && !c.otherMakesTheName) {
      EXPECT_EQ(PermissionBits("out.txt"), 0640u);
    }
    EXPECT_EQ(support::DirectoryEntries().size(), c.after ? 1u : 0u);
    remove("out.txt");
  }
  umask(previous);
}

// Where files with no name cannot be made, a new output has its name from
// the start, and every end of the process before it is kept removes it, an
// ending signal included: no end but a kill leaves a new output that is not
// complete. Another's file made under the name meanwhile stays.
TEST_F(TextFileTest, NoEndLeavesANewOutputNotYetComplete) {
  for (bool anothersFile : {false, true}) {
    for (const ProcessEnd& c : ProcessEnds(160)) {
      SCOPED_TRACE(std::string(c.what) + (anothersFile ? ", another's file under the name" : ""));
      EXPECT_EXIT(
          {
            support::RefuseUnnamedFiles();
            TextFile file;
            CreateText(file, "out.txt");
            WriteTextLine(file, "new");
            platform::FlushText(file);
            if (anothersFile) {
              remove("out.txt");
              support::WriteFile("out.txt", "the other's");
            }
            c.end();
          },
          ::testing::ExitedWithCode(c.code), "");
      EXPECT_EQ(support::ReadFile("out.txt"),
                anothersFile ? std::optional<std::string>("the other's") : std::nullopt);
      remove("out.txt");
    }
  }
}

// An existing regular file, named or as standard output, is written under
// an exclusive lock taken before anything of it is cut: while another run
// holds it, the create waits, and a waiting key ends the wait with the file
// untouched (gaveWay set, no code). Once the other lets go, the whole text
// is written, and nothing of the old text stays after it.
TEST_F(TextFileTest, AnExistingOutputIsWrittenUnderALock) {
  for (bool standard : {false, true}) {
    for (bool keyPressed : {true, false}) {
      SCOPED_TRACE(std::string(standard ? "standard output" : "named") +
                   (keyPressed ? ", a key pressed while it waits" : ", the lock let go"));
      support::WriteFile("out.txt", "the other run's text, longer than this one's\r\n");
      const int other = open("out.txt", O_RDONLY | O_CLOEXEC);
      ASSERT_GE(other, 0);
      ASSERT_EQ(flock(other, LOCK_EX), 0);
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        if (standard) {
          const int fd = open("out.txt", O_WRONLY | O_CLOEXEC);
          if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(97);
        }
        if (keyPressed) platform::testing::ScriptKeys("x");
        TextFile file;
        CreateText(file, standard ? "" : "out.txt");
        if (TakeIoError() != 0) _exit(96);
        if (file.gaveWay) _exit(keyPressed ? 0 : 95);
        WriteTextLine(file, "mine");
        CloseText(file);
        _exit(TakeIoError() == 0 && !keyPressed ? 0 : 94);
      }
      // A child that gives way ends while the lock is held; one that waits for
      // it is given a while to be cut or written wrongly.
      int status = 0;
      if (keyPressed) {
        ASSERT_EQ(waitpid(child, &status, 0), child);
      } else {
        usleep(200000);
      }
      EXPECT_EQ(support::ReadFile("out.txt"), "the other run's text, longer than this one's\r\n")
          << "cut or written while another run held it";
      flock(other, LOCK_UN);
      close(other);
      if (!keyPressed) {
        ASSERT_EQ(waitpid(child, &status, 0), child);
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      EXPECT_EQ(support::ReadFile("out.txt"),
                keyPressed ? "the other run's text, longer than this one's\r\n" : "mine\r\n");
      remove("out.txt");
    }
  }
}

// A pipe takes no lock: one held on it by another run does not hold up the
// write (a waiting key would make a lock wait give way, and none is taken).
TEST_F(TextFileTest, APipeOutputTakesNoLock) {
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  const int reader = open("pipe", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int other = open("pipe", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  platform::testing::ScriptKeys("x");
  TextFile file;
  CreateText(file, "pipe");
  ASSERT_EQ(TakeIoError(), 0);
  EXPECT_FALSE(file.gaveWay) << "waited for a lock on a pipe";
  WriteThroughToReader(file, reader);
  close(other);
  close(reader);
}

TEST_F(TextFileTest, CreateTruncatesAnExistingFile) {
  support::WriteFile("out.txt", std::string(1000, 'o'));
  TextFile file;
  CreateText(file, "out.txt");
  WriteTextLine(file, "new");
  CloseText(file);
  ASSERT_EQ(TakeIoError(), 0);
  EXPECT_EQ(support::ReadFile("out.txt"), "new\r\n");
}

// A file without write permission bits is read-only for every user, root
// included, whom the system would let write it: neither create cuts it.
TEST_F(TextFileTest, CreatingOverAFileWithoutWriteBitsIsRefused) {
  for (bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing" : "in place");
    support::WriteFile("data.txt", "original\r\n");
    ASSERT_EQ(chmod("data.txt", 0444), 0);
    TextFile file;
    if (replacing) {
      CreateTextReplacing(file, "data.txt");
    } else {
      CreateText(file, "data.txt");
    }
    EXPECT_EQ(TakeIoError(), 5);
    EXPECT_EQ(file.state, TextState::kClosed);
    EXPECT_EQ(support::ReadFile("data.txt"), "original\r\n");
    EXPECT_EQ(support::DirectoryEntries(), std::vector<std::string>{"data.txt"});
    ASSERT_EQ(chmod("data.txt", 0644), 0);
  }
  // A new file is made even when the mask leaves it no write bits.
  mode_t previous = umask(0222);
  TextFile file;
  CreateText(file, "new.txt");
  umask(previous);
  EXPECT_EQ(TakeIoError(), 0);
  WriteTextLine(file, "new");
  CloseText(file);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(support::ReadFile("new.txt"), "new\r\n");
}

// An early end loses what is still buffered and nothing that went out before
// to a file written in place; a new file, never named, leaves nothing.
TEST_F(TextFileTest, EndProcessLosesOnlyTheBufferedText) {
  EXPECT_EXIT(
      {
        TextFile file;
        CreateText(file, "new.txt");
        for (int i = 0; i < 10000; ++i) WriteTextLine(file, "0123456789");
        EndProcess(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(support::DirectoryEntries(), std::vector<std::string>{});
  support::WriteFile("out.txt", "old");
  EXPECT_EXIT(
      {
        TextFile file;
        CreateText(file, "out.txt");
        for (int i = 0; i < 10000; ++i) WriteTextLine(file, "0123456789");
        EndProcess(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::string onDisk = support::ReadFile("out.txt").value_or("");
  std::string all;
  for (int i = 0; i < 10000; ++i) all += "0123456789\r\n";
  EXPECT_LT(onDisk.size(), all.size());
  EXPECT_GT(onDisk.size(), 0u);
  EXPECT_EQ(onDisk, all.substr(0, onDisk.size()));
}

TEST_F(TextFileTest, PendingCodeStopsTextOperations) {
  support::WriteFile("in.txt", "line\r\nmore\r\n");
  TextFile in;
  OpenTextRead(in, "in.txt");
  TextFile out;
  CreateText(out, "out.txt");
  SetIoError(101);
  uint8_t line[140];
  EXPECT_EQ(ReadTextLine(in, line, 140), 0);
  EXPECT_FALSE(AtTextEnd(in));
  WriteTextLine(out, "lost");
  WriteTextChar(out, 'c');
  CloseText(out);  // closing ignores the pending code
  EXPECT_EQ(TakeIoError(), 101);
  EXPECT_EQ(support::ReadFile("out.txt").value_or(""), "");
  // Nothing was consumed while the code was pending.
  EXPECT_EQ(ReadAllLines(in, 140), (std::vector<std::string>{"line", "more"}));
}

TEST_F(TextFileTest, OpenAndCreateFailures) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  support::WriteFile("plain", "x");
  struct Case {
    const char* name;
    bool create;
    int code;
  };
  const Case cases[] = {
      {"missing.txt", false, 2},
      {"nodir/missing.txt", false, 3},
      {"plain/missing.txt", false, 3},
      {"nodir/out.txt", true, 3},
      {"sub", true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextFile file;
    if (c.create) {
      CreateText(file, c.name);
    } else {
      OpenTextRead(file, c.name);
    }
    EXPECT_EQ(TakeIoError(), c.code);
    EXPECT_EQ(file.state, TextState::kClosed);
  }
}

TEST_F(TextFileTest, ReadingADirectoryIsAccessDenied) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  TextFile file;
  OpenTextRead(file, "sub");
  int openCode = TakeIoError();
  if (openCode == 0) {
    EXPECT_FALSE(AtTextEnd(file));
    EXPECT_EQ(TakeIoError(), 5);
  } else {
    EXPECT_EQ(openCode, 5);
  }
}

TEST_F(TextFileTest, WrongStateGivesFileNotOpenCodes) {
  support::WriteFile("in.txt", "a\r\n");
  uint8_t line[8];
  TextFile closed;
  EXPECT_EQ(ReadTextLine(closed, line, 8), 0);
  EXPECT_EQ(TakeIoError(), 103);
  WriteTextLine(closed, "x");
  EXPECT_EQ(TakeIoError(), 103);
  TextFile writing;
  CreateText(writing, "out.txt");
  EXPECT_FALSE(AtTextEnd(writing));
  EXPECT_EQ(TakeIoError(), 104);
  TextFile reading;
  OpenTextRead(reading, "in.txt");
  WriteTextChar(reading, 'x');
  EXPECT_EQ(TakeIoError(), 105);
}

// A disk that takes no more: 101, from the device that is always full.
TEST_F(TextFileTest, FullDiskWriteIs101) {
  TextFile file;
  CreateText(file, "/dev/full");
  if (TakeIoError() != 0) GTEST_SKIP() << "no /dev/full";
  WriteTextLine(file, "x");
  EXPECT_EQ(TakeIoError(), 0);  // still in the buffer
  CloseText(file);
  EXPECT_EQ(TakeIoError(), 101);
}

// A file-size limit: the write fails with 101 and the process is not killed.
TEST_F(TextFileTest, FileSizeLimitIs101) {
  EXPECT_EXIT(
      {
        LimitFileSize(1000);
        TextFile file;
        CreateText(file, "out.txt");
        for (int i = 0; i < 20000; ++i) WriteTextLine(file, "0123456789");
        CloseText(file);
        _exit(TakeIoError());
      },
      ::testing::ExitedWithCode(101), "");
}

TEST_F(TextFileTest, EmptyNameReadsStandardInput) {
  support::WriteFile("in.txt", "from\r\nstdin");
  int fd = open("in.txt", O_RDONLY);
  ASSERT_EQ(dup2(fd, STDIN_FILENO), STDIN_FILENO);
  close(fd);
  TextFile file;
  OpenTextRead(file, "");
  ASSERT_EQ(TakeIoError(), 0);
  EXPECT_TRUE(file.isStandard);
  EXPECT_EQ(ReadAllLines(file, 140), (std::vector<std::string>{"from", "stdin"}));
  CloseText(file);
  EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1) << "standard input was closed";
}

TEST_F(TextFileTest, EmptyNameWritesStandardOutput) {
  int saved = dup(STDOUT_FILENO);
  int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_EQ(dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
  close(fd);
  TextFile file;
  CreateText(file, "");
  ASSERT_EQ(TakeIoError(), 0);
  WriteTextLine(file, "to stdout");
  CloseText(file);
  EXPECT_EQ(TakeIoError(), 0);
  bool open = fcntl(STDOUT_FILENO, F_GETFD) != -1;
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_TRUE(open) << "standard output was closed";
  EXPECT_EQ(support::ReadFile("out.txt"), "to stdout\r\n");
}

// ---- Sorting a file onto itself ---------------------------------------------

TEST_F(TextFileTest, SameFileFollowsDeviceAndInode) {
  support::WriteFile("a.txt", "a");
  support::WriteFile("b.txt", "a");
  ASSERT_EQ(mkdir("sub", 0755), 0);
  ASSERT_EQ(link("a.txt", "sub/hard.txt"), 0);
  ASSERT_EQ(symlink("../a.txt", "sub/soft.txt"), 0);
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"a.txt", "a.txt", true},        {"a.txt", "./a.txt", true},
      {"a.txt", "sub/../a.txt", true}, {"a.txt", "sub/hard.txt", true},
      {"a.txt", "sub/soft.txt", true}, {"a.txt", "b.txt", false},
      {"a.txt", "missing", false},     {"missing", "missing", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " vs " << c.b;
  }
}

std::vector<std::string> Temporaries(const std::vector<std::string>& names) {
  std::vector<std::string> temps;
  for (const std::string& n : names) {
    if (n.find(".tavix-") != std::string::npos) temps.push_back(n);
  }
  return temps;
}

// The temporary has no name while it is written, so nothing of it can stay
// behind; only where files with no name cannot be made does it have a hidden
// one beside the target. Either way the original stays until the close, and
// the new file has the original's permission bits whatever the umask: 0664
// under 022, which would take the group's write from a file made plainly.
TEST_F(TextFileTest, ReplacingKeepsTheOriginalUntilClose) {
  const mode_t previous = umask(022);
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "named temporary" : "temporary with no name");
    support::RefuseUnnamedFiles(fallback);
    support::WriteFile("data.txt", "old\r\n");
    ASSERT_EQ(chmod("data.txt", 0664), 0);
    ino_t before = Inode("data.txt");
    TextFile file;
    CreateTextReplacing(file, "data.txt");
    ASSERT_EQ(TakeIoError(), 0);
    WriteTextLine(file, "new");
    WriteTextChar(file, 26);
    EXPECT_EQ(support::ReadFile("data.txt"), "old\r\n");
    std::vector<std::string> temps = Temporaries(support::DirectoryEntries());
    struct stat temporary;
    ASSERT_EQ(fstat(file.fd, &temporary), 0);
    EXPECT_EQ(temporary.st_mode & 07777, 0664u);
    if (fallback) {
      ASSERT_EQ(temps.size(), 1u);
      EXPECT_EQ(temps[0].rfind(".data.txt.tavix-", 0), 0u) << temps[0];
      EXPECT_EQ(Inode(temps[0]), temporary.st_ino);
    } else {
      EXPECT_EQ(temps, std::vector<std::string>{});
      EXPECT_EQ(temporary.st_nlink, 0u);
    }
    CloseText(file);
    ASSERT_EQ(TakeIoError(), 0);
    EXPECT_EQ(support::ReadFile("data.txt"), "new\r\n\x1a");
    EXPECT_EQ(PermissionBits("data.txt"), 0664u);
    EXPECT_NE(Inode("data.txt"), before);
    EXPECT_EQ(support::DirectoryEntries(), std::vector<std::string>{"data.txt"});
  }
  umask(previous);
}

// FinishText keeps a file as CloseText does, or abandons it: a replacing
// file's temporary goes and the original stays as it was; a file written in
// place keeps only what reached it, and what its buffer held is dropped.
TEST_F(TextFileTest, FinishTextKeepsOrAbandonsTheFile) {
  struct Case {
    const char* name;
    bool replacing;     // created by CreateTextReplacing, else by CreateText
    bool keep;          // FinishText's choice
    std::string after;  // data.txt afterwards
  };
  const Case cases[] = {
      {"replacing, kept", true, true, "new\r\n"},
      {"replacing, abandoned", true, false, "old\r\n"},
      {"in place, kept", false, true, "new\r\n"},
      {"in place, abandoned", false, false, ""},  // emptied by the create, then nothing written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::WriteFile("data.txt", "old\r\n");
    TextFile file;
    if (c.replacing) {
      CreateTextReplacing(file, "data.txt");
    } else {
      CreateText(file, "data.txt");
    }
    ASSERT_EQ(TakeIoError(), 0);
    WriteTextLine(file, "new");
    FinishText(file, c.keep);
    EXPECT_EQ(TakeIoError(), 0);
    EXPECT_EQ(file.state, TextState::kClosed);
    EXPECT_EQ(support::ReadFile("data.txt"), c.after);
    EXPECT_EQ(support::DirectoryEntries(), std::vector<std::string>{"data.txt"}) << "no temporary left";
    FinishText(file, c.keep);  // closed: nothing
    EXPECT_EQ(TakeIoError(), 0);
  }
}

// The value of the extended attribute name of path, or nullopt.
std::optional<std::string> Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  if (n < 0) return std::nullopt;
  return std::string(value, static_cast<size_t>(n));
}

// An access ACL as the system keeps it in system.posix_acl_access: the owner
// rw, the user nobody rw, the owning group r, the mask rw, others r (mode 0664).
std::string AccessAcl() {
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 6, 65534}, {0x04, 4, ~0u}, {0x10, 6, ~0u},
                           {0x20, 4, ~0u}};
  const uint32_t version = 2;
  std::string blob(reinterpret_cast<const char*>(&version), sizeof version);
  blob.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return blob;
}

// A file replaced by its new text stays what it was: its extended
// attributes (user ones, an ACL), its special bits, and, where a new file
// cannot take the place of all its names or be given its owner, the file
// itself, written back in place. Where the file system refuses an attribute
// the case is skipped, and says so.
TEST_F(TextFileTest, ReplacingKeepsWhatTheFileIs) {
  struct Case {
    const char* what;
    std::function<bool()> plant;  // makes data.txt what the case needs; false: not here
    bool writtenBack;             // the same inode, rewritten, else a new file renamed over it
    std::function<void()> check;  // what must have stayed
    bool unprivileged = false;    // replaced by nobody, the file root's
  };
  const Case cases[] = {
      {"a user attribute",
       [] { return setxattr("data.txt", "user.note", "kept", 4, 0) == 0; }, false,
       [] { EXPECT_EQ(Attribute("data.txt", "user.note"), "kept"); }},
      {"an access ACL",
       [] {
         const std::string acl = AccessAcl();
         return setxattr("data.txt", "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
       },
       false,
       [] {
         EXPECT_EQ(Attribute("data.txt", "system.posix_acl_access"), AccessAcl());
         EXPECT_EQ(PermissionBits("data.txt"), 0664u);
       }},
      {"setgid, setuid and sticky bits", [] { return chmod("data.txt", 07755) == 0; }, false,
       [] {
         struct stat st;
         ASSERT_EQ(stat("data.txt", &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 07755u);
       }},
      {"a second name", [] { return link("data.txt", "other.txt") == 0; }, true,
       [] {
         EXPECT_EQ(support::ReadFile("other.txt"), "new\r\n\x1a");
         remove("other.txt");
       }},
      {"an owner the user may not give", [] { return geteuid() == 0; }, true,
       [] {
         struct stat st;
         ASSERT_EQ(stat("data.txt", &st), 0);
         EXPECT_EQ(st.st_uid, 0u);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::WriteFile("data.txt", "old\r\nlonger than the new text\r\n");
    ASSERT_EQ(chmod("data.txt", c.unprivileged ? 0666 : 0644), 0);
    if (!c.plant()) {
      std::printf("[ SKIPPED  ] %s: the file system or the user refuses it here\n", c.what);
      remove("data.txt");
      continue;
    }
    const ino_t before = Inode("data.txt");
    if (c.unprivileged) {
      ASSERT_EQ(chmod(".", 0777), 0);
    }
    support::ChildEnd end = support::RunInChild([&c] {
      if (c.unprivileged && (setgid(65534) != 0 || setuid(65534) != 0)) EndProcess(97);
      TextFile file;
      CreateTextReplacing(file, "data.txt");
      WriteTextLine(file, "new");
      WriteTextChar(file, 26);
      CloseText(file);
      EndProcess(TakeIoError());
    });
    chmod(".", 0700);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exitCode, 0) << end.errorText;
    EXPECT_EQ(support::ReadFile("data.txt"), "new\r\n\x1a");
    EXPECT_EQ(Inode("data.txt") == before, c.writtenBack);
    c.check();
    EXPECT_EQ(support::DirectoryEntries(), std::vector<std::string>{"data.txt"})
        << "no temporary left";
    remove("data.txt");
  }
}

// A file written back in place holds the ending signals while its text is
// copied and synced: SIGTERM sent once the complete temporary has its name
// (the copy starts then) ends the process only afterwards, so the file is
// never left in part: it is the whole new text (or, for a signal that came
// before the copy, the old one, the new beside it).
TEST_F(TextFileTest, AnEndingSignalNeverLeavesAFileWrittenBackInPart) {
  const std::string line(99, 'n');  // 101 bytes with its line end
  const int lines = 200000;         // 20 MB: the copy takes a while
  const std::string old(static_cast<size_t>(lines) * 101, 'o');
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const std::string& name : support::DirectoryEntries()) remove(name.c_str());
    support::WriteFile("data.txt", old);
    ASSERT_EQ(link("data.txt", "other.txt"), 0);  // a second name: written back in place
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, ".", IN_CREATE | IN_MOVED_TO), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TextFile file;
      CreateTextReplacing(file, "data.txt");
      for (int i = 0; i < lines; ++i) WriteTextLine(file, line);
      CloseText(file);
      _exit(TakeIoError());
    }
    // The temporary got its name: the copy is about to start. Told by the
    // directory's own events, so a name that a busy machine lets come and go
    // between two looks is seen all the same.
    bool named = false;
    char events[4096] __attribute__((aligned(alignof(inotify_event))));
    for (pollfd ready{watch, POLLIN, 0}; !named && poll(&ready, 1, 20000) == 1;) {
      const ssize_t got = read(watch, events, sizeof events);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len > 0 && std::string_view(event->name).starts_with(".data.txt.tavix-")) {
          named = true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    EXPECT_TRUE(named) << "the temporary never got its name";
    kill(child, SIGTERM);
    close(watch);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::optional<std::string> text = support::ReadFile("data.txt");
    ASSERT_TRUE(text.has_value());
    std::string whole;
    for (int i = 0; i < lines; ++i) whole += line + "\r\n";
    EXPECT_TRUE(*text == whole || *text == old)
        << "left in part: " << text->size() << " bytes, " << std::count(text->begin(), text->end(), 'n')
        << " of them new";
  }
  for (const std::string& name : support::DirectoryEntries()) remove(name.c_str());
}

TEST_F(TextFileTest, ReplacingThroughALinkReplacesTheLinkedFile) {
  ASSERT_EQ(mkdir("real", 0755), 0);
  support::WriteFile("real/data.txt", "old\r\n");
  ASSERT_EQ(symlink("real/data.txt", "link.txt"), 0);
  TextFile file;
  CreateTextReplacing(file, "link.txt");
  WriteTextLine(file, "new");
  CloseText(file);
  ASSERT_EQ(TakeIoError(), 0);
  struct stat st;
  ASSERT_EQ(lstat("link.txt", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(support::ReadFile("real/data.txt"), "new\r\n");
  EXPECT_EQ(support::DirectoryEntries("real"), std::vector<std::string>{"data.txt"});
}

// Every way the process can end before CloseText leaves the original whole and
// no temporary behind.
TEST_F(TextFileTest, EndBeforeCloseLeavesTheOriginal) {
  for (const ProcessEnd& c : ProcessEnds(160)) {
    SCOPED_TRACE(c.what);
    support::WriteFile("data.txt", "original\r\n");
    EXPECT_EXIT(
        {
          TextFile file;
          CreateTextReplacing(file, "data.txt");
          for (int i = 0; i < 20000; ++i) WriteTextLine(file, "replacement");
          c.end();
        },
        ::testing::ExitedWithCode(c.code), "");
    EXPECT_EQ(support::ReadFile("data.txt"), "original\r\n");
    EXPECT_EQ(support::DirectoryEntries(), std::vector<std::string>{"data.txt"});
  }
}

// A write that fails (here at a file-size limit) keeps the original too, also
// when the caller goes on to close the file.
TEST_F(TextFileTest, FailedWriteWhileReplacingKeepsTheOriginal) {
  support::WriteFile("data.txt", "original\r\n");
  EXPECT_EXIT(
      {
        LimitFileSize(4096);
        TextFile file;
        CreateTextReplacing(file, "data.txt");
        for (int i = 0; i < 20000; ++i) WriteTextLine(file, "replacement");
        CloseText(file);
        _exit(TakeIoError());
      },
      ::testing::ExitedWithCode(101), "");
  EXPECT_EQ(support::ReadFile("data.txt"), "original\r\n");
  EXPECT_EQ(support::DirectoryEntries(), std::vector<std::string>{"data.txt"});
}

// A pipe (like a device) is written in place, never replaced by a file.
TEST_F(TextFileTest, ReplacingAPipeWritesIntoIt) {
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  int reader = open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  TextFile file;
  CreateTextReplacing(file, "pipe");
  ASSERT_EQ(TakeIoError(), 0);
  WriteThroughToReader(file, reader);
  close(reader);
  struct stat st;
  ASSERT_EQ(lstat("pipe", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(support::DirectoryEntries(), std::vector<std::string>{"pipe"});
}

// A file its user may not write is not replaced either, though its directory
// would take the temporary.
TEST_F(TextFileTest, ReplacingAFileWeMayNotWriteIsRefused) {
  support::WriteFile("data.txt", "original\r\n");
  ASSERT_EQ(chmod("data.txt", 0444), 0);
  ASSERT_EQ(chmod(".", 0777), 0);
  EXPECT_EXIT(
      {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
        TextFile file;
        CreateTextReplacing(file, "data.txt");
        _exit(TakeIoError());
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_EQ(support::ReadFile("data.txt"), "original\r\n");
  EXPECT_EQ(support::DirectoryEntries(), std::vector<std::string>{"data.txt"});
}

TEST_F(TextFileTest, ReplacingInAMissingDirectoryFails) {
  TextFile file;
  CreateTextReplacing(file, "nodir/data.txt");
  EXPECT_EQ(TakeIoError(), 3);
  EXPECT_EQ(file.state, TextState::kClosed);
}

// ---- Past the first 26 ----------------------------------------------------------

// Reading on past the first 26 of a regular file: 26s and line ends only are
// nothing, any other byte is text; either way the file is at its end after.
// A key waiting stops the reading, and the next call goes on from there.
TEST_F(TextFileTest, ReadingPastTheFirstEndCharacter) {
  using platform::AfterTextEnd;
  using platform::ReadPastTextEnd;
  struct Case {
    const char* name;
    std::string bytes;    // the file
    AfterTextEnd after;   // what follows the end of its text
  };
  const std::string padding(3 * TextFile::kBufferBytes, '\x1A');  // three refills of 26s
  const Case cases[] = {
      {"no 26", "a\r\nb", AfterTextEnd::kNothing},
      {"one 26 last", "a\r\n\x1A", AfterTextEnd::kNothing},
      {"26s and line ends", "a\n\x1A\r\n\x1A\n\r", AfterTextEnd::kNothing},
      {"a line after the 26", "a\r\n\x1A" "b\r\n", AfterTextEnd::kText},
      {"a blank after the 26", "a\x1A ", AfterTextEnd::kText},
      {"text after refills of padding", "a\r\n" + padding + "b", AfterTextEnd::kText},
      {"refills of padding only", "a\r\n" + padding + "\r\n", AfterTextEnd::kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextFile file;
    ASSERT_TRUE(OpenFixture(file, c.bytes));
    ReadAllLines(file, 140);
    ASSERT_TRUE(AtTextEnd(file));
    EXPECT_EQ(ReadPastTextEnd(file), c.after);
    EXPECT_EQ(TakeIoError(), 0);
    EXPECT_TRUE(AtTextEnd(file)) << "at its end after reading on";
    EXPECT_EQ(ReadPastTextEnd(file), AfterTextEnd::kNothing) << "nothing more is read";
    CloseText(file);
  }

  TextFile file;
  ASSERT_TRUE(OpenFixture(file, "a\r\n" + padding + "b"));
  ReadAllLines(file, 140);
  ASSERT_TRUE(AtTextEnd(file));
  platform::testing::ScriptKeys("k");
  EXPECT_EQ(ReadPastTextEnd(file), AfterTextEnd::kGaveWay);
  EXPECT_TRUE(platform::KeyWaiting()) << "the key is left for the caller's test";
  EXPECT_EQ(platform::TakeKey(), 'k');
  EXPECT_EQ(ReadPastTextEnd(file), AfterTextEnd::kText) << "read on from where it stopped";
  CloseText(file);
}

// A pipe is not read past its 26: the text ends there, whatever follows.
TEST_F(TextFileTest, APipeIsNotReadPastItsEndCharacter) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string bytes = "a\r\n\x1A" "b\r\n";
  ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(close(ends[1]), 0);
  const std::string name = "/dev/fd/" + std::to_string(ends[0]);
  TextFile file;
  OpenTextRead(file, name);
  ASSERT_EQ(TakeIoError(), 0);
  EXPECT_EQ(ReadAllLines(file, 140), std::vector<std::string>{"a"});
  ASSERT_TRUE(AtTextEnd(file));
  EXPECT_EQ(platform::ReadPastTextEnd(file), platform::AfterTextEnd::kNothing);
  CloseText(file);
  close(ends[0]);
}

}  // namespace
}  // namespace platformtest
