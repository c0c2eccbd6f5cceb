// Test fixture of the file, memory and process services: the common base (a
// scratch directory of the test's own, no pending error, no injected fault, a
// console with no terminal, so a stop's report goes to standard error), and
// the ends of the process that must remove every scratch file.
#ifndef TAVIX_TESTS_PLATFORM_SYSTEM_FIXTURE_H_
#define TAVIX_TESTS_PLATFORM_SYSTEM_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/files/block_file.h"
#include "platform/files/text_file.h"
#include "platform/process/io_error.h"
#include "platform/process/memory.h"
#include "platform/process/process.h"
#include "platform/process/scratch_registry.h"
#include "tests/support/test_base.h"

namespace platformtest {

class SystemTest : public support::FreshTest<> {
 protected:
  void SetUp() override {
    ::testing::FLAGS_gtest_death_test_style = "fast";
    support::FreshTest<>::SetUp();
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
        {"EndProcess", [] { platform::EndProcess(0); }, 0},
        {"run-time error stop", [stopCode] { platform::RunTimeErrorStop(stopCode); }, stopCode},
        {"signal path", [] {
           platform::RemoveScratchFiles();
           _exit(143);
         },
         143},
    };
  }
};

}  // namespace platformtest

#endif  // TAVIX_TESTS_PLATFORM_SYSTEM_FIXTURE_H_
