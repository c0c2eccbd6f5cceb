// The checked file calls: each does its file work and returns while no I/O
// code is pending, and with one pending (left by the call itself or before
// it) it stops the run with that code, reporting the line of its own call.
// Real files in a fresh directory; the stops run in a child each.
#include "console/checked_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/line_edit_testing.h"
#include "platform/files/text_file.h"
#include "platform/process/io_error.h"
#include "platform/process/process_testing.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_base.h"

namespace {

using support::ReadFile;
using support::RunInChild;
using support::WriteFile;
namespace pt = platform::testing;

constexpr int kDeviceFault = 152;  // the code the cases leave pending

using CheckedFilesTest = support::FreshTest<>;

platform::TextFile input;   // the file the cases read, open once Prepare opened it
platform::TextFile output;  // the file the cases write, open once Prepare created it

TEST_F(CheckedFilesTest, EachCallDoesItsWorkWhileNoCodeIsPending) {
  WriteFile("in.txt", "ab\r\ncD\r\n\x1A" "x");
  console::OpenTextRead(input, "in.txt");
  EXPECT_FALSE(console::AtTextEnd(input));
  uint8_t line[8], key[8];
  ASSERT_EQ(console::ReadTextLineUpperCased(input, line, key, 8), 2);
  EXPECT_EQ(std::string(line, line + 2), "ab");
  EXPECT_EQ(std::string(key, key + 2), "AB");
  ASSERT_EQ(console::ReadTextLineUpperCased(input, line, key, 8), 2);
  EXPECT_EQ(std::string(line, line + 2), "cD");
  EXPECT_EQ(std::string(key, key + 2), "CD");
  EXPECT_TRUE(console::AtTextEnd(input));
  EXPECT_EQ(console::ReadPastTextEnd(input), platform::AfterTextEnd::kText);
  console::CloseText(input);
  EXPECT_EQ(input.state, platform::TextState::kClosed);

  platform::CreateText(output, "out.txt");
  console::WriteTextLine(output, "ab");
  console::WriteTextChar(output, 26);
  console::CloseText(output);
  EXPECT_EQ(ReadFile("out.txt"), "ab\r\n\x1A");

  platform::CreateTextReplacing(output, "in.txt");
  console::WriteTextLine(output, "kept");
  console::FinishText(output, false);
  EXPECT_EQ(ReadFile("in.txt"), "ab\r\ncD\r\n\x1A" "x") << "abandoned: the file as it was";
  platform::CreateTextReplacing(output, "in.txt");
  console::WriteTextLine(output, "new");
  console::FinishText(output, true);
  EXPECT_EQ(ReadFile("in.txt"), "new\r\n");
  EXPECT_EQ(support::DirectoryEntries(), (std::vector<std::string>{"in.txt", "out.txt"}));
  EXPECT_EQ(platform::TakeIoError(), 0);
}

// What a case needs open before its code is set.
enum class Prepare : uint8_t { kNothing, kReading, kWriting };

// One checked call; `line` is the line it stands on.
struct CheckedCase {
  const char* name;
  Prepare prepare;
  void (*call)();
  int line;
};

uint8_t lineBytes[8], keyBytes[8];  // what the read cases read into

const CheckedCase kCases[] = {
    {"OpenTextRead", Prepare::kNothing, [] { console::OpenTextRead(input, "in.txt"); }, __LINE__},
    {"ReadTextLineUpperCased", Prepare::kReading,
     [] { console::ReadTextLineUpperCased(input, lineBytes, keyBytes, 8); }, __LINE__},
    {"AtTextEnd", Prepare::kReading, [] { console::AtTextEnd(input); }, __LINE__},
    {"ReadPastTextEnd", Prepare::kReading, [] { console::ReadPastTextEnd(input); }, __LINE__},
    {"CloseText reading", Prepare::kReading, [] { console::CloseText(input); }, __LINE__},
    {"WriteTextLine", Prepare::kWriting, [] { console::WriteTextLine(output, "a"); }, __LINE__},
    {"WriteTextChar", Prepare::kWriting, [] { console::WriteTextChar(output, 26); }, __LINE__},
    {"CloseText writing", Prepare::kWriting, [] { console::CloseText(output); }, __LINE__},
    {"FinishText keeping", Prepare::kWriting, [] { console::FinishText(output, true); }, __LINE__},
    {"FinishText abandoning", Prepare::kWriting,
     [] { console::FinishText(output, false); }, __LINE__},
};

TEST_F(CheckedFilesTest, APendingCodeStopsTheRunAtTheCallersLine) {
  WriteFile("in.txt", "a\r\n");
  for (const CheckedCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto end = RunInChild([&c] {
      if (c.prepare == Prepare::kReading) console::OpenTextRead(input, "in.txt");
      if (c.prepare == Prepare::kWriting) platform::CreateText(output, "out.txt");
      platform::SetIoError(kDeviceFault);
      c.call();
    });
    EXPECT_EQ(end.exitCode, kDeviceFault) << end.errorText;
    const std::string report = pt::RunTimeErrorText(kDeviceFault, __FILE__, c.line);
    EXPECT_NE(end.errorText.find(report), std::string::npos) << report << "\n" << end.errorText;
  }
}

// Faults the file system gives, each stopping the run with its own code at
// the failing call's line.
struct FaultCase {
  const char* name;
  void (*call)();
  int line;
  int code;  // the stop's code
};

const FaultCase kFaults[] = {
    {"a missing input", [] { console::OpenTextRead(input, "missing.txt"); }, __LINE__, 2},
    {"a directory read", [] { console::AtTextEnd(input); }, __LINE__, 5},
    {"a full disk at the close", [] { console::CloseText(output); }, __LINE__, 101},
};

TEST_F(CheckedFilesTest, AFailingFileOperationStopsTheRunWithItsCode) {
  ASSERT_EQ(mkdir("folder", 0700), 0);
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.name);
    const auto end = RunInChild([&c] {
      platform::OpenTextRead(input, "folder");  // opens; its first read fails
      platform::CreateText(output, "/dev/full");
      platform::WriteTextLine(output, "lost");  // held in the buffer until the close
      if (platform::TakeIoError() != 0) return;
      c.call();
    });
    EXPECT_EQ(end.exitCode, c.code) << end.errorText;
    const std::string report = pt::RunTimeErrorText(c.code, __FILE__, c.line);
    EXPECT_NE(end.errorText.find(report), std::string::npos) << report << "\n" << end.errorText;
  }
}

}  // namespace
