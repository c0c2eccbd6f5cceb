// The existence test on real files in a fresh directory, and the upper-casing.
#include "console/file_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "console/line_edit_testing.h"
#include "platform/process/io_error.h"
#include "tests/support/test_base.h"

namespace {

using platform::LongText;

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

// Each test runs in its own scratch directory, removed afterwards.
class FileExistsTest : public support::FreshTest<> {
 protected:
  static void MakeFile(const char* name, mode_t mode) {
    const int fd = open(name, O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "line\r\n", 6), 6);
    close(fd);
    ASSERT_EQ(chmod(name, mode), 0);
  }
};

TEST_F(FileExistsTest, AnswersFromReadAccessAndLeavesNoErrorPending) {
  MakeFile("plain.txt", 0644);
  MakeFile("readonly.txt", 0444);  // read access is all it takes
  MakeFile("writeonly.txt", 0200);  // no read access, but for root
  MakeFile("Mixed Case.TXT", 0600);
  ASSERT_EQ(mkdir("subdir", 0755), 0);
  MakeFile("subdir/inner.txt", 0600);

  struct Case {
    const char* name;
    bool exists;
  };
  const Case cases[] = {
      {"plain.txt", true},
      {"Mixed Case.TXT", true},        // used whole: blank and case kept
      {"MIXED CASE.TXT", false},       // no change of case
      {"subdir/inner.txt", true},
      {"missing.txt", false},
      {"nodir/missing.txt", false},    // a missing directory on the path
      {"readonly.txt", true},
      {"writeonly.txt", geteuid() == 0},  // root may read anything
      {"subdir", false},               // a directory
      {"subdir/", false},
      {"/dev/null", true},             // a device is read like a file
      {"plain.txt ", false},           // not trimmed
      {"plain", false},                // no default extension
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console::FileExists(LongText(c.name)), c.exists) << c.name;
    EXPECT_EQ(platform::TakeIoError(), 0) << c.name;
  }
}

TEST_F(FileExistsTest, AnExistingFileIsClosedAgain) {
  MakeFile("plain.txt", 0644);
  const int before = OpenDescriptors();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(console::FileExists(LongText("plain.txt")));
  EXPECT_EQ(OpenDescriptors(), before);
}

// A named pipe is tested by its metadata alone: the writer waiting for a
// reader is not let go, so the data it brings is still there for the run
// that opens the pipe next. Opening the pipe to test it would let the writer
// write and finish, and closing it again would throw that data away.
TEST_F(FileExistsTest, ANamedPipeIsNotOpened) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = open("pipe", O_WRONLY);  // waits for a reader
    _exit(fd >= 0 && write(fd, "data\n", 5) == 5 ? 0 : 1);
  }
  // The writer is asleep in its open once its state reads S.
  const std::string stat = "/proc/" + std::to_string(writer) + "/stat";
  for (int i = 0; i < 5000; ++i) {
    std::ifstream in(stat);
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') break;
    usleep(1000);
  }
  EXPECT_TRUE(console::FileExists(LongText("pipe")));
  EXPECT_EQ(platform::TakeIoError(), 0);

  const int fd = open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::string got;
  struct pollfd ready = {fd, POLLIN, 0};
  while (got.size() < 5 && poll(&ready, 1, 10000) > 0) {
    char bytes[8];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n <= 0) break;
    got.append(bytes, static_cast<size_t>(n));
  }
  close(fd);
  EXPECT_EQ(got, "data\n");
  int status = 0;
  EXPECT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FileExistsTest, TheEmptyNameIsStandardInputAndStaysOpen) {
  const int before = OpenDescriptors();
  EXPECT_TRUE(console::FileExists(LongText("")));
  EXPECT_EQ(platform::TakeIoError(), 0);
  EXPECT_EQ(OpenDescriptors(), before);
}

// Every code against the rule: a..z less 32, every other code (the
// neighbours of A..Z and a..z, 0 and 128 up among them) itself.
TEST(UpperCasedCodeTest, FoldsOnlyLowerCaseLetters) {
  for (int code = 0; code <= 255; ++code) {
    const bool lower = code >= 'a' && code <= 'z';
    EXPECT_EQ(console::UpperCasedCode(static_cast<uint8_t>(code)), lower ? code - 32 : code)
        << "code " << code;
  }
}

}  // namespace
