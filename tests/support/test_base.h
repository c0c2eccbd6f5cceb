// The base of the tests of the program's own code: each test runs in its own
// scratch directory, the current one for the test's life (the work file's name
// is fixed and the tests run in parallel), over the faulting env with no fault
// armed, with the console, the block-file counts, the random seed and the
// pending I/O code in their start state and every reset named in FolderResets
// made, so nothing one test injected (a fault, a pending I/O code, a key
// script, a setting) reaches the next. The observers of the engine and the
// fields are objects a test holds (engine_testing.h, line_edit_testing.h): they
// end with it.
//
// FolderResets are the resets beside the *_testing.h seams of the folders the
// test program links besides the platform (the run settings of app).
#ifndef TAVIX_TESTS_SUPPORT_TEST_BASE_H_
#define TAVIX_TESTS_SUPPORT_TEST_BASE_H_

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files/files_testing.h"
#include "platform/process/io_error.h"
#include "platform/process/process_testing.h"
#include "platform/terminal/console_testing.h"
#include "tests/support/faulting_env.h"
#include "tests/support/scratch_dir.h"

namespace support {

template <void (*... FolderResets)()>
class FreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    UseFaultingEnv();  // once, before any console starts in this process
    ResetFaults();
    platform::testing::ResetConsoleModel();
    platform::testing::ClearBlockFileTraffic();
    platform::testing::SetRandomSeed(platform::testing::kTestRandomSeed);
    platform::TakeIoError();
    (FolderResets(), ...);
  }

  ScratchDir scratch_;  // the test's own directory, the current one
};

constexpr int kStillWaitingCode = 97;  // a child ended by EndIfStillWaiting

// In a child (a death test's) that runs console code: if it has not ended
// after `seconds`, writes what the screen model holds to standard error and
// ends with kStillWaitingCode, so a wait that never ends fails the test with
// what the program drew. (The model is read while the code under test waits.)
inline void EndIfStillWaiting(int seconds = 10) {
  std::thread([seconds] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::string text = "still waiting after " + std::to_string(seconds) +
                             " s; the screen:\n" + platform::testing::ScreenText();
    const ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
    _exit(kStillWaitingCode);
  }).detach();
}

}  // namespace support

#endif  // TAVIX_TESTS_SUPPORT_TEST_BASE_H_
