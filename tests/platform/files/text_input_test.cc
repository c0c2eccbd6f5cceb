// The byte source of text files: reading gives way to a waiting key, in every
// kind of input and inside a line, and a pipe opens without waiting for a
// writer and is kept, with what it holds, when it is opened again.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/terminal/console.h"
#include "tests/platform/system_fixture.h"

namespace platformtest {
namespace {

namespace pt = platform::testing;
using platform::AtTextEnd;
using platform::CloseText;
using platform::ConsoleStart;
using platform::KeyWaiting;
using platform::OpenTextRead;
using platform::ReadConsoleNumber;
using platform::testing::ReadTextLine;
using platform::TakeIoError;
using platform::TakeKey;
using platform::TextFile;

constexpr std::string_view kLines = "pear\r\napple\r\n";

// The input under the name c.what: a regular file, or a named pipe that the
// test fills through writer (closed by the test).
struct SourceCase {
  const char* what;  // label and name
  bool pipe;         // a named pipe, else a regular file
};

class TextInputTest : public SystemTest {
 protected:
  static void MakeInput(const SourceCase& c, TextFile& file, int& writer);
};

void TextInputTest::MakeInput(const SourceCase& c, TextFile& file, int& writer) {
  writer = -1;
  if (c.pipe) {
    ASSERT_EQ(mkfifo(c.what, 0600), 0);
  } else {
    support::WriteFile(c.what, std::string(kLines));
  }
  alarm(10);  // an open or read that waits for good fails the test
  OpenTextRead(file, c.what);
  ASSERT_EQ(TakeIoError(), 0) << c.what;
  if (c.pipe) {
    writer = open(c.what, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0) << "the pipe is not held open for reading";
    ASSERT_EQ(write(writer, kLines.data(), kLines.size()), static_cast<ssize_t>(kLines.size()));
  }
}

TEST_F(TextInputTest, ReadingGivesWayToAWaitingKey) {
  for (const SourceCase& c : {SourceCase{"file", false}, SourceCase{"pipe", true}}) {
    TextFile file;
    int writer = -1;
    MakeInput(c, file, writer);
    pt::ScriptKeys("k");
    ASSERT_TRUE(KeyWaiting());
    EXPECT_FALSE(AtTextEnd(file)) << c.what << ": a waiting key is not the end of the text";
    uint8_t line[140];
    EXPECT_EQ(ReadTextLine(file, line, 140), 0) << c.what << ": nothing read past the key";
    EXPECT_EQ(TakeIoError(), 0) << c.what;
    EXPECT_EQ(TakeKey(), 'k') << c.what << ": the key is still there";
    if (writer >= 0) close(writer);
    EXPECT_FALSE(AtTextEnd(file)) << c.what;
    ASSERT_EQ(ReadTextLine(file, line, 140), 4) << c.what << ": reading goes on once it is taken";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line), 4), "pear") << c.what;
    CloseText(file);
    alarm(0);
  }
}

TEST_F(TextInputTest, ReadingGivesWayInsideALine) {
  // A line longer than the buffer: the key is met between two of its pieces.
  std::string longLine(3 * TextFile::kBufferBytes, 'z');
  support::WriteFile("in", longLine + "\r\nnext\r\n");
  TextFile file;
  OpenTextRead(file, "in");
  ASSERT_FALSE(AtTextEnd(file));
  pt::ScriptKeys("k");
  uint8_t line[140];
  EXPECT_EQ(ReadTextLine(file, line, 140), 140) << "the line so far";
  EXPECT_FALSE(AtTextEnd(file));
  EXPECT_TRUE(KeyWaiting());
  CloseText(file);
}

TEST_F(TextInputTest, APipeOpensAtOnceAndKeepsItsDataWhenOpenedAgain) {
  TextFile file;
  int writer = -1;
  MakeInput(SourceCase{"pipe", true}, file, writer);
  ASSERT_GE(writer, 0);
  close(writer);  // the writer is gone before the reading starts
  OpenTextRead(file, "pipe");  // as the feed does: must not drop what the pipe holds
  ASSERT_EQ(TakeIoError(), 0);
  uint8_t line[140];
  ASSERT_FALSE(AtTextEnd(file));
  EXPECT_EQ(ReadTextLine(file, line, 140), 4);
  ASSERT_FALSE(AtTextEnd(file));
  EXPECT_EQ(ReadTextLine(file, line, 140), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line), 5), "apple");
  EXPECT_TRUE(AtTextEnd(file));
  EXPECT_EQ(TakeIoError(), 0);
  CloseText(file);

  // A regular file opened again still starts from its beginning.
  support::WriteFile("plain", std::string(kLines));
  OpenTextRead(file, "plain");
  EXPECT_EQ(ReadTextLine(file, line, 140), 4);
  OpenTextRead(file, "plain");
  EXPECT_EQ(ReadTextLine(file, line, 140), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line), 4), "pear");
  CloseText(file);
  alarm(0);
}

// Standard input that gave the keys gives the text from just after the last
// key taken: nothing was read ahead for the keys, and a line feed that ends
// the column's Enter goes with it.
TEST_F(TextInputTest, StandardInputGivesTheTextRightAfterTheKeys) {
  struct Case {
    const char* what;                 // label
    std::string stream;               // standard input
    int32_t column;                   // the number typed
    std::vector<std::string> lines;   // the text read after it
  } cases[] = {
      {"carriage return", "12\rpear\r\napple\r\n", 12, {"pear", "apple"}},
      {"CR LF", "3\r\npear\r\n", 3, {"pear"}},
      {"empty first line", "3\r\r\npear\r\n", 3, {"", "pear"}},
      {"blank lines before the number", "\r\n\r\n 7 rest\rz", 7, {"z"}},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          int ends[2];
          if (pipe(ends) != 0) _exit(2);
          if (write(ends[1], c.stream.data(), c.stream.size()) !=
              static_cast<ssize_t>(c.stream.size())) {
            _exit(3);
          }
          close(ends[1]);
          dup2(ends[0], STDIN_FILENO);
          setsid();  // no terminal: nothing is drawn, the keys are the pipe's
          alarm(10);
          ConsoleStart();
          if (ReadConsoleNumber() != c.column || TakeIoError() != 0) _exit(4);
          TextFile file;
          OpenTextRead(file, "");
          std::vector<std::string> lines;
          uint8_t line[140];
          while (!AtTextEnd(file)) {
            int n = ReadTextLine(file, line, 140);
            lines.emplace_back(reinterpret_cast<char*>(line), static_cast<size_t>(n));
          }
          _exit(lines == c.lines && TakeIoError() == 0 ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "")
        << c.what;
  }
}

}  // namespace
}  // namespace platformtest
