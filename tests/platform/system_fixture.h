// Test fixture of the file, memory and process services: each test runs in its
// own fresh temporary directory (the work file's name is fixed and tests run in
// parallel), with no pending error, no injected fault and a console with no
// terminal, so a stop's report goes to standard error.
#ifndef TAVIX_TESTS_PLATFORM_SYSTEM_FIXTURE_H_
#define TAVIX_TESTS_PLATFORM_SYSTEM_FIXTURE_H_

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console_testing.h"
#include "platform/system.h"
#include "platform/system_testing.h"
#include "tests/support/scratch_dir.h"

namespace platform {

class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::testing::FLAGS_gtest_death_test_style = "fast";
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    home_ = cwd;
    dir_ = support::MakeScratchDirectory();
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    testing::ResetConsoleModel();
    TakeIoError();
    testing::FailBlockRead(0, false);
    testing::FailBlockWrite(0, false);
    testing::ClearBlockFileTraffic();
    testing::SetLargestFreeBlock(-1);
  }

  void TearDown() override {
    ASSERT_EQ(chdir(home_.c_str()), 0);
    support::RemoveScratchDirectory(dir_);
  }

  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  static bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }

  // Names in a directory (the current one by default), "." and ".." left out,
  // sorted.
  static std::vector<std::string> DirectoryNames(const char* path = ".") {
    std::vector<std::string> names;
    DIR* d = opendir(path);
    if (d == nullptr) return names;
    while (struct dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }

  static mode_t PermissionBits(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  static ino_t Inode(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  // The ends of the process that must remove every scratch file: the orderly
  // end, a run-time error stop with stopCode, and the path the console's
  // signal handlers take.
  struct ProcessEnd {
    const char* what;           // label for the trace
    std::function<void()> end;  // ends the process
    int code;                   // the exit status it gives
  };
  static std::vector<ProcessEnd> ProcessEnds(int stopCode) {
    return {
        {"EndProcess", [] { EndProcess(0); }, 0},
        {"run-time error stop", [stopCode] { RunTimeErrorStop(stopCode); }, stopCode},
        {"signal path", [] {
           RemoveScratchFiles();
           _exit(143);
         },
         143},
    };
  }

  std::string home_;  // the directory the test started in
  std::string dir_;   // this test's own temporary directory, the current one
};

}  // namespace platform

#endif  // TAVIX_TESTS_PLATFORM_SYSTEM_FIXTURE_H_
