// Shared helpers of the program-run and line-record tests: a fixture that runs
// each test in its own fresh directory with the console model reset, small
// file helpers, and a child-process runner for the paths that end the process.
#ifndef TAVIX_TESTS_APP_APP_FIXTURE_H_
#define TAVIX_TESTS_APP_APP_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/console_testing.h"
#include "platform/system_testing.h"
#include "tests/support/scratch_dir.h"

namespace apptest {

namespace fs = std::filesystem;

// Screen rows of the PromptArea (columns 23-66, rows 13-25).
constexpr int kPromptLeft = 23, kPromptTop = 13, kPromptRight = 66, kPromptBottom = 25;
inline int ScreenRowOf(int promptRow) { return kPromptTop - 1 + promptRow; }

inline std::string Cut(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The text of PromptArea row r, its 44 columns with trailing blanks cut.
inline std::string PromptRow(int r) {
  return Cut(platform::testing::ScreenRow(ScreenRowOf(r)).substr(kPromptLeft - 1, 44));
}

inline void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out << bytes;
}

inline std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> DirectoryEntries() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test in a fresh directory (the work file's name is fixed and tests run
// in parallel), with the console model and the memory figure reset.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = fs::current_path();
    dir_ = support::MakeScratchDirectory();
    ASSERT_FALSE(dir_.empty());
    fs::current_path(dir_);
    platform::testing::ResetConsoleModel();
    platform::testing::SetLargestFreeBlock(-1);
    platform::testing::ClearBlockFileTraffic();
  }
  void TearDown() override {
    fs::current_path(original_);
    support::RemoveScratchDirectory(dir_);
  }

  fs::path original_;
  fs::path dir_;
};

// What a child that ended the process left: its exit code and its standard
// error (the final screen as plain text, with no terminal).
struct ChildEnd {
  bool exited;         // ended through exit, not a signal
  int code;            // exit code when exited
  std::string screen;  // everything the child wrote to standard error
};

// Runs body in a forked child, which must end the process itself; a body that
// returns ends the child with code 99.
inline ChildEnd RunInChild(const std::function<void()>& body) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {false, -1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[1]);
    body();
    _exit(99);
  }
  close(pipeFds[1]);
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// The run-time error report "Runtime error NNN at SSSS:OOOO." on a dumped
// screen, or "" when there is none.
inline std::string RunTimeReport(const std::string& screen) {
  const size_t at = screen.find("Runtime error ");
  return at == std::string::npos ? std::string() : screen.substr(at, 31);
}

// Row r (1-based) of a dumped screen.
inline std::string DumpedRow(const std::string& screen, int r) {
  std::istringstream in(screen);
  std::string line;
  for (int i = 1; std::getline(in, line); ++i) {
    if (i == r) return line;
  }
  return "";
}

}  // namespace apptest

#endif  // TAVIX_TESTS_APP_APP_FIXTURE_H_
