// Block files: record transfers at 64-bit offsets, short counts without an
// error (end of file, full disk, file-size limit), the work file made with no
// name (and its fallback), its close that erases it, the seams.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>

#include "tests/platform/system_fixture.h"

namespace platformtest {
namespace {

namespace pt = platform::testing;
using platform::BlockFile;
using platform::CloseBlockFile;
using platform::CloseText;
using platform::CreateBlockFile;
using platform::CreateText;
using platform::EndProcess;
using platform::OpenTextRead;
using platform::ReadRecords;
using platform::SeekRecord;
using platform::TakeIoError;
using platform::TextFile;
using platform::WriteRecords;
using platform::WriteTextLine;

using BlockFileTest = SystemTest;

constexpr int32_t kRecord = 128;

// The whole content of the file behind fd, read through the descriptor.
std::string Content(int fd) {
  std::string bytes;
  char piece[4096];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, piece, sizeof piece, at);
    if (n <= 0) return bytes;
    bytes.append(piece, static_cast<size_t>(n));
    at += n;
  }
}

// A block file on an existing file or device, opened here: the product makes
// only the work file, and these cases need one with given bytes or a device
// that is full. False when the path cannot be opened.
bool Attach(BlockFile& file, const char* path) {
  file.fd = open(path, O_RDWR | O_CLOEXEC);
  file.recordSize = kRecord;
  file.position = 0;
  return file.fd >= 0;
}

std::vector<char> Records(int count, char first) {
  std::vector<char> bytes(static_cast<size_t>(count) * kRecord);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(first + i / kRecord);
  return bytes;
}

TEST_F(BlockFileTest, TransfersRecordsAtTheirPlace) {
  BlockFile file;
  CreateBlockFile(file, kRecord);
  ASSERT_EQ(TakeIoError(), 0);
  std::vector<char> abc = Records(3, 'a');
  SeekRecord(file, 2);
  EXPECT_EQ(WriteRecords(file, abc.data(), 3), 3);
  EXPECT_EQ(WriteRecords(file, abc.data(), 1), 1);  // follows the last transfer
  SeekRecord(file, 0);
  EXPECT_EQ(WriteRecords(file, abc.data() + kRecord, 1), 1);
  EXPECT_EQ(TakeIoError(), 0);

  std::string disk = Content(file.fd);
  ASSERT_EQ(disk.size(), 6u * kRecord);
  EXPECT_EQ(disk[0], 'b');
  EXPECT_EQ(disk[kRecord], '\0');  // never written: a hole
  EXPECT_EQ(disk.substr(2 * kRecord, 3 * kRecord), std::string(abc.data(), abc.size()));
  EXPECT_EQ(disk[5 * kRecord], 'a');

  std::vector<char> back(3 * kRecord);
  SeekRecord(file, 3);
  EXPECT_EQ(ReadRecords(file, back.data(), 2), 2);
  EXPECT_EQ(back[0], 'b');
  EXPECT_EQ(back[kRecord], 'c');
  CloseBlockFile(file);
  EXPECT_EQ(TakeIoError(), 0);
}

TEST_F(BlockFileTest, OffsetsBeyondTwoGigabytes) {
  BlockFile file;
  CreateBlockFile(file, kRecord);
  const int32_t far = 20'000'000;  // 2.56e9 bytes: past a 32-bit offset
  std::vector<char> one = Records(1, 'z');
  SeekRecord(file, far);
  ASSERT_EQ(WriteRecords(file, one.data(), 1), 1);
  struct stat st;
  ASSERT_EQ(fstat(file.fd, &st), 0);
  EXPECT_EQ(st.st_size, (static_cast<off_t>(far) + 1) * kRecord);
  std::vector<char> back(kRecord);
  SeekRecord(file, far);
  EXPECT_EQ(ReadRecords(file, back.data(), 1), 1);
  EXPECT_EQ(back, one);
  SeekRecord(file, 0);
  EXPECT_EQ(ReadRecords(file, back.data(), 1), 1);
  EXPECT_EQ(back[0], '\0');
  EXPECT_EQ(TakeIoError(), 0);
}

TEST_F(BlockFileTest, ShortCountsAtTheEndAreNoError) {
  support::WriteFile("data", std::string(3 * kRecord + 40, 'd'));  // 3 records and a part
  BlockFile file;
  ASSERT_TRUE(Attach(file, "data"));
  std::vector<char> buffer(5 * kRecord);
  SeekRecord(file, 1);
  EXPECT_EQ(ReadRecords(file, buffer.data(), 5), 2);
  SeekRecord(file, 3);
  EXPECT_EQ(ReadRecords(file, buffer.data(), 1), 0);  // only a part of one
  SeekRecord(file, 9);
  EXPECT_EQ(ReadRecords(file, buffer.data(), 1), 0);
  EXPECT_EQ(TakeIoError(), 0);
}

// A full disk or a file-size limit moves fewer records and records no error.
TEST_F(BlockFileTest, FullDiskIsAShortWriteWithoutError) {
  BlockFile full;
  if (!Attach(full, "/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::vector<char> records = Records(2, 'a');
  EXPECT_EQ(WriteRecords(full, records.data(), 2), 0);
  EXPECT_EQ(TakeIoError(), 0);
  CloseBlockFile(full);

  EXPECT_EXIT(
      {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 3 * kRecord + 10;
        setrlimit(RLIMIT_FSIZE, &limit);
        BlockFile file;
        CreateBlockFile(file, kRecord);
        std::vector<char> five = Records(5, 'a');
        int32_t moved = WriteRecords(file, five.data(), 5);
        int32_t more = WriteRecords(file, five.data(), 1);
        _exit(moved * 10 + more + (TakeIoError() != 0 ? 100 : 0));
      },
      ::testing::ExitedWithCode(30), "");
}

// The work file has no name, so nothing in the directory is touched by its
// creation, whatever has the name "TAWRK.$$$" (a file, a link, a directory,
// a pipe, an input being read, another name of a file): the file made is
// new, empty, owner read and write only, and linked nowhere. Also in the
// fallback form, where the directory cannot make files with no name.
TEST_F(BlockFileTest, CreationTouchesNoFileOfTheDirectory) {
  const std::string name = "TAWRK.$$$";
  struct Case {
    const char* what;
    void (*plant)(const std::string& name);
  };
  const Case cases[] = {
      {"nothing there", [](const std::string&) {}},
      {"a writable regular file", [](const std::string& n) { support::WriteFile(n, "old data"); }},
      {"a file with another name",
       [](const std::string& n) {
         support::WriteFile(n, "shared data");
         ASSERT_EQ(link(n.c_str(), "other-name"), 0);
       }},
      {"a symbolic link to a file",
       [](const std::string& n) {
         support::WriteFile("victim", "precious");
         ASSERT_EQ(symlink("victim", n.c_str()), 0);
       }},
      {"a dangling symbolic link",
       [](const std::string& n) { ASSERT_EQ(symlink("victim", n.c_str()), 0); }},
      {"a directory", [](const std::string& n) { ASSERT_EQ(mkdir(n.c_str(), 0755), 0); }},
      {"a read-only file",
       [](const std::string& n) {
         support::WriteFile(n, "read only");
         ASSERT_EQ(chmod(n.c_str(), 0444), 0);
       }},
      {"a named pipe", [](const std::string& n) { ASSERT_EQ(mkfifo(n.c_str(), 0644), 0); }},
  };
  for (bool fallback : {false, true}) {
    support::RefuseUnnamedFiles(fallback);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (fallback ? ", fallback" : ""));
      c.plant(name);
      TextFile input;  // read as text while the work file is made
      struct stat planted;
      if (stat(name.c_str(), &planted) == 0 && S_ISREG(planted.st_mode)) OpenTextRead(input, name);
      TakeIoError();
      const std::vector<std::string> entries = support::DirectoryEntries();
      struct stat before;
      bool existed = lstat(name.c_str(), &before) == 0;
      const bool regular = existed && S_ISREG(before.st_mode);
      const std::string content = regular ? support::ReadFile(name).value_or("") : "";
      const std::optional<std::string> victim = support::ReadFile("victim");
      BlockFile file;
      CreateBlockFile(file, kRecord);
      ASSERT_EQ(TakeIoError(), 0);
      ASSERT_GE(file.fd, 0);
      EXPECT_EQ(pt::CreatedBlockFileDescriptor(), file.fd);
      std::vector<char> one = Records(1, 'n');
      EXPECT_EQ(WriteRecords(file, one.data(), 1), 1);
      struct stat made;
      ASSERT_EQ(fstat(file.fd, &made), 0);
      EXPECT_TRUE(S_ISREG(made.st_mode));
      EXPECT_EQ(made.st_mode & 0777, 0600u);
      EXPECT_EQ(made.st_nlink, 0u) << "the work file has a name";
      EXPECT_EQ(made.st_size, kRecord);
      EXPECT_EQ(support::DirectoryEntries(), entries);
      struct stat after;
      ASSERT_EQ(lstat(name.c_str(), &after) == 0, existed);
      if (existed) {
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (regular) {
          EXPECT_EQ(support::ReadFile(name).value_or(""), content);
        }
      }
      EXPECT_EQ(support::ReadFile("victim"), victim) << "a link was followed";
      CloseBlockFile(file);
      EXPECT_EQ(TakeIoError(), 0);
      EXPECT_EQ(pt::CreatedBlockFileDescriptor(), -1);
      EXPECT_EQ(support::DirectoryEntries(), entries);
      CloseText(input);
      // Clear the planted names for the next case.
      for (const char* made : {name.c_str(), "victim", "other-name"}) {
        chmod(made, 0644);
        remove(made);
      }
    }
  }
}

// A directory the work file cannot be made in: its code, no file open and
// nothing left, also in the fallback form. Root passes every permission
// check, so the child runs as nobody there.
TEST_F(BlockFileTest, CreationFailsWhereTheDirectoryTakesNoFile) {
  ASSERT_EQ(mkdir("ro", 0555), 0);
  ASSERT_EQ(chmod(".", 0777), 0);
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "fallback" : "no name");
    EXPECT_EXIT(
        {
          if (chdir("ro") != 0) _exit(90);
          if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(91);
          support::RefuseUnnamedFiles(fallback);
          BlockFile file;
          CreateBlockFile(file, kRecord);
          _exit(TakeIoError() * 10 + (file.fd == -1 ? 0 : 1));
        },
        ::testing::ExitedWithCode(50), "");
    EXPECT_EQ(support::DirectoryEntries("ro"), std::vector<std::string>{});
  }
}

// An output under the old name of the work file is an ordinary file: the work
// file keeps its pages, and the output stays after the run.
TEST_F(BlockFileTest, AnOutputUnderTheWorkFileNameIsANewFile) {
  EXPECT_EXIT(
      {
        BlockFile work;
        CreateBlockFile(work, kRecord);
        std::vector<char> page = Records(3, 'w');
        WriteRecords(work, page.data(), 3);
        TextFile output;
        CreateText(output, "TAWRK.$$$");
        WriteTextLine(output, "sorted");
        CloseText(output);
        std::vector<char> back(3 * kRecord);
        SeekRecord(work, 0);
        if (ReadRecords(work, back.data(), 3) != 3 || back != page) _exit(3);
        CloseBlockFile(work);
        _exit(TakeIoError() == 0 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(support::ReadFile("TAWRK.$$$"), "sorted\r\n");
}

// Runs that make their work files together in one directory each use their
// own, and every one is made.
TEST_F(BlockFileTest, ConcurrentCreatesAllSucceed) {
  constexpr int kRuns = 3;
  constexpr int kRounds = 50;
  std::vector<pid_t> children;
  for (int r = 0; r < kRuns; ++r) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      support::RefuseUnnamedFiles(r == 0);  // one of them in the fallback form
      for (int i = 0; i < kRounds; ++i) {
        BlockFile work;
        CreateBlockFile(work, kRecord);
        if (int code = TakeIoError(); code != 0) _exit(code);
        std::vector<char> pages = Records(8, static_cast<char>('a' + r));
        std::vector<char> back(pages.size());
        WriteRecords(work, pages.data(), 8);
        SeekRecord(work, 0);
        if (ReadRecords(work, back.data(), 8) != 8 || back != pages) _exit(50);
        CloseBlockFile(work);
        if (int code = TakeIoError(); code != 0) _exit(100 + code);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  EXPECT_EQ(support::DirectoryEntries(), std::vector<std::string>{});
}

// The work file never outlives the process, whatever ends it, a kill
// included, and in the fallback form too; a file of the old name stays.
TEST_F(BlockFileTest, NoEndOfTheProcessLeavesTheWorkFile) {
  support::WriteFile("TAWRK.$$$", "someone else's");
  std::vector<ProcessEnd> ends = ProcessEnds(152);
  ends.push_back({"SIGKILL", [] { raise(SIGKILL); }, -1});
  ends.push_back({"_exit", [] { _exit(7); }, 7});
  for (bool fallback : {false, true}) {
    for (const ProcessEnd& c : ends) {
      SCOPED_TRACE(std::string(c.what) + (fallback ? ", fallback" : ""));
      auto run = [&] {
        support::RefuseUnnamedFiles(fallback);
        BlockFile file;
        CreateBlockFile(file, kRecord);
        std::vector<char> page = Records(5, 'p');
        WriteRecords(file, page.data(), 5);
        c.end();
      };
      if (c.code < 0) {
        EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGKILL), "");
      } else {
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(c.code), "");
      }
      EXPECT_EQ(support::DirectoryEntries(), std::vector<std::string>{"TAWRK.$$$"});
      EXPECT_EQ(support::ReadFile("TAWRK.$$$"), "someone else's");
    }
  }
}

// The fallback registers its hidden name only between the exclusive create
// and the unlink: creates without end leave no registration behind, so the
// registry never runs out.
TEST_F(BlockFileTest, RegistrationsDoNotRunOut) {
  EXPECT_EXIT(
      {
        support::RefuseUnnamedFiles();
        for (int i = 0; i < 50; ++i) {
          BlockFile file;
          CreateBlockFile(file, kRecord);
          if (TakeIoError() != 0) _exit(10 + i % 40);
          CloseBlockFile(file);
        }
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(support::DirectoryEntries(), std::vector<std::string>{});
}

TEST_F(BlockFileTest, TrafficIsCounted) {
  BlockFile file;
  CreateBlockFile(file, kRecord);
  std::vector<char> page = Records(4, 'a');
  SeekRecord(file, 0);
  WriteRecords(file, page.data(), 4);
  SeekRecord(file, 4);
  WriteRecords(file, page.data(), 4);
  SeekRecord(file, 0);
  ReadRecords(file, page.data(), 4);
  CloseBlockFile(file);
  CloseBlockFile(file);  // closed already: not counted
  pt::BlockTraffic t = pt::BlockFileTraffic();
  EXPECT_EQ(t.creates, 1);
  EXPECT_EQ(t.seeks, 3);
  EXPECT_EQ(t.writes, 2);
  EXPECT_EQ(t.reads, 1);
  EXPECT_EQ(t.closes, 1);
  pt::ClearBlockFileTraffic();
  t = pt::BlockFileTraffic();
  EXPECT_EQ(t.creates + t.seeks + t.reads + t.writes + t.closes, 0);
}

TEST_F(BlockFileTest, InjectedFaultsHitTheNthTransfer) {
  BlockFile file;
  CreateBlockFile(file, kRecord);
  std::vector<char> page = Records(2, 'a');
  support::FailCall(support::EnvCall::kBlockWrite, 2, 0);
  EXPECT_EQ(WriteRecords(file, page.data(), 2), 2);
  EXPECT_EQ(WriteRecords(file, page.data(), 2), 0);  // the second: nothing, no error
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(WriteRecords(file, page.data(), 2), 2);  // once only

  support::FailCall(support::EnvCall::kBlockRead, 1, ENXIO);
  SeekRecord(file, 0);
  EXPECT_EQ(ReadRecords(file, page.data(), 2), 0);
  EXPECT_EQ(TakeIoError(), 152);
  SeekRecord(file, 0);
  EXPECT_EQ(ReadRecords(file, page.data(), 2), 2);

  support::FailCall(support::EnvCall::kBlockWrite, 1, ENXIO);
  support::FailCall(support::EnvCall::kBlockWrite, 0, ENXIO);  // cleared before it struck
  EXPECT_EQ(WriteRecords(file, page.data(), 2), 2);
  EXPECT_EQ(TakeIoError(), 0);
}

// A transfer that fails outright records its code and moves nothing.
TEST_F(BlockFileTest, FailingTransferRecordsItsCode) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  BlockFile file;
  file.fd = open("sub", O_RDONLY | O_DIRECTORY);  // reads give EISDIR
  file.recordSize = kRecord;
  std::vector<char> page(kRecord);
  EXPECT_EQ(ReadRecords(file, page.data(), 1), 0);
  EXPECT_EQ(TakeIoError(), 5);
  EXPECT_EQ(WriteRecords(file, page.data(), 1), 0);
  EXPECT_NE(TakeIoError(), 0);
  CloseBlockFile(file);
}

}  // namespace
}  // namespace platformtest
