// The child-process runner of the tests.
#include "tests/support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace support {

ChildEnd RunInChild(const std::function<void()>& body, std::chrono::seconds time) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return ChildEnd{false, -2, "pipe failed"};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    // Standard error becomes the pipe's write end, so all the body writes there, a dumped screen
    // included, reaches the parent.
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[1]);
    // Armed in the child, since a forked child does not inherit a pending alarm.
    alarm(static_cast<unsigned>(time.count()));
    body();
    // _exit skips the exit handlers and the flush of stdio buffers copied from the parent, which
    // would otherwise run or be written twice.
    _exit(kReturnedCode);
  }
  // While the parent held this end open, read would never report the end of the data after the
  // child's exit.
  close(pipeEnds[1]);
  ChildEnd end{false, -1, {}};
  // The alarm ends a child that waits; one that ignores it is killed.
  const auto deadline = std::chrono::steady_clock::now() + time + std::chrono::seconds(2);
  char buffer[4096];
  for (;;) {
    // Taken anew each round, so a child that keeps writing cannot push the deadline back: with 10
    // s given, it falls 12 s after the start.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p = {pipeEnds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) {
      kill(pid, SIGKILL);
      end.timedOut = true;
      break;
    }
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    end.errorText.append(buffer, static_cast<size_t>(n));
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  end.exited = WIFEXITED(status);
  if (end.exited) end.exitCode = WEXITSTATUS(status);
  // A child ended by the alarm closes the pipe, so the loop stops at the end of the data and only
  // the status tells of the timeout.
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) end.timedOut = true;
  if (end.timedOut) {
    ADD_FAILURE() << "the child had not ended after " << time.count()
                  << " s; it wrote:\n" << end.errorText;
  }
  return end;
}

// An empty row between two '\n' is kept, but a final '\n' adds none: "a\n\nb\n" gives "a", "" and
// "b".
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
