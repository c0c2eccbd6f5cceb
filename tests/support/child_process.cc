// The child-process runner of the tests.
#include "tests/support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

namespace support {

ChildEnd RunInChild(const std::function<void()>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return ChildEnd{false, -2, "pipe failed"};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[1]);
    body();
    _exit(kReturnedCode);
  }
  close(pipeEnds[1]);
  ChildEnd end{false, -1, {}};
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    end.errorText.append(buffer, static_cast<size_t>(n));
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  end.exited = WIFEXITED(status);
  if (end.exited) end.exitCode = WEXITSTATUS(status);
  return end;
}

std::vector<std::string> DumpedRows(const ChildEnd& end) {
  std::vector<std::string> rows;
  size_t start = 0;
  while (start < end.errorText.size()) {
    size_t stop = end.errorText.find('\n', start);
    if (stop == std::string::npos) stop = end.errorText.size();
    rows.push_back(end.errorText.substr(start, stop - start));
    start = stop + 1;
  }
  return rows;
}

std::string DumpedRow(const ChildEnd& end, int row) {
  const std::vector<std::string> rows = DumpedRows(end);
  return row >= 1 && row <= static_cast<int>(rows.size()) ? rows[row - 1]
                                                           : std::string("<missing>");
}

}  // namespace support
