// The pending I/O error, the mapping from errno to the reported codes, and the
// check that turns a pending code into the run-time error stop.
#include <cerrno>

#include "platform/process/io_error.h"
#include "platform/process/process_testing.h"
#include "tests/platform/system_fixture.h"

namespace platformtest {
namespace {

namespace pt = platform::testing;
using platform::CheckIo;
using platform::SetIoError;
using platform::TakeIoError;

using platform::internal::IoOp;
using IoErrorTest = SystemTest;

TEST_F(IoErrorTest, ErrnoBecomesTheReportedCode) {
  // The ENOENT rows below depend on these two entries: "sub/missing" expects 2 because its
  // directory exists, while "plain/missing" expects 3 because "plain" is a regular file.
  ASSERT_EQ(mkdir("sub", 0755), 0);
  support::WriteFile("plain", "x");
  struct Case {
    int err;
    // The operation takes part in the choice of code: EIO gives 160 for a write, 161 for a read
    // and 162 for an open, and ENOSPC gives 101 for a text write but 5 for an open.
    IoOp op;
    const char* path;
    int code;
  };
  const Case cases[] = {
      {ENOENT, IoOp::kOpen, "missing", 2},
      {ENOENT, IoOp::kOpen, "sub/missing", 2},
      {ENOENT, IoOp::kOpen, "/missing-at-the-root", 2},
      {ENOENT, IoOp::kOpen, "nodir/missing", 3},   // a directory of the path is missing
      {ENOENT, IoOp::kOpen, "plain/missing", 3},   // ... or is no directory
      {ENOENT, IoOp::kOpen, "sub/nodir/missing", 3},
      {ENOENT, IoOp::kOpen, nullptr, 2},
      {ENOTDIR, IoOp::kOpen, nullptr, 3},
      {ENAMETOOLONG, IoOp::kOpen, nullptr, 3},
      {EMFILE, IoOp::kOpen, nullptr, 4},
      {ENFILE, IoOp::kOpen, nullptr, 4},
      {EACCES, IoOp::kOpen, nullptr, 5},
      {EPERM, IoOp::kOpen, nullptr, 5},
      {EISDIR, IoOp::kRead, nullptr, 5},
      {EROFS, IoOp::kOpen, nullptr, 5},
      {ELOOP, IoOp::kOpen, nullptr, 5},
      {EEXIST, IoOp::kOpen, nullptr, 5},
      {ETXTBSY, IoOp::kOpen, nullptr, 5},
      {ENOSPC, IoOp::kTextWrite, nullptr, 101},
      {EFBIG, IoOp::kTextWrite, nullptr, 101},
      {EDQUOT, IoOp::kTextWrite, nullptr, 101},
      {ENOSPC, IoOp::kOpen, nullptr, 5},  // a directory that takes no more names
      {EIO, IoOp::kTextWrite, nullptr, 160},
      {EIO, IoOp::kWrite, nullptr, 160},
      {EPIPE, IoOp::kTextWrite, nullptr, 160},
      {EIO, IoOp::kRead, nullptr, 161},
      {EIO, IoOp::kOpen, nullptr, 162},
      {ENXIO, IoOp::kOpen, nullptr, 152},
      {ENODEV, IoOp::kRead, nullptr, 152},
      {ENOMEDIUM, IoOp::kRead, nullptr, 152},
      {EMEDIUMTYPE, IoOp::kRead, nullptr, 157},
      {EINVAL, IoOp::kRead, nullptr, 162},
      {EBADF, IoOp::kWrite, nullptr, 162},
  };
  for (const Case& c : cases) {
    // The error number is passed in as a value, so no row has to provoke the real failure.
    EXPECT_EQ(platform::internal::IoCodeFromErrno(c.err, c.op, c.path), c.code)
        << "errno " << c.err << " op " << static_cast<int>(c.op) << " path "
        << (c.path ? c.path : "(none)");
  }
}

TEST_F(IoErrorTest, PendingCodeIsOverwrittenAndTakenOnce) {
  EXPECT_EQ(TakeIoError(), 0);
  // Two codes are set with no take between them: 5 replaces 2, so the takes below give 5 and then
  // 0, never the earlier 2.
  SetIoError(2);
  SetIoError(5);
  EXPECT_EQ(TakeIoError(), 5);
  EXPECT_EQ(TakeIoError(), 0);
  // This runs in the test process itself, so it relies on the take just above having emptied the
  // pending code.
  CheckIo();  // nothing pending: returns
}

TEST_F(IoErrorTest, CheckIoStopsWithThePendingCode) {
  // The statement runs in a child process, so the code set there does not stay pending in this
  // one.
  EXPECT_EXIT(
      {
        SetIoError(2);
        CheckIo();
      },
      ::testing::ExitedWithCode(2), "Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.");
  EXPECT_EXIT(
      {
        SetIoError(152);
        CheckIo();
      },
      ::testing::ExitedWithCode(152), "Runtime error 152 at ");
}

// The same check reports the same place every time; another line, another.
TEST_F(IoErrorTest, EachCheckedCallSiteHasAStablePlace) {
  // The location comes in as an argument so that it names the calling line, not one inside the
  // lambda.
  auto place = [](std::source_location where) {
    return pt::RunTimeErrorText(5, where.file_name(), where.line());
  };
  std::string first[2], second[2];
  for (int i = 0; i < 2; ++i) {
    // Keep these two calls on separate lines: only the file name and line are passed on, so
    // sharing a line would make both texts equal.
    first[i] = place(std::source_location::current());
    second[i] = place(std::source_location::current());
  }
  EXPECT_EQ(first[0], first[1]);
  EXPECT_EQ(second[0], second[1]);
  EXPECT_NE(first[0], second[0]);
}

}  // namespace
}  // namespace platformtest
