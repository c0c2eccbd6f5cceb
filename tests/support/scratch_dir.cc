// Temporary directories and file helpers for the tests.
#include "tests/support/scratch_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace support {

namespace fs = std::filesystem;

namespace {

// Names the directory after the running test: test Bar of suite Foo gives "Foo.Bar-XXXXXX" behind
// the prefix. Returns "" once a failure is reported, and the callers take that to mean there is no
// directory.
std::string MakeScratchDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string name = "outside-a-test";
  if (const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info()) {
    name = std::string(test->test_suite_name()) + "." + test->name();
  }
  // Parameterised names hold '/'; a long one is cut, its start still tells.
  std::replace(name.begin(), name.end(), '/', '.');
  if (name.size() > 100) name.resize(100);
  // An empty TMPDIR counts as unset. mkdtemp needs the six X at the very end and writes its choice
  // over them, so it gets the string's own buffer.
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/" TAVIX_SCRATCH_PREFIX + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    return "";
  }
  std::error_code ec;
  // Links in TMPDIR are resolved, so Path() is the real location and not an alias of it.
  std::string path = fs::canonical(pattern, ec).string();
  if (ec) {
    ADD_FAILURE() << "cannot resolve " << pattern;
    rmdir(pattern.c_str());
    return "";
  }
  return path;
}

void RemoveScratchDirectory(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  // The top directory comes first: unless it can be read and entered, the walk below cannot start.
  chmod(path.c_str(), 0700);
  for (auto it = fs::recursive_directory_iterator(path, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator names a directory before it steps inside, so the mode is restored in time for
    // the descent. Links are skipped because chmod would follow them and change something outside
    // the scratch directory.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path, ec);
  if (ec) ADD_FAILURE() << "cannot remove " << path << ": " << ec.message();
}

}  // namespace

ScratchDir::ScratchDir() {
  std::error_code ec;
  previous_ = fs::current_path(ec).string();
  path_ = MakeScratchDirectory();
  if (!path_.empty() && chdir(path_.c_str()) != 0) {
    ADD_FAILURE() << "cannot enter " << path_;
    RemoveScratchDirectory(path_);
    // With the path empty, the destructor has nothing left to remove and FreshTest::SetUp stops
    // the test.
    path_.clear();
  }
}

ScratchDir::~ScratchDir() {
  // The process leaves the directory before it is removed, so it does not stand in a deleted one.
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
    ADD_FAILURE() << "cannot return to " << previous_;
  }
  RemoveScratchDirectory(path_);
}

std::string ScratchDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

std::vector<std::string> DirectoryEntries(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat looks at the name itself, so a link whose target is gone still exists.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace support
