// ScratchDir: a fresh temporary directory for one test, made the current
// directory for the test's life, and small whole-file helpers.
// Invariant: while a ScratchDir lives, the working directory is inside it; on
// destruction it is removed with all it holds (permissions restored first) and
// the previous working directory is back. Nothing here is shared between tests.
// Every scratch directory is named after the test that made it and carries the
// build's prefix, which the sweeps before and after a test run look for.
#ifndef TAVIX_TESTS_SUPPORT_SCRATCH_DIR_H_
#define TAVIX_TESTS_SUPPORT_SCRATCH_DIR_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// The names in a directory, "." and ".." left out, sorted; none when it
// cannot be read.
std::vector<std::string> DirectoryEntries(const std::string& path = ".");

class ScratchDir {
 public:
  // Creates "<TMPDIR or /tmp>/<build prefix><test name>-XXXXXX" (mode 0700)
  // for the running test and changes into it; a failure fails the test and
  // leaves Path() empty. The destructor removes it with all it holds, giving
  // back permissions a test took away first, so removal works also when not
  // running as root.
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  // The absolute path of a name inside the directory.
  std::string operator/(std::string_view name) const;
  // The names of the entries, sorted.
  std::vector<std::string> Entries() const { return DirectoryEntries(path_); }

 private:
  std::string path_;      // absolute, no trailing slash; empty when creation failed
  std::string previous_;  // working directory before the constructor
};

// Writes the bytes to a new or truncated file; fails the test on error.
void WriteFile(const std::string& path, std::string_view bytes);
// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
bool PathExists(const std::string& path);

}  // namespace support

#endif  // TAVIX_TESTS_SUPPORT_SCRATCH_DIR_H_
