// The existence test on real files in a fresh directory, and the upper-casing.
#include "console/file_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/system.h"
#include "tests/support/scratch_dir.h"

namespace {

using platform::BoundedString;

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

// Each test runs in its own fresh directory, removed afterwards.
class FileExistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = support::MakeScratchDirectory();
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    if (chdir("/") != 0) ADD_FAILURE() << "chdir /";
    support::RemoveScratchDirectory(dir_);
  }
  static void MakeFile(const char* name, mode_t mode) {
    const int fd = open(name, O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "line\r\n", 6), 6);
    close(fd);
    ASSERT_EQ(chmod(name, mode), 0);
  }

  std::string dir_;  // this test's directory
};

TEST_F(FileExistsTest, AnswersFromAReadWriteOpenAndLeavesNoErrorPending) {
  MakeFile("plain.txt", 0644);
  MakeFile("readonly.txt", 0444);  // no write bits: missing, also for root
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
      {"readonly.txt", false},
      {"subdir", false},               // a directory
      {"plain.txt ", false},           // not trimmed
      {"plain", false},                // no default extension
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console::FileExists(BoundedString<255>(c.name)), c.exists) << c.name;
    EXPECT_EQ(platform::TakeIoError(), 0) << c.name;
  }
}

TEST_F(FileExistsTest, AnExistingFileIsClosedAgain) {
  MakeFile("plain.txt", 0644);
  const int before = OpenDescriptors();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(console::FileExists(BoundedString<255>("plain.txt")));
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileExistsTest, TheEmptyNameIsStandardInputAndStaysOpen) {
  const int before = OpenDescriptors();
  EXPECT_TRUE(console::FileExists(BoundedString<255>("")));
  EXPECT_EQ(platform::TakeIoError(), 0);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(UpperCasedTest, FoldsOnlyLowerCaseLetters) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"abcxyz", "ABCXYZ"},
      {"Tavix 1.2", "TAVIX 1.2"},
      {"@[`{~", "@[`{~"},  // the neighbours of A..Z and a..z
      {std::string("a\0z", 3), std::string("A\0Z", 3)},
  };
  for (const Case& c : cases) {
    const auto result = console::UpperCased(BoundedString<255>(c.in));
    EXPECT_EQ(std::string(result.View()), c.out) << c.in;
  }
}

TEST(UpperCasedTest, CodesFrom128UpAndTheFullLengthUnchanged) {
  std::string high;
  for (int c = 128; c <= 255; ++c) high.push_back(static_cast<char>(c));
  high += std::string(127, 'q');  // 255 characters in all
  const auto result = console::UpperCased(BoundedString<255>(high));
  ASSERT_EQ(result.length, 255);
  EXPECT_EQ(std::string(result.View()).substr(0, 128), high.substr(0, 128));
  EXPECT_EQ(std::string(result.View()).substr(128), std::string(127, 'Q'));
}

}  // namespace
