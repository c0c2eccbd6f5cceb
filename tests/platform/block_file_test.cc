// Block files: record transfers at 64-bit offsets, short counts without an
// error (end of file, full disk, file-size limit), the safe creation of the
// work file, the read-only refusal, scratch removal, the seams.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>

#include "tests/platform/system_fixture.h"

namespace platform {
namespace {

using BlockFileTest = SystemTest;

constexpr int32_t kRecord = 128;

std::vector<char> Records(int count, char first) {
  std::vector<char> bytes(static_cast<size_t>(count) * kRecord);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(first + i / kRecord);
  return bytes;
}

TEST_F(BlockFileTest, TransfersRecordsAtTheirPlace) {
  BlockFile file;
  CreateBlockFile(file, "TAWRK.$$$", kRecord);
  ASSERT_EQ(TakeIoError(), 0);
  std::vector<char> abc = Records(3, 'a');
  SeekRecord(file, 2);
  EXPECT_EQ(WriteRecords(file, abc.data(), 3), 3);
  EXPECT_EQ(WriteRecords(file, abc.data(), 1), 1);  // follows the last transfer
  SeekRecord(file, 0);
  EXPECT_EQ(WriteRecords(file, abc.data() + kRecord, 1), 1);
  EXPECT_EQ(TakeIoError(), 0);

  std::string disk = support::ReadFile("TAWRK.$$$").value_or("");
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
  CreateBlockFile(file, "TAWRK.$$$", kRecord);
  const int32_t far = 20'000'000;  // 2.56e9 bytes: past a 32-bit offset
  std::vector<char> one = Records(1, 'z');
  SeekRecord(file, far);
  ASSERT_EQ(WriteRecords(file, one.data(), 1), 1);
  struct stat st;
  ASSERT_EQ(stat("TAWRK.$$$", &st), 0);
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
  OpenBlockFile(file, "data", kRecord);
  ASSERT_EQ(TakeIoError(), 0);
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
  OpenBlockFile(full, "/dev/full", kRecord);
  if (TakeIoError() != 0) GTEST_SKIP() << "no /dev/full";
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
        CreateBlockFile(file, "TAWRK.$$$", kRecord);
        std::vector<char> five = Records(5, 'a');
        int32_t moved = WriteRecords(file, five.data(), 5);
        int32_t more = WriteRecords(file, five.data(), 1);
        _exit(moved * 10 + more + (TakeIoError() != 0 ? 100 : 0));
      },
      ::testing::ExitedWithCode(30), "");
}

TEST_F(BlockFileTest, OpenRefusals) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  support::WriteFile("plain", "x");
  support::WriteFile("readonly", "r");
  ASSERT_EQ(chmod("readonly", 0444), 0);
  support::WriteFile("writable", "w");
  struct Case {
    const char* name;
    int code;
  };
  const Case cases[] = {
      {"missing", 2},     {"nodir/missing", 3}, {"plain/missing", 3},
      {"sub", 5},         {"readonly", 5},  // refused also for root
      {"writable", 0},    {"", 0},              // the empty name: standard input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockFile file;
    OpenBlockFile(file, c.name, kRecord);
    EXPECT_EQ(TakeIoError(), c.code);
    EXPECT_EQ(file.fd >= 0, c.code == 0);
    CloseBlockFile(file);
  }
  EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1) << "standard input was closed";
}

// The work file's creation follows no link and cuts no file another name
// shares; what it refuses it leaves as it was.
TEST_F(BlockFileTest, CreationRefusesWhatItMustNotReplace) {
  const std::string name = "TAWRK.$$$";
  struct Case {
    const char* what;
    void (*plant)(const std::string& name);
    bool refused;
  };
  const Case cases[] = {
      {"nothing there", [](const std::string&) {}, false},
      {"a writable regular file", [](const std::string& n) { support::WriteFile(n, "old data"); }, false},
      {"a symbolic link to a file",
       [](const std::string& n) {
         support::WriteFile("victim", "precious");
         ASSERT_EQ(symlink("victim", n.c_str()), 0);
       },
       true},
      {"a dangling symbolic link",
       [](const std::string& n) { ASSERT_EQ(symlink("victim", n.c_str()), 0); }, true},
      {"a directory", [](const std::string& n) { ASSERT_EQ(mkdir(n.c_str(), 0755), 0); }, true},
      {"a read-only file",
       [](const std::string& n) {
         support::WriteFile(n, "read only");
         ASSERT_EQ(chmod(n.c_str(), 0444), 0);
       },
       true},
      {"a named pipe", [](const std::string& n) { ASSERT_EQ(mkfifo(n.c_str(), 0644), 0); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant(name);
    struct stat before;
    bool existed = lstat(name.c_str(), &before) == 0;
    std::string victimBefore = support::ReadFile("victim").value_or("");
    BlockFile file;
    CreateBlockFile(file, name, kRecord);
    int code = TakeIoError();
    if (c.refused) {
      EXPECT_EQ(code, 5);
      EXPECT_EQ(file.fd, -1);
      struct stat after;
      ASSERT_EQ(lstat(name.c_str(), &after) == 0, existed);
      if (existed) {
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
      }
      EXPECT_EQ(support::ReadFile("victim").value_or(""), victimBefore);
      EXPECT_FALSE(support::PathExists("victim") && victimBefore.empty()) << "a link's target was created";
    } else {
      EXPECT_EQ(code, 0);
      ASSERT_GE(file.fd, 0);
      struct stat after;
      ASSERT_EQ(lstat(name.c_str(), &after), 0);
      EXPECT_TRUE(S_ISREG(after.st_mode));
      EXPECT_EQ(after.st_mode & 0777, 0600u);
      EXPECT_EQ(after.st_size, 0);
      CloseBlockFile(file);
      EraseFile(file);
      EXPECT_EQ(TakeIoError(), 0);
    }
    CloseBlockFile(file);
    // Clear the planted name for the next case.
    if (lstat(name.c_str(), &before) == 0) {
      chmod(name.c_str(), 0644);
      ASSERT_EQ(remove(name.c_str()), 0);
    }
    remove("victim");
  }
}

// Replacing means a new file: another name of the old one keeps its data.
TEST_F(BlockFileTest, ReplacingLeavesAHardLinkedFileWhole) {
  support::WriteFile("TAWRK.$$$", "shared data");
  ASSERT_EQ(link("TAWRK.$$$", "other-name"), 0);
  BlockFile file;
  CreateBlockFile(file, "TAWRK.$$$", kRecord);
  ASSERT_EQ(TakeIoError(), 0);
  std::vector<char> one = Records(1, 'n');
  EXPECT_EQ(WriteRecords(file, one.data(), 1), 1);
  EXPECT_EQ(support::ReadFile("other-name"), "shared data");
  EXPECT_NE(Inode("other-name"), Inode("TAWRK.$$$"));
}

TEST_F(BlockFileTest, CreateInAMissingDirectoryFails) {
  BlockFile file;
  CreateBlockFile(file, "nodir/TAWRK.$$$", kRecord);
  EXPECT_EQ(TakeIoError(), 3);
  EXPECT_EQ(file.fd, -1);
}

TEST_F(BlockFileTest, EraseRemovesByName) {
  BlockFile file;
  CreateBlockFile(file, "TAWRK.$$$", kRecord);
  CloseBlockFile(file);
  EraseFile(file);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_FALSE(support::PathExists("TAWRK.$$$"));
  EraseFile(file);  // a file made here that is gone already: nothing to do
  EXPECT_EQ(TakeIoError(), 0);
  BlockFile opened;  // one only opened here is erased by its name alone
  support::WriteFile("old.dat", "x");
  OpenBlockFile(opened, "old.dat", kRecord);
  CloseBlockFile(opened);
  EraseFile(opened);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_FALSE(support::PathExists("old.dat"));
  EraseFile(opened);
  EXPECT_EQ(TakeIoError(), 2);
}

// Another run that shares the directory puts its own work file under the name
// while this one still uses its own through the descriptor: neither this
// run's erase nor its process end removes the other's file.
TEST_F(BlockFileTest, ANameNowDenotingAnotherFileIsLeftAlone) {
  for (bool closeFirst : {true, false}) {
    SCOPED_TRACE(closeFirst ? "erased" : "left to the process end");
    EXPECT_EXIT(
        {
          BlockFile mine;
          CreateBlockFile(mine, "TAWRK.$$$", kRecord);
          std::vector<char> page = Records(2, 'm');
          WriteRecords(mine, page.data(), 2);
          unlink("TAWRK.$$$");
          support::WriteFile("TAWRK.$$$", "the other run's");
          std::vector<char> back(2 * kRecord);
          SeekRecord(mine, 0);
          if (ReadRecords(mine, back.data(), 2) != 2 || back != page) _exit(3);
          if (closeFirst) {
            CloseBlockFile(mine);
            EraseFile(mine);
            if (TakeIoError() != 0) _exit(4);
          }
          EndProcess(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(support::ReadFile("TAWRK.$$$"), "the other run's");
    unlink("TAWRK.$$$");
  }
}

// A file that this process reads as text is never the one a work file
// replaces, under any of its names.
TEST_F(BlockFileTest, CreateRefusesAFileOpenForReadingAsText) {
  support::WriteFile("TAWRK.$$$", "the input\r\n");
  ASSERT_EQ(link("TAWRK.$$$", "input.txt"), 0);
  TextFile input;
  OpenTextRead(input, "input.txt");
  ASSERT_EQ(TakeIoError(), 0);
  BlockFile work;
  CreateBlockFile(work, "TAWRK.$$$", kRecord);
  EXPECT_EQ(TakeIoError(), 5);
  EXPECT_EQ(work.fd, -1);
  EXPECT_EQ(support::ReadFile("TAWRK.$$$"), "the input\r\n");
  CloseText(input);  // read no more: the name may be replaced now
  CreateBlockFile(work, "TAWRK.$$$", kRecord);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(support::ReadFile("input.txt"), "the input\r\n");
  CloseBlockFile(work);
  EraseFile(work);
}

// An output created under the work file's name is a new file: the work file
// keeps its pages through its descriptor, and the output stays after the run.
TEST_F(BlockFileTest, AnOutputUnderTheWorkFileNameIsANewFile) {
  EXPECT_EXIT(
      {
        BlockFile work;
        CreateBlockFile(work, "TAWRK.$$$", kRecord);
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
        EraseFile(work);
        _exit(TakeIoError() == 0 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(support::ReadFile("TAWRK.$$$"), "sorted\r\n");
}

// Runs that start together in one directory all get a work file: a name made
// by another between the test and the exclusive create is tested again.
TEST_F(BlockFileTest, ConcurrentCreatesAllSucceed) {
  constexpr int kRuns = 3;
  constexpr int kRounds = 50;
  std::vector<pid_t> children;
  for (int r = 0; r < kRuns; ++r) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kRounds; ++i) {
        BlockFile work;
        CreateBlockFile(work, "TAWRK.$$$", kRecord);
        if (int code = TakeIoError(); code != 0) _exit(code);
        // Each run uses its own file through its descriptor, whoever holds
        // the name by now.
        std::vector<char> pages = Records(8, static_cast<char>('a' + r));
        std::vector<char> back(pages.size());
        WriteRecords(work, pages.data(), 8);
        SeekRecord(work, 0);
        if (ReadRecords(work, back.data(), 8) != 8 || back != pages) _exit(50);
        CloseBlockFile(work);
        EraseFile(work);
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
}

// The work file never outlives the process, whatever ends it; an erased one is
// forgotten, so a later file of that name is not removed.
TEST_F(BlockFileTest, ProcessEndRemovesTheWorkFile) {
  for (const ProcessEnd& c : ProcessEnds(152)) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          BlockFile file;
          CreateBlockFile(file, "TAWRK.$$$", kRecord);
          std::vector<char> page = Records(5, 'p');
          WriteRecords(file, page.data(), 5);
          c.end();
        },
        ::testing::ExitedWithCode(c.code), "");
    EXPECT_FALSE(support::PathExists("TAWRK.$$$"));
  }
  EXPECT_EXIT(
      {
        BlockFile file;
        CreateBlockFile(file, "TAWRK.$$$", kRecord);
        CloseBlockFile(file);
        EraseFile(file);
        support::WriteFile("TAWRK.$$$", "someone else's");
        EndProcess(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(support::ReadFile("TAWRK.$$$"), "someone else's");
}

// Creates and erases "first", then creates "second" (left open) and erases
// through first's stale handle: the name is gone, so that erase records
// nothing and "second" stays registered.
void EraseStaleHandleAfterANewCreate() {
  BlockFile first;
  CreateBlockFile(first, "first", kRecord);
  CloseBlockFile(first);
  EraseFile(first);
  BlockFile second;
  CreateBlockFile(second, "second", kRecord);
  EraseFile(first);
}

// Creating the same name again and again holds one registration; a stale
// handle's erase forgets nothing another file registered since.
TEST_F(BlockFileTest, RegistrationsDoNotRunOutOrCrossOver) {
  EXPECT_EXIT(
      {
        for (int i = 0; i < 50; ++i) {
          BlockFile file;
          CreateBlockFile(file, "TAWRK.$$$", kRecord);
          if (TakeIoError() != 0) _exit(10 + i % 40);
          CloseBlockFile(file);
        }
        EraseStaleHandleAfterANewCreate();
        _exit(TakeIoError() == 0 ? 0 : 60);
      },
      ::testing::ExitedWithCode(0), "");
  // _exit skipped the removal: both are still there.
  EXPECT_TRUE(support::PathExists("TAWRK.$$$"));
  EXPECT_TRUE(support::PathExists("second"));
  EXPECT_EXIT(
      {
        BlockFile work;
        CreateBlockFile(work, "TAWRK.$$$", kRecord);
        EraseStaleHandleAfterANewCreate();
        EndProcess(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(support::DirectoryEntries(), std::vector<std::string>{});
}

TEST_F(BlockFileTest, EmptyNameIsStandardOutputAndNeverClosed) {
  int saved = dup(STDOUT_FILENO);
  int fd = open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_EQ(dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
  close(fd);
  BlockFile file;
  CreateBlockFile(file, "", kRecord);
  std::vector<char> two = Records(2, 'a');
  int32_t moved = WriteRecords(file, two.data(), 2);
  CloseBlockFile(file);
  bool open = fcntl(STDOUT_FILENO, F_GETFD) != -1;
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(moved, 2);
  EXPECT_TRUE(open);
  EXPECT_EQ(support::ReadFile("out"), std::string(two.data(), two.size()));
}

TEST_F(BlockFileTest, TrafficIsCounted) {
  BlockFile file;
  CreateBlockFile(file, "TAWRK.$$$", kRecord);
  std::vector<char> page = Records(4, 'a');
  SeekRecord(file, 0);
  WriteRecords(file, page.data(), 4);
  SeekRecord(file, 4);
  WriteRecords(file, page.data(), 4);
  SeekRecord(file, 0);
  ReadRecords(file, page.data(), 4);
  CloseBlockFile(file);
  EraseFile(file);
  BlockFile other;
  OpenBlockFile(other, "", kRecord);
  testing::BlockTraffic t = testing::BlockFileTraffic();
  EXPECT_EQ(t.creates, 1);
  EXPECT_EQ(t.opens, 1);
  EXPECT_EQ(t.seeks, 3);
  EXPECT_EQ(t.writes, 2);
  EXPECT_EQ(t.reads, 1);
  EXPECT_EQ(t.closes, 1);
  EXPECT_EQ(t.erases, 1);
  testing::ClearBlockFileTraffic();
  t = testing::BlockFileTraffic();
  EXPECT_EQ(t.creates + t.opens + t.seeks + t.reads + t.writes + t.closes + t.erases, 0);
}

TEST_F(BlockFileTest, InjectedFaultsHitTheNthTransfer) {
  BlockFile file;
  CreateBlockFile(file, "TAWRK.$$$", kRecord);
  std::vector<char> page = Records(2, 'a');
  testing::FailBlockWrite(2, false);
  EXPECT_EQ(WriteRecords(file, page.data(), 2), 2);
  EXPECT_EQ(WriteRecords(file, page.data(), 2), 0);  // the second: nothing, no error
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(WriteRecords(file, page.data(), 2), 2);  // once only

  testing::FailBlockRead(1, true);
  SeekRecord(file, 0);
  EXPECT_EQ(ReadRecords(file, page.data(), 2), 0);
  EXPECT_EQ(TakeIoError(), 152);
  SeekRecord(file, 0);
  EXPECT_EQ(ReadRecords(file, page.data(), 2), 2);

  testing::FailBlockWrite(1, true);
  testing::FailBlockWrite(0, true);  // cleared before it struck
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
}  // namespace platform
