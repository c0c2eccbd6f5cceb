// The byte sink of text files: a named pipe opens without waiting for its
// reader, a write to a pipe that takes no bytes gives way to a waiting key
// and loses nothing when it goes on, standard output that is a full pipe
// never blocks the keys, and a terminal is sent no end character.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/terminal/console.h"
#include "tests/platform/system_fixture.h"

namespace platformtest {
namespace {

namespace pt = platform::testing;
using platform::CloseText;
using platform::CreateText;
using platform::KeyWaiting;
using platform::TakeIoError;
using platform::TakeKey;
using platform::TextFile;
using platform::TextState;
using platform::WriteTextChar;
using platform::WriteTextLine;

// Everything the pipe read through fd holds now (fd non-blocking).
std::string ReadWaiting(int fd) {
  std::string got;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  return got;
}

using TextOutputTest = SystemTest;

TEST_F(TextOutputTest, NamedPipeWithoutReaderGivesWayToAKey) {
  ASSERT_EQ(mkfifo("q", 0600), 0);
  alarm(10);  // an open that waits for good fails the test
  TextFile file;
  pt::ScriptKeys("k");
  CreateText(file, "q");
  EXPECT_TRUE(file.gaveWay);
  EXPECT_EQ(file.state, TextState::kClosed);
  EXPECT_EQ(TakeIoError(), 0) << "giving way is no error";
  ASSERT_TRUE(KeyWaiting());
  EXPECT_EQ(TakeKey(), 'k') << "the key is still there";

  // With a reader there, the same pipe opens at once.
  const int reader = open("q", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  CreateText(file, "q");
  EXPECT_FALSE(file.gaveWay);
  ASSERT_EQ(file.state, TextState::kWriting);
  WriteTextLine(file, "pear");
  CloseText(file);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(ReadWaiting(reader), "pear\r\n");
  close(reader);
  alarm(0);
}

// The first 64 KiB piece fills the pipe; the close's piece finds no room and
// gives way to the key, then goes out whole once the reader has read.
TEST_F(TextOutputTest, WriteToAFullPipeGivesWayAndLosesNothing) {
  ASSERT_EQ(mkfifo("q", 0600), 0);
  const int reader = open("q", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(fcntl(reader, F_SETPIPE_SZ, 65536), 65536);
  alarm(10);
  TextFile file;
  CreateText(file, "q");
  ASSERT_EQ(file.state, TextState::kWriting);
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    const std::string line = std::to_string(100000 + i) + std::string(92, 'a' + i % 26);
    WriteTextLine(file, line);
    expected += line + "\r\n";
  }
  ASSERT_EQ(TakeIoError(), 0);
  pt::ScriptKeys("k");
  CloseText(file);
  EXPECT_TRUE(file.gaveWay);
  EXPECT_EQ(file.state, TextState::kWriting) << "a close that gave way leaves the file open";
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(TakeKey(), 'k');
  std::string got = ReadWaiting(reader);
  EXPECT_EQ(got.size(), 65536u) << "the first piece, whole";
  CloseText(file);
  EXPECT_FALSE(file.gaveWay);
  EXPECT_EQ(file.state, TextState::kClosed);
  EXPECT_EQ(TakeIoError(), 0);
  got += ReadWaiting(reader);
  EXPECT_TRUE(got == expected) << got.size() << " bytes of " << expected.size();
  close(reader);
  alarm(0);
}

// Standard output is written where it was given, blocking: a pipe that is
// full is waited on for room, never written into blindly.
TEST_F(TextOutputTest, StandardOutputThatIsAFullPipeGivesWay) {
  EXPECT_EXIT(
      {
        int ends[2];
        if (pipe(ends) != 0 || fcntl(ends[0], F_SETPIPE_SZ, 4096) != 4096) _exit(2);
        const std::string fill(4096, 'f');
        if (write(ends[1], fill.data(), fill.size()) != 4096) _exit(3);
        if (dup2(ends[1], STDOUT_FILENO) != STDOUT_FILENO) _exit(4);
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
        support::EndIfStillWaiting();
        TextFile file;
        CreateText(file, "");
        WriteTextLine(file, "x");
        pt::ScriptKeys("k");
        CloseText(file);
        if (!file.gaveWay || file.state != TextState::kWriting || TakeIoError() != 0) _exit(5);
        if (TakeKey() != 'k' || ReadWaiting(ends[0]) != fill) _exit(6);
        CloseText(file);
        if (file.gaveWay || TakeIoError() != 0 || ReadWaiting(ends[0]) != "x\r\n") _exit(7);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The end character marks the end of a file's text; a terminal shows text
// and is sent none.
TEST_F(TextOutputTest, TerminalIsSentNoEndCharacter) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const int held = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);  // raw: bytes as sent
  ASSERT_GE(held, 0);
  termios modes;
  ASSERT_EQ(tcgetattr(held, &modes), 0);
  cfmakeraw(&modes);
  ASSERT_EQ(tcsetattr(held, TCSANOW, &modes), 0);
  alarm(10);
  TextFile file;
  CreateText(file, slave);
  ASSERT_EQ(TakeIoError(), 0);
  WriteTextLine(file, "pear");
  WriteTextChar(file, 26);
  CloseText(file);
  EXPECT_EQ(TakeIoError(), 0);
  std::string got;
  pollfd p{master, POLLIN, 0};
  while (got.size() < 6 && poll(&p, 1, 5000) > 0) {
    char buffer[64];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  fcntl(master, F_SETFL, O_NONBLOCK);
  got += ReadWaiting(master);
  EXPECT_EQ(got, "pear\r\n");
  close(held);
  close(master);
  alarm(0);
}

}  // namespace
}  // namespace platformtest
