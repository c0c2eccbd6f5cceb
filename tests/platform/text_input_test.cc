// The byte source of text files: reading gives way to a waiting key, in every
// kind of input and inside a line, and a pipe opens without waiting for a
// writer and is kept, with what it holds, when it is opened again.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"
#include "tests/platform/system_fixture.h"

namespace platform {
namespace {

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
    WriteBytes(c.what, std::string(kLines));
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
    testing::ScriptKeys("k");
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
  WriteBytes("in", longLine + "\r\nnext\r\n");
  TextFile file;
  OpenTextRead(file, "in");
  ASSERT_FALSE(AtTextEnd(file));
  testing::ScriptKeys("k");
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
  WriteBytes("plain", std::string(kLines));
  OpenTextRead(file, "plain");
  EXPECT_EQ(ReadTextLine(file, line, 140), 4);
  OpenTextRead(file, "plain");
  EXPECT_EQ(ReadTextLine(file, line, 140), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line), 4), "pear");
  CloseText(file);
  alarm(0);
}

}  // namespace
}  // namespace platform
