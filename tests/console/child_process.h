// Runs code that ends the process (the fatal stop, the break key) in a forked
// child and hands back its exit code and what it wrote to standard error; with
// no terminal, that is the console's final screen, 25 rows of plain text.
#ifndef TAVIX_TESTS_CONSOLE_CHILD_PROCESS_H_
#define TAVIX_TESTS_CONSOLE_CHILD_PROCESS_H_

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace console_tests {

struct ChildEnd {
  int exitCode;                     // the child's exit code; -1 when a signal ended it
  std::string errorText;            // everything the child wrote to standard error
  std::vector<std::string> screen;  // errorText cut into rows at '\n'
};

constexpr int kReturnedCode = 99;  // the child's code when body returned instead of ending

inline ChildEnd RunInChild(const std::function<void()>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return ChildEnd{-2, "pipe failed", {}};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[1]);
    body();
    _exit(kReturnedCode);
  }
  close(pipeEnds[1]);
  ChildEnd end{-1, {}, {}};
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    end.errorText.append(buffer, static_cast<size_t>(n));
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  size_t start = 0;
  while (start < end.errorText.size()) {
    size_t stop = end.errorText.find('\n', start);
    if (stop == std::string::npos) stop = end.errorText.size();
    end.screen.push_back(end.errorText.substr(start, stop - start));
    start = stop + 1;
  }
  return end;
}

// Row r (1-based) of the dumped screen, or "<missing>" when the dump is short.
inline std::string DumpedRow(const ChildEnd& end, int row) {
  return row >= 1 && row <= static_cast<int>(end.screen.size()) ? end.screen[row - 1]
                                                                 : std::string("<missing>");
}

}  // namespace console_tests

#endif  // TAVIX_TESTS_CONSOLE_CHILD_PROCESS_H_
