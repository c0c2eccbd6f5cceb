// Runs code that ends the process (the fatal stop, the break key, a run-time
// error stop) in a forked child and hands back how it ended and what it wrote
// to standard error; with no terminal, a test's console (ResetConsoleModel)
// leaves its final screen there, 25 rows of plain text.
#ifndef TAVIX_TESTS_SUPPORT_CHILD_PROCESS_H_
#define TAVIX_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace support {

struct ChildEnd {
  bool exited;            // ended through exit, not a signal
  int exitCode;           // the exit code; -1 when a signal ended the child
  std::string errorText;  // everything the child wrote to standard error
  bool timedOut = false;  // it had not ended in time and was killed
};

constexpr int kReturnedCode = 99;  // the child's code when body returned instead of ending
constexpr std::chrono::seconds kChildTime{10};  // a child's time: generous, tests run in parallel

// Runs body in a forked child, which must end the process itself; a body that
// returns ends the child with kReturnedCode. A child still running after
// `time` gets SIGALRM (the console's own end path, where its handlers are in,
// dumps the screen it drew) and SIGKILL a moment later; the test then fails
// with all the child wrote.
ChildEnd RunInChild(const std::function<void()>& body, std::chrono::seconds time = kChildTime);

// The rows of the screen the child dumped: its standard error cut at '\n'.
std::vector<std::string> DumpedRows(const ChildEnd& end);
// Row r (1-based) of the dumped screen, or "<missing>" when the dump is shorter.
std::string DumpedRow(const ChildEnd& end, int row);

}  // namespace support

#endif  // TAVIX_TESTS_SUPPORT_CHILD_PROCESS_H_
