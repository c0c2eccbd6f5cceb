// The line records driven through the real sort engine: small byte fixtures
// against the output bytes, a sort that spills to the work file against an
// ordering of our own, the progress lines, the sort onto itself, and the
// paths that end the process (a key press, an output that cannot be created).
#include "app/line_records.h"
#include "app/line_records_testing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/run_state.h"
#include "app/run_state_testing.h"
#include "engine/sort.h"
#include "platform/files/files_testing.h"
#include "platform/files/text_file.h"
#include "platform/process/io_error.h"
#include "platform/process/process.h"
#include "platform/process/process_testing.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_testing.h"
#include "tests/app/app_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/line_rules.h"
#include "tests/support/scratch_dir.h"

namespace apptest {
namespace {

using support::DirectoryEntries;
using support::DumpedRow;
using support::KeyLess;
using support::ReadFile;
using support::RunInChild;
using support::SortKey;
using support::WriteFile;
namespace pt = platform::testing;

constexpr char kEnd = '\x1A';

// One sort as the program run makes it, on the names and column given, with
// the PromptArea as the window.
// The order is LessFunc unless another is given.
engine::SortStatus SortFile(const std::string& input, const std::string& output, int16_t column,
                            engine::LessFunc less = app::LessFunc) {
  SetSort(input, output, column);
  platform::SetWindow(kPromptLeft, kPromptTop, kPromptRight,
                      kPromptBottom);
  engine::SortStatus status = engine::VirtualSort(static_cast<int16_t>(sizeof(app::LineRecord)),
                                                  app::FeedProc, less, app::DrainProc,
                                                  app::RecordUsedLength);
  app::CommitOutput(status);
  return status;
}

// The lines of an output file, which must be CR LF lines followed by one 26,
// or lines each ended by a bare 10 and nothing after them.
std::vector<std::string> OutputLines(const std::optional<std::string>& bytes,
                                     bool bareLineFeeds = false) {
  EXPECT_TRUE(bytes.has_value()) << "the output cannot be read";
  std::string problem;
  std::vector<std::string> lines =
      support::OutputLines(bytes.value_or(""), bareLineFeeds, &problem);
  EXPECT_EQ(problem, "");
  return lines;
}

struct FixtureCase {
  const char* name;
  std::string input;     // bytes of the file to sort
  int16_t column;        // SortColumn
  std::string expected;  // bytes of the output file
  bool equalKeysAnyOrder;  // lines of equal key may come out in either order
};
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

const std::string kLong200 = std::string(200, 'y');

const FixtureCase kFixtures[] = {
    {"EmptyFile", "", 1, "\x1A", false},
    {"OneLine", "hello\r\n", 1, "hello\r\n\x1A", false},
    {"LastLineWithoutLineEnd", "b\r\na", 1, "a\r\nb\r\n\x1A", false},
    {"EndingInLineEndAddsNoLine", "b\r\na\r\n", 1, "a\r\nb\r\n\x1A", false},
    {"EmptyLineSortsFirst", "b\r\n\r\na\r\n", 1, "\r\na\r\nb\r\n\x1A", false},
    {"LongLineKeepsItsFirst140", kLong200 + "\r\nx\r\n", 1,
     "x\r\n" + std::string(140, 'y') + "\r\n\x1A", false},
    {"EndCharacterInTheMiddleEndsTheInput", "c\r\nb\x1A" "a\r\n", 1, "b\r\nc\r\n\x1A", false},
    {"EqualButForCase", "abc\r\nABD\r\nAbc\r\n", 1, "abc\r\nAbc\r\nABD\r\n\x1A", true},
    {"ColumnThree", "zzB\r\naaA\r\nx\r\n", 3, "x\r\naaA\r\nzzB\r\n\x1A", false},
    {"ColumnSkipsWhatComesBefore", "1zb\r\n9za\r\n", 3, "9za\r\n1zb\r\n\x1A", false},
    {"Column141KeysAreBlanksAsLongAsTheLine", "bbb\r\na\r\ncc\r\n", 141, "a\r\ncc\r\nbbb\r\n\x1A",
     false},
    {"HighCodesAfterAscii", "\xE9t\xE9\r\n~\r\nzeta\r\n\x80\r\n", 1,
     "zeta\r\n~\r\n\x80\r\n\xE9t\xE9\r\n\x1A", false},
    {"TabBeforeBlank", "a b\r\na\tb\r\na!\r\n", 1, "a\tb\r\na b\r\na!\r\n\x1A", false},
    {"BracketsAfterFoldedLetters", "^\r\nz\r\n\\\r\n]\r\n[\r\n_\r\na\r\n", 1,
     "a\r\nz\r\n[\r\n\\\r\n]\r\n^\r\n_\r\n\x1A", false},
    {"CarriageReturnOnlyInputGivesCrLf", "b\ra\r", 1, "a\r\nb\r\n\x1A", false},
    {"BareLineFeedsStayBareWithoutTheEnd", "b\na\n", 1, "a\nb\n", false},
    {"BareLineFeedLastLineWithoutLineEnd", "c\nb\na", 1, "a\nb\nc\n", false},
    {"FirstLineEndBareDecidesForAMixedFile", "c\nb\r\na\rd", 1, "a\nb\nc\nd\n", false},
    {"FirstLineEndCrLfDecidesForAMixedFile", "c\r\nb\na", 1, "a\r\nb\r\nc\r\n\x1A", false},
    {"OneEmptyBareLine", "\n", 1, "\n", false},
    {"NoLineEndGivesCrLf", "only", 1, "only\r\n\x1A", false},
    {"LongBareLineCutBeforeASplitCharacter", std::string(139, 'y') + "\xC3\xA9" "z\na\n", 1,
     "a\n" + std::string(139, 'y') + "\n", false},
    // A four-byte character whose lead is byte 138, 139 or 140 of the line:
    // the cut at 140 would split it, so it goes whole.
    {"LongLineCutBeforeAFourByteCharacterAt138",
     std::string(137, 'y') + "\xF0\x9F\x98\x80" "z\na\n", 1, "a\n" + std::string(137, 'y') + "\n",
     false},
    {"LongLineCutBeforeAFourByteCharacterAt139",
     std::string(138, 'y') + "\xF0\x9F\x98\x80" "z\na\n", 1, "a\n" + std::string(138, 'y') + "\n",
     false},
    {"LongLineCutBeforeAFourByteCharacterAt140",
     std::string(139, 'y') + "\xF0\x9F\x98\x80" "z\na\n", 1, "a\n" + std::string(139, 'y') + "\n",
     false},
};

class LineRecordFixtureTest : public AppTest,
                              public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(LineRecordFixtureTest, SortsToTheExpectedBytes) {
  const FixtureCase& c = GetParam();
  WriteFile("in.txt", c.input);
  ASSERT_EQ(SortFile("in.txt", "out.txt", c.column), engine::SortOk);
  const std::optional<std::string> out = ReadFile("out.txt");
  const bool bareLineFeeds = !c.expected.empty() && c.expected.back() != kEnd;
  std::vector<std::string> expectedLines = OutputLines(c.expected, bareLineFeeds);
  if (c.equalKeysAnyOrder) {
    std::vector<std::string> lines = OutputLines(out, bareLineFeeds);
    for (size_t i = 1; i < lines.size(); ++i) {
      EXPECT_FALSE(KeyLess(SortKey(lines[i], c.column), SortKey(lines[i - 1], c.column)))
          << "line " << i;
    }
    std::sort(lines.begin(), lines.end());
    std::sort(expectedLines.begin(), expectedLines.end());
    EXPECT_EQ(lines, expectedLines);
  } else {
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(support::SortedOutput(c.input, c.column), c.expected)
        << "the case disagrees with the rules";
  }
  EXPECT_EQ(PromptRow(11), "Sorted " + std::to_string(expectedLines.size()) + " lines");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LineRecordFixtureTest, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(AppTest, ProgressLinesStandOnTheirRowsAndTheCursorEndsAtRowOne) {
  WriteFile("in.txt", "b\r\na\r\n");
  ASSERT_EQ(SortFile("in.txt", "out.txt", 1), engine::SortOk);
  EXPECT_EQ(PromptRow(6), "Please stand by...");
  EXPECT_EQ(PromptRow(7), "Reading the file: in.txt");
  EXPECT_EQ(PromptRow(8), "Sorting the file: in.txt");
  EXPECT_EQ(PromptRow(9), "Sort completed");
  EXPECT_EQ(PromptRow(10), "Writing the file: out.txt");
  EXPECT_EQ(PromptRow(11), "Sorted 2 lines");
  EXPECT_EQ(PromptRow(12), "");
  EXPECT_EQ(app::Run().RowCursor, 12);
  EXPECT_EQ(platform::CursorColumn(), 1);
  EXPECT_EQ(platform::CursorRow(), 1);
}

// A record whose key is key, completed as the feed completes it for the
// column (the positions before it blanked, zeros to the end of the first word).
// The key's other positions keep what record held.
void SetKey(app::LineRecord& record, std::string_view key, int column) {
  ASSERT_LE(key.size(), sizeof record.Key.chars);
  std::memcpy(record.Key.chars, key.data(), key.size());
  record.Line.length = static_cast<uint8_t>(key.size());
  app::BuildKey(record, app::KeySettings{static_cast<uint8_t>(column)});
}

// Keys depend only on the key fields, never on the line or on the bytes past
// what the record keeps of its key (the key, and zeros to the end of its first
// word: past it only).
TEST(LessFuncTest, ReadsOnlyTheKeptKey) {
  // The first word at the column, and (from 134 on) before it.
  for (int column : {1, 20, 134}) {
    SCOPED_TRACE("column " + std::to_string(column));
    SetSort("in.txt", "out.txt", static_cast<int16_t>(column));
    const std::string blanks(column - 1, ' ');
    app::LineRecord a, b;
    std::memset(a.Line.chars, 'z', sizeof a.Line.chars);
    std::memset(a.Key.chars, 'z', sizeof a.Key.chars);
    std::memset(b.Line.chars, 'a', sizeof b.Line.chars);
    std::memset(b.Key.chars, 'a', sizeof b.Key.chars);
    SetKey(a, blanks + "KEY", column);
    SetKey(b, blanks + "KEY", column);
    EXPECT_FALSE(app::LessFunc(&a, &b));
    EXPECT_FALSE(app::LessFunc(&b, &a));
    SetKey(b, blanks + "KEYS", column);
    EXPECT_TRUE(app::LessFunc(&a, &b)) << "a prefix sorts first";
    EXPECT_FALSE(app::LessFunc(&b, &a));
    SetKey(b, blanks + std::string("KEY\0", 4), column);
    EXPECT_TRUE(app::LessFunc(&a, &b)) << "a zero past a prefix still makes the longer key";
    EXPECT_FALSE(app::LessFunc(&b, &a));
    SetKey(a, blanks + "\x80", column);
    SetKey(b, blanks + "\x7F", column);
    EXPECT_TRUE(app::LessFunc(&b, &a)) << "bytes compare unsigned";
    SetKey(a, "", column);
    EXPECT_TRUE(app::LessFunc(&a, &b)) << "the empty key sorts first";
    EXPECT_FALSE(app::LessFunc(&a, &a));
  }
}

// The plain order of two keys, byte after byte from the first: the order that
// LessFunc must give, which skips the blanks before the column and compares
// the next eight bytes as one word.
bool PlainKeyLess(const void* a, const void* b) {
  const app::LineText& keyA = static_cast<const app::LineRecord*>(a)->Key;
  const app::LineText& keyB = static_cast<const app::LineRecord*>(b)->Key;
  return KeyLess(keyA.View(), keyB.View());
}

// Keys as the feed builds them for a column, from few distinct bytes (low and
// high codes, the zero among them) so that long common prefixes and equal keys
// are frequent; the positions past what each record keeps of its key hold
// other bytes.
std::vector<app::LineRecord> RandomKeys(int column, int count, std::mt19937& random) {
  static const char kChars[] = "AB \t~\x80\xFF\0";
  std::vector<app::LineRecord> records(count);
  for (app::LineRecord& record : records) {
    for (uint8_t& c : record.Key.chars) c = static_cast<uint8_t>(random());
    std::string key(random() % 141, ' ');
    // Mostly one of a few stems, so many keys agree up to a late position.
    const size_t stem = random() % 3 == 0 ? 0 : key.size() * (random() % 4) / 4;
    for (size_t k = 0; k < key.size(); ++k) {
      key[k] = k < stem ? 'A' : kChars[random() % (sizeof kChars - 1)];
    }
    SetKey(record, key, column);
  }
  return records;
}

// Every column, keys of every length from 0 to 140 on both sides: LessFunc
// agrees with the plain order on each pair.
TEST(LessFuncTest, AgreesWithThePlainByteOrderAtEveryColumn) {
  std::mt19937 random(141);
  for (int column = 1; column <= 141; ++column) {
    SetSort("in.txt", "out.txt", static_cast<int16_t>(column));
    const std::vector<app::LineRecord> records = RandomKeys(column, 60, random);
    for (const app::LineRecord& a : records) {
      for (const app::LineRecord& b : records) {
        ASSERT_EQ(app::LessFunc(&a, &b), PlainKeyLess(&a, &b))
            << "column " << column << ": " << ::testing::PrintToString(std::string(a.Key.View()))
            << " against " << ::testing::PrintToString(std::string(b.Key.View()));
      }
    }
  }
}

// Keys that differ in one byte only, at each position from the column to the
// end of the shorter key, and keys that differ in length only (the longer one
// ending in a blank, a letter or a zero).
TEST(LessFuncTest, FindsADifferenceAtEveryPosition) {
  for (int column : {1, 2, 8, 9, 20, 133, 134, 140, 141}) {
    SetSort("in.txt", "out.txt", static_cast<int16_t>(column));
    for (int length = 0; length <= 140; ++length) {
      app::LineRecord a, b;
      std::string key(length, 'M');
      SetKey(a, key, column);
      b = a;
      for (int at = column - 1; at < length; ++at) {
        b.Key.chars[at] = 'N';
        const std::string where = "column " + std::to_string(column) + " length " +
                                  std::to_string(length) + " at " + std::to_string(at);
        ASSERT_TRUE(app::LessFunc(&a, &b)) << where;
        ASSERT_FALSE(app::LessFunc(&b, &a)) << where;
        b.Key.chars[at] = 'M';
      }
      ASSERT_FALSE(app::LessFunc(&a, &b)) << "equal keys, length " << length;
      if (length == 140) continue;
      for (char last : {'M', ' ', '\0'}) {
        const std::string where = "a prefix sorts first, length " + std::to_string(length) +
                                  " before " + ::testing::PrintToString(std::string(1, last));
        SetKey(b, key + last, column);
        EXPECT_TRUE(app::LessFunc(&a, &b)) << where;
        EXPECT_FALSE(app::LessFunc(&b, &a)) << where;
      }
    }
  }
}

// The same file sorted at every column with LessFunc and with the plain order:
// the same answers to every comparison make the same exchanges, so the outputs
// are the same bytes (lines of equal keys included).
TEST_F(AppTest, OutputsAreTheBytesThePlainOrderGivesAtEveryColumn) {
  std::mt19937 random(2026);
  std::string input;
  for (int i = 0; i < 400; ++i) {
    std::string line(random() % 150, ' ');
    const size_t stem = random() % 2 == 0 ? 0 : line.size() / 2;
    for (size_t k = 0; k < line.size(); ++k) line[k] = k < stem ? 'q' : "aAbB z\xE9"[random() % 7];
    input += line + "\r\n";
  }
  WriteFile("in.txt", input);
  support::SetLargestFreeBlock(50000);  // 3 slots of 54 records: the work file is used
  for (int16_t column = 1; column <= 141; ++column) {
    ASSERT_EQ(SortFile("in.txt", "plain.txt", column, PlainKeyLess), engine::SortOk);
    ASSERT_EQ(SortFile("in.txt", "out.txt", column), engine::SortOk);
    ASSERT_EQ(ReadFile("out.txt"), ReadFile("plain.txt")) << "column " << column;
  }
}

// Several thousand lines with a plan of three small pages: most records live
// in the work file while they are sorted.
TEST_F(AppTest, SortLargerThanThePageBuffersMatchesAnOrderingOfOurOwn) {
  constexpr int kLines = 6000;
  constexpr int16_t kColumn = 20;
  std::mt19937 random(12345);
  std::string input;
  for (int i = 0; i < kLines; ++i) {
    int length = static_cast<int>(random() % 181);
    std::string line;
    for (int k = 0; k < length; ++k) {
      // Few distinct letters, so equal keys and common prefixes are frequent.
      static const char kChars[] = "aAbBcC \t~\xE9";
      line += kChars[random() % (sizeof kChars - 1)];
    }
    input += line + "\r\n";
  }
  WriteFile("in.txt", input);
  const std::vector<std::string> lines = support::ReadTextLines(input).lines;
  support::SetLargestFreeBlock(50000);  // 3 slots of 54 records

  ASSERT_EQ(SortFile("in.txt", "out.txt", kColumn), engine::SortOk);
  EXPECT_EQ(pt::BlockFileTraffic().creates, 1) << "the records outgrew the page buffers";
  EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"in.txt", "out.txt"}))
      << "the work file is gone";

  std::vector<std::string> out = OutputLines(ReadFile("out.txt"));
  ASSERT_EQ(out.size(), lines.size());
  std::vector<std::string> expectedKeys, outKeys;
  for (const std::string& line : lines) expectedKeys.push_back(SortKey(line, kColumn));
  for (const std::string& line : out) outKeys.push_back(SortKey(line, kColumn));
  std::sort(expectedKeys.begin(), expectedKeys.end(), KeyLess);
  EXPECT_EQ(outKeys, expectedKeys) << "the keys come out in ascending order";
  std::map<std::string, int> count;
  for (const std::string& line : lines) ++count[line];
  for (const std::string& line : out) --count[line];
  for (const auto& [line, n] : count) ASSERT_EQ(n, 0) << "line " << line;
  EXPECT_EQ(PromptRow(11), "Sorted 6000 lines");
}

TEST_F(AppTest, OneLineMoreThanTheEngineTakesReadsOnButCreatesNoOutput) {
  std::string input;
  for (int i = 0; i <= engine::MaxRecords; ++i) input += "x\r\n";  // 32768 lines
  WriteFile("in.txt", input);
  EXPECT_EQ(SortFile("in.txt", "in.txt", 1), engine::SortTooManyRecords);
  EXPECT_EQ(PromptRow(8), "Sorting the file: in.txt") << "the whole input was read";
  EXPECT_EQ(PromptRow(9), "");
  EXPECT_EQ(app::Run().RowCursor, 9);
  EXPECT_EQ(ReadFile("in.txt"), input);
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"in.txt"});
}

// ---- The sort onto itself ----------------------------------------------------

TEST_F(AppTest, SortOntoItselfReplacesTheInputOnlyOnceTheSortSucceeded) {
  const std::string input = "c\r\nb\r\na\r\n";
  WriteFile("in.txt", input);
  ASSERT_EQ(mkdir("sub", 0755), 0);
  struct stat before;
  ASSERT_EQ(stat("in.txt", &before), 0);

  SetSort("in.txt", "sub/../in.txt", 1);  // one file, two spellings
  platform::SetWindow(kPromptLeft, kPromptTop, kPromptRight,
                      kPromptBottom);
  engine::SortStatus status = engine::VirtualSort(static_cast<int16_t>(sizeof(app::LineRecord)),
                                                  app::FeedProc, app::LessFunc, app::DrainProc,
                                                  app::RecordUsedLength);
  ASSERT_EQ(status, engine::SortOk);
  EXPECT_EQ(PromptRow(11), "Sorted 3 lines");
  EXPECT_EQ(ReadFile("in.txt"), input) << "written beside the input, not over it";

  app::CommitOutput(status);
  EXPECT_EQ(ReadFile("in.txt"), "a\r\nb\r\nc\r\n\x1A");
  EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"in.txt", "sub"}))
      << "no temporary left behind";
}

TEST_F(AppTest, SortOntoAnotherFileWritesItInPlace) {
  WriteFile("in.txt", "b\r\na\r\n");
  WriteFile("out.txt", "old content that is longer than the sorted text\r\n");
  ASSERT_EQ(chmod("out.txt", 0640), 0);
  ASSERT_EQ(SortFile("in.txt", "out.txt", 1), engine::SortOk);
  EXPECT_EQ(ReadFile("out.txt"), "a\r\nb\r\n\x1A");
  EXPECT_EQ(ReadFile("in.txt"), "b\r\na\r\n");
  struct stat st;
  ASSERT_EQ(stat("out.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "an existing output is truncated, not replaced";
}

// An output name that is a link to no file: the name is taken, by the link,
// so the output is written through it, as an existing output is, and the
// link stays. A link into a directory that is not there names a file that
// cannot be made.
TEST_F(AppTest, AnOutputThatIsADanglingLinkIsWrittenThroughIt) {
  WriteFile("in.txt", "b\r\na\r\n");
  ASSERT_EQ(symlink("made.txt", "link.txt"), 0);
  ASSERT_EQ(SortFile("in.txt", "link.txt", 1), engine::SortOk);
  struct stat st;
  ASSERT_EQ(lstat("link.txt", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
  EXPECT_EQ(ReadFile("made.txt"), "a\r\nb\r\n\x1A");
  EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"in.txt", "link.txt", "made.txt"}));

  ASSERT_EQ(symlink("gone/made.txt", "astray.txt"), 0);
  support::ChildEnd end = RunInChild([] { SortFile("in.txt", "astray.txt", 1); });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(DumpedRow(end, 25), "Could not create astray.txt");
  ASSERT_EQ(lstat("astray.txt", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Input for the drain tests: enough lines that the work file is in use too.
std::string ManyLines(int n) {
  std::string text;
  for (int i = n; i > 0; --i) text += "line " + std::to_string(i * 7919 % 100000) + "\r\n";
  return text;
}

TEST_F(AppTest, KeyPressDuringTheDrainOfASortOntoItselfLeavesTheInputIntact) {
  const std::string input = ManyLines(2000);
  WriteFile("in.txt", input);
  support::ChildEnd end = RunInChild([] {
    SetSort("in.txt", "in.txt", 1);
    support::SetLargestFreeBlock(50000);
    // The key arrives while the engine sorts; the drain's first key test sees
    // it, after the output has been created.
    engine::VirtualSort(static_cast<int16_t>(sizeof(app::LineRecord)),
                        [] {
                          app::FeedProc();
                          platform::testing::ScriptKeys("x");
                        },
                        app::LessFunc, app::DrainProc, app::RecordUsedLength);
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(ReadFile("in.txt"), input);
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"in.txt"})
      << "neither the temporary nor the work file is left";
}

TEST_F(AppTest, EngineFailureDuringTheDrainOfASortOntoItselfLeavesTheInputIntact) {
  const std::string input = ManyLines(2000);
  WriteFile("in.txt", input);
  support::ChildEnd end = RunInChild([] {
    SetSort("in.txt", "in.txt", 1);
    support::SetLargestFreeBlock(50000);
    // The first page read of the drain yields nothing: status 11, and the
    // engine stops handing out records while the output is half written.
    engine::SortStatus status = engine::VirtualSort(
        static_cast<int16_t>(sizeof(app::LineRecord)), app::FeedProc, app::LessFunc, [] {
          support::FailCall(support::EnvCall::kBlockRead, 1, 0);
          app::DrainProc();
        }, app::RecordUsedLength);
    app::CommitOutput(status);
    // Abandoned now, not left for the process end.
    if (support::DirectoryEntries() != std::vector<std::string>{"in.txt"}) platform::EndProcess(98);
    platform::EndProcess(status);
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.exitCode, engine::SortReadFailed);
  EXPECT_EQ(ReadFile("in.txt"), input);
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"in.txt"});
}

// ---- Lines cut to 140 characters ------------------------------------------------

TEST_F(AppTest, CutLinesAreCountedAndReportedForAnotherOutput) {
  const std::string input = std::string(150, 'b') + "\r\n" + std::string(141, 'a') + "\r\n" +
                            std::string(140, 'c') + "\r\nd\r\n";
  WriteFile("in.txt", input);
  ASSERT_EQ(SortFile("in.txt", "out.txt", 1), engine::SortOk);
  EXPECT_EQ(app::testing::LinesCut(), 2) << "a line of exactly 140 characters is whole";
  EXPECT_EQ(PromptRow(11), "Sorted 4 lines");
  app::ReportLinesCut();
  EXPECT_EQ(PromptRow(1), "Lines cut to 140 characters: 2");
  EXPECT_EQ(ReadFile("out.txt"), std::string(140, 'a') + "\r\n" + std::string(140, 'b') +
                                     "\r\n" + std::string(140, 'c') + "\r\nd\r\n\x1A");
  EXPECT_EQ(ReadFile("in.txt"), input);

  ASSERT_EQ(SortFile("out.txt", "again.txt", 1), engine::SortOk);
  EXPECT_EQ(app::testing::LinesCut(), 0);
  platform::PlaceCursor(1, 1);
  platform::ClearToLineEnd();
  app::ReportLinesCut();
  EXPECT_EQ(PromptRow(1), "") << "no note when nothing was cut";
}

TEST_F(AppTest, CutLinesRefuseToReplaceTheInput) {
  const std::string input = "b\r\n" + std::string(200, 'a') + "\r\n";
  WriteFile("in.txt", input);
  support::ChildEnd end = RunInChild([] { SortFile("in.txt", "./in.txt", 1); });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(DumpedRow(end, 25),
            "Lines longer than 140 characters: file not replaced");
  EXPECT_EQ(DumpedRow(end, ScreenRowOf(9)).substr(22), "Sort completed");
  EXPECT_EQ(end.errorText.find("Writing the file"), std::string::npos);
  EXPECT_EQ(ReadFile("in.txt"), input);
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"in.txt"})
      << "neither a temporary nor the work file is left";
}

// ---- Text after a character 26 ---------------------------------------------------

// Lines of 100 bytes with their CR LF, then one shorter line, to `bytes` in
// all: the 64 KiB the first refill takes ends just after them when bytes is
// 65,536, no two lines alike.
std::string LinesFilling(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() + 100 <= bytes; ++i) {
    std::string line = "k" + std::to_string(i * 7919 % 10007);
    text += line + std::string(98 - line.size(), '.') + "\r\n";
  }
  text += std::string(bytes - text.size() - 2, 'm') + "\r\n";  // REQUIRES: bytes % 100 > 2
  return text;
}

struct AfterEndCase {
  const char* name;
  std::string input;     // bytes of the file to sort
  bool textAfterEnd;     // something but 26s and line ends follows the first 26
  std::string expected;  // bytes of the output: the lines before the first 26, sorted
};

std::vector<AfterEndCase> AfterEndCases() {
  constexpr size_t kRefill = 1 << 16;  // bytes a refill of the input takes
  const std::string head = LinesFilling(kRefill - 1);  // the 26 is the refill's last byte
  const std::string full = LinesFilling(kRefill);      // the 26 is the next refill's first
  return {
      {"AtTheStart", "\x1A" "b\r\na\r\n", true, "\x1A"},
      {"MidLine", "c\r\nb\x1A" "x\r\na\r\n", true, "b\r\nc\r\n\x1A"},
      {"MidLineBareLineFeeds", "c\nb\x1Ax\na\n", true, "b\nc\n"},
      {"AtALineStart", "c\r\nb\r\n\x1A" "a\r\n", true, "b\r\nc\r\n\x1A"},
      {"AtALineStartBareLineFeeds", "c\nb\n\x1A" "a\n", true, "b\nc\n"},
      {"LastByteOfARefillTextInTheNext", head + "\x1A" "zz\r\n", true,
       support::SortedOutput(head, 1)},
      {"FirstByteOfARefillTextAfterIt", full + "\x1A\x1A" "zz", true,
       support::SortedOutput(full, 1)},
      {"TextAfterPaddingAcrossARefill", "b\r\n" + std::string(kRefill, '\x1A') + "z", true,
       "b\r\n\x1A"},
      {"TrailingEndCharacters", "b\r\na\r\n\x1A\x1A\x1A", false, "a\r\nb\r\n\x1A"},
      {"OneEndCharacter", "b\r\na\r\n\x1A", false, "a\r\nb\r\n\x1A"},
      {"EndCharacterThenALineEnd", "b\r\na\r\n\x1A\r\n", false, "a\r\nb\r\n\x1A"},
      {"EndCharacterThenABareLineFeed", "b\na\n\x1A\n", false, "a\nb\n"},
      {"PaddingAcrossARefill", head + std::string(kRefill + 7, '\x1A') + "\r\n", false,
       support::SortedOutput(head, 1)},
      {"LineEndsAfterTheLastByteOfARefill", head + "\x1A\r\n\n\r", false,
       support::SortedOutput(head, 1)},
  };
}

// Another output gets the lines before the first 26 and, when text follows
// it, the note on row 12; an output that would replace the input is refused
// before it is made when text follows, and replaces it as ever when not.
TEST_F(AppTest, TextAfterTheFirstEndCharacterIsNeverDroppedSilently) {
  for (const AfterEndCase& c : AfterEndCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(support::ReadTextLines(c.input).textAfterEnd, c.textAfterEnd)
        << "the case disagrees with the rules";
    ASSERT_EQ(support::SortedOutput(c.input, 1), c.expected) << "the case disagrees with the rules";
    WriteFile("in.txt", c.input);

    platform::PlaceCursor(1, 12);
    platform::ClearToLineEnd();
    ASSERT_EQ(SortFile("in.txt", "out.txt", 1), engine::SortOk);
    EXPECT_EQ(app::testing::TextAfterEnd(), c.textAfterEnd);
    EXPECT_TRUE(ReadFile("out.txt") == c.expected) << "the output is not the sorted text";
    app::ReportTextAfterEnd();
    EXPECT_EQ(PromptRow(12), c.textAfterEnd ? "Text after character 26 not sorted" : "");
    EXPECT_EQ(PromptRow(1), "") << "row 1 stays the cut lines' row";
    EXPECT_EQ(platform::CursorRow(), 1);
    EXPECT_TRUE(ReadFile("in.txt") == c.input);
    ASSERT_EQ(std::remove("out.txt"), 0);

    if (c.textAfterEnd) {
      support::ChildEnd end = RunInChild([] { SortFile("in.txt", "in.txt", 1); });
      EXPECT_TRUE(end.exited);
      EXPECT_EQ(end.exitCode, 1);
      EXPECT_EQ(DumpedRow(end, 25), "Text after character 26: file not replaced");
      EXPECT_EQ(DumpedRow(end, ScreenRowOf(9)).substr(22), "Sort completed");
      EXPECT_EQ(end.errorText.find("Writing the file: in.txt"), std::string::npos);
      EXPECT_TRUE(ReadFile("in.txt") == c.input) << "the input changed";
    } else {
      ASSERT_EQ(SortFile("in.txt", "in.txt", 1), engine::SortOk);
      EXPECT_TRUE(ReadFile("in.txt") == c.expected) << "the input was not replaced as before";
    }
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"in.txt"});
  }
}

// Standard input that is a pipe is not read on after its 26: the text ends
// there, as a terminal's Ctrl-Z ends it, and nothing is said.
TEST_F(AppTest, APipeIsNotReadOnAfterItsEndCharacter) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string input = "b\r\na\r\n\x1Azz\r\n";
  ASSERT_EQ(write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  support::ChildEnd end = RunInChild([&ends] {
    dup2(ends[0], STDIN_FILENO);
    close(ends[1]);  // a pipe read on would meet the text after the 26, then its end
    if (SortFile("", "out.txt", 1) != engine::SortOk) platform::EndProcess(97);
    platform::EndProcess(app::testing::TextAfterEnd() ? 98 : 0);
  });
  close(ends[0]);
  close(ends[1]);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.exitCode, 0) << end.errorText;
  EXPECT_EQ(ReadFile("out.txt"), "a\r\nb\r\n\x1A");
}

// A page transfer of the work file that fails during the sort itself: a
// failure the platform reports leaves its code pending, so the status message
// is not written and only the run-time error report appears where it would
// have stood; a transfer that merely moves nothing shows the status message.
// One that fails during the drain, at its first, a middle or its last
// transfer, ends the writing after the lines before it: no line is written
// twice, what the output holds is the start of the sorted text with no 26
// after it, and the count on the screen is the lines it holds. The output is an existing file,
// written in place, or standard output, so the part written stays to be seen.
enum class FailingTransfer : uint8_t {
  kSortFirst,    // the sort's first read or write
  kDrainFirst,   // the drain's first
  kDrainMiddle,  // the one halfway through the drain's
  kDrainLast,    // the drain's last
};

struct SortFaultCase {
  const char* name;          // label
  bool read;                 // a page read fails, else a page write
  bool withError;            // the platform reports an error for it (code 152)
  FailingTransfer at;        // which one
  bool toStandardOutput;     // the output is standard output, else an existing out.txt
  int exitCode;              // the run-time error's code, or 0
  int row;                   // PromptArea row of the message
  std::string message;       // its start
};

// The fault a child injects at the start of the phase it fails.
struct InjectedFault {
  bool read;       // a page read fails, else a page write
  bool withError;  // with code 152
  int nth;         // the n-th of its kind from the start of the phase, 1 and up
};
InjectedFault injected;  // set by the child before it sorts

void InjectFault() {
  // With an error, as a device that is not ready (152); else no record moved.
  const int err = injected.withError ? ENXIO : 0;
  support::FailCall(injected.read ? support::EnvCall::kBlockRead : support::EnvCall::kBlockWrite,
                    injected.nth, err);
}

// The sound run's page transfers during the drain, for a sort of `lines` lines
// in three slots of 54 records.
struct DrainTraffic {
  int64_t reads, writes;  // transfers the drain made
};

DrainTraffic SoundDrainTraffic() {
  static pt::BlockTraffic atStart;
  support::SetLargestFreeBlock(50000);
  SetSort("in.txt", "sound.txt", 1);
  platform::SetWindow(kPromptLeft, kPromptTop, kPromptRight, kPromptBottom);
  const engine::SortStatus status = engine::VirtualSort(
      static_cast<int16_t>(sizeof(app::LineRecord)), app::FeedProc, app::LessFunc, [] {
        atStart = pt::BlockFileTraffic();
        app::DrainProc();
      }, app::RecordUsedLength);
  app::CommitOutput(status);
  EXPECT_EQ(status, engine::SortOk);
  const pt::BlockTraffic atEnd = pt::BlockFileTraffic();
  std::remove("sound.txt");
  for (int row = 1; row <= 12; ++row) {  // the lines of this run are not the next run's
    platform::PlaceCursor(1, row);
    platform::ClearToLineEnd();
  }
  return {atEnd.reads - atStart.reads, atEnd.writes - atStart.writes};
}

TEST_F(AppTest, FailedTransferDuringTheSortShowsOneMessage) {
  const std::string report = pt::RunTimeErrorText(152, "program.cc", 1).substr(0, 21);
  const std::string kReadFailed = "Error:  disk error during read.";
  const std::string kWriteFailed = "Error:  disk full or disk write error.";
  using enum FailingTransfer;
  const SortFaultCase kCases[] = {
      {"read error", true, true, kSortFirst, false, 152, 9, report},
      {"write error", false, true, kSortFirst, false, 152, 9, report},
      {"read of nothing", true, false, kSortFirst, false, 0, 9, kReadFailed},
      {"write of nothing", false, false, kSortFirst, false, 0, 9, kWriteFailed},
      {"first drain read of nothing", true, false, kDrainFirst, false, 0, 1, kReadFailed},
      {"middle drain read of nothing", true, false, kDrainMiddle, false, 0, 1, kReadFailed},
      {"last drain read of nothing", true, false, kDrainLast, false, 0, 1, kReadFailed},
      {"first drain read error", true, true, kDrainFirst, false, 152, 11, report},
      {"middle drain read error", true, true, kDrainMiddle, false, 152, 11, report},
      {"last drain read error", true, true, kDrainLast, false, 152, 11, report},
      {"first drain write of nothing", false, false, kDrainFirst, false, 0, 1, kWriteFailed},
      {"first drain write error", false, true, kDrainFirst, false, 152, 11, report},
      {"first drain read of nothing to standard output", true, false, kDrainFirst, true, 0, 1,
       kReadFailed},
      {"middle drain read of nothing to standard output", true, false, kDrainMiddle, true, 0, 1,
       kReadFailed},
      {"last drain read of nothing to standard output", true, false, kDrainLast, true, 0, 1,
       kReadFailed},
      {"middle drain read error to standard output", true, true, kDrainMiddle, true, 152, 11,
       report},
      {"last drain read error to standard output", true, true, kDrainLast, true, 152, 11, report},
  };
  // The drain's output passes 64 KiB, so a run stopped late in it has written
  // a piece of it already.
  const std::string sortInput = ManyLines(2000), drainInput = ManyLines(8000);
  WriteFile("in.txt", drainInput);
  const DrainTraffic drain = SoundDrainTraffic();
  ASSERT_GT(drain.reads, 2);
  ASSERT_GT(drain.writes, 0);
  const std::string sound = support::SortedOutput(drainInput, 1);
  for (const SortFaultCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool inDrain = c.at != kSortFirst;
    const std::string& input = inDrain ? drainInput : sortInput;
    WriteFile("in.txt", input);
    const std::string outputFile = c.toStandardOutput ? "stdout.txt" : "out.txt";
    if (inDrain) WriteFile(outputFile, c.toStandardOutput ? "" : std::string(200000, 'o'));
    const int64_t transfers = c.read ? drain.reads : drain.writes;
    const int failAt = c.at == kDrainLast ? static_cast<int>(transfers)
             : c.at == kDrainMiddle ? static_cast<int>((transfers + 1) / 2)
                                    : 1;
    support::ChildEnd end = RunInChild([&c, inDrain, failAt] {
      if (c.toStandardOutput) {
        const int fd = open("stdout.txt", O_WRONLY | O_CLOEXEC);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) platform::EndProcess(97);
      }
      SetSort("in.txt", c.toStandardOutput ? "" : "out.txt", 1);
      platform::SetWindow(kPromptLeft, kPromptTop, kPromptRight,
                          kPromptBottom);
      support::SetLargestFreeBlock(50000);
      injected = {c.read, c.withError, failAt};
      const engine::FeedProc feed = [] {
        app::FeedProc();
        InjectFault();
      };
      const engine::DrainProc drain = [] {
        InjectFault();
        app::DrainProc();
      };
      engine::SortStatus status =
          engine::VirtualSort(static_cast<int16_t>(sizeof(app::LineRecord)),
                              inDrain ? app::FeedProc : feed, app::LessFunc,
                              inDrain ? drain : app::DrainProc, app::RecordUsedLength);
      app::CommitOutput(status);
      app::ReportSortStatus(status);
      platform::EndProcess(0);
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exitCode, c.exitCode);
    std::string row = DumpedRow(end, ScreenRowOf(c.row)).substr(22);
    EXPECT_EQ(row.substr(0, c.message.size()), c.message) << end.errorText;
    EXPECT_EQ(row.find("Error:  "), c.exitCode != 0 ? std::string::npos : 0u) << row;
    if (!inDrain) {
      EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"in.txt"});
      continue;
    }
    EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"in.txt", outputFile}));
    const std::optional<std::string> out = ReadFile(outputFile);
    ASSERT_TRUE(out.has_value());
    // The keys are all distinct: the lines written, each once and in order,
    // are the sorted text's first lines, and nothing follows them: no 26
    // after a failed take.
    const std::string& body = *out;
    EXPECT_TRUE(sound.compare(0, body.size(), body) == 0)
        << "not the start of the sorted text: a line written twice, or one not read";
    EXPECT_LT(body.size(), sound.size());
    if (c.exitCode == 0) {  // the status message: the drain ended at the failed take
      EXPECT_TRUE(body.empty() || body.ends_with("\r\n"));
      int lines = 0;
      for (size_t at = body.find("\r\n"); at != std::string::npos; at = body.find("\r\n", at + 2)) {
        ++lines;
      }
      EXPECT_LT(lines, 8000);
      EXPECT_EQ(DumpedRow(end, ScreenRowOf(11)).substr(22, 44),
                Cut("Sorted " + std::to_string(lines) + " lines" + std::string(44, ' ')))
          << "the count is the lines in the output";
    }
    if (c.at == kDrainFirst && c.read) {
      EXPECT_EQ(body, "") << "no line comes before the first page read";
    }
    std::remove(outputFile.c_str());
  }
}

// ---- A failure never leaves an output that looks complete ----------------------

enum class OutputKind : uint8_t {
  kNew,         // out.txt, which nothing has yet
  kExisting,    // out.txt, an existing file longer than the sorted text
  kStandard,    // standard output, a file
  kOntoItself,  // in.txt itself: replaced through a temporary
  kWrittenBack,  // in.txt itself with a second name, link.txt: written back in place
};
constexpr uint8_t Kind(OutputKind k) { return static_cast<uint8_t>(1u << static_cast<int>(k)); }
constexpr uint8_t kEveryKind = 0x1F;
constexpr uint8_t kIntoTheInput = Kind(OutputKind::kOntoItself) | Kind(OutputKind::kWrittenBack);

// A fault of the feed, the drain or the ending of the output, armed when
// its phase starts; the output kinds it fails, and the exit code of a run
// that it fails.
struct EndFaultCase {
  const char* name;          // label
  bool inFeed;               // armed as the feed starts, else as the drain starts
  std::function<void()> arm;  // injects the fault
  uint8_t fails;             // the output kinds whose run it fails (Kind bits)
  int exitCode;              // of a failed run: 1 after a status message or a stop of
                             // the program's own, else the run-time error's code
  std::optional<std::string> readAs = std::nullopt;  // the output of a run that read
                                                     // less than the input and ended 0
  bool keepsTemporary = false;  // a failed write back in place leaves the sorted text beside
};

// Every fault of the feed's reads, the drain and the output's end, to a new
// output, an existing one, standard output and onto the input itself (renamed
// over it or written back in place): a run ends with 0 only when the output is
// exactly the sorted text of what it read. Otherwise the input is byte for
// byte as it was, a new output has no name, an existing output or standard
// output is as it was or holds a prefix of the sorted text and no 26, and
// nothing else is left in the directory; but for a failure while the input
// itself is written back, which leaves the whole sorted text beside it.
TEST_F(AppTest, EveryFailureOfTheDrainOrTheOutputsEndLeavesNoOutputThatLooksComplete) {
  using support::EnvCall;
  using enum OutputKind;
  // A name given fails at each of its ways (the descriptor, its /proc entry).
  auto fail = [](EnvCall call, int nth, int err) {
    return [=] {
      support::FailCall(call, nth, err, call == EnvCall::kLink ? support::kEveryCall : 1);
    };
  };
  const EndFaultCase kCases[] = {
      {"the input read fails", true, fail(EnvCall::kRead, 1, EIO), kEveryKind, 161},
      {"the input ends early", true, fail(EnvCall::kRead, 1, 0), kIntoTheInput, 1, "\x1A"},
      {"the input's close fails", true, fail(EnvCall::kCloseInput, 1, EIO), kEveryKind, 161},
      {"a take that reads nothing", false, fail(EnvCall::kBlockRead, 3, 0), kEveryKind, 1},
      {"a take whose read fails", false, fail(EnvCall::kBlockRead, 3, ENXIO), kEveryKind, 152},
      {"the first piece written fails", false, fail(EnvCall::kWrite, 1, EIO), kEveryKind, 160},
      {"the first piece written takes nothing", false, fail(EnvCall::kWrite, 1, 0), kEveryKind,
       101},
      {"the last piece written fails", false, fail(EnvCall::kWrite, 2, EIO), kEveryKind, 160},
      {"the work file's close fails", false, fail(EnvCall::kCloseWorkFile, 1, EIO), kEveryKind,
       160},
      {"the data sync fails", false, fail(EnvCall::kDataSync, 1, EIO),
       Kind(kNew) | kIntoTheInput, 160},
      {"the link fails", false, fail(EnvCall::kLink, 1, EIO), Kind(kNew) | kIntoTheInput, 162},
      {"the output's close fails", false, fail(EnvCall::kCloseOutput, 1, EIO),
       Kind(kNew) | Kind(kExisting) | Kind(kOntoItself), 160},
      {"the rename fails", false, fail(EnvCall::kRename, 1, EIO), Kind(kOntoItself), 162},
      {"the reservation fails", false, fail(EnvCall::kReserve, 1, ENOSPC), Kind(kWrittenBack),
       101},
      {"the write back fails", false, fail(EnvCall::kWriteBack, 1, EIO), Kind(kWrittenBack), 160,
       std::nullopt, true},
      {"the write back's sync fails", false, fail(EnvCall::kDataSync, 2, EIO),
       Kind(kWrittenBack), 160, std::nullopt, true},
  };
  const std::string input = ManyLines(8000);  // over 64 KiB: written in two pieces
  const std::string sorted = support::SortedOutput(input, 1);
  static const EndFaultCase* armed = nullptr;  // the case the child runs
  for (const EndFaultCase& c : kCases) {
    for (OutputKind kind : {kNew, kExisting, kStandard, kOntoItself, kWrittenBack}) {
      const char* kNames[] = {"new output", "existing output", "standard output", "onto itself",
                              "written back"};
      SCOPED_TRACE(std::string(c.name) + ", " + kNames[static_cast<int>(kind)]);
      for (const std::string& name : DirectoryEntries()) std::remove(name.c_str());
      WriteFile("in.txt", input);
      std::string outputFile = "out.txt";
      std::vector<std::string> entries = {"in.txt"};  // the directory after a failed run
      if (kind == kExisting) WriteFile("out.txt", std::string(200000, 'o'));
      if (kind == kStandard) outputFile = "stdout.txt", WriteFile(outputFile, "");
      if (kind == kOntoItself || kind == kWrittenBack) outputFile = "in.txt";
      if (kind == kExisting || kind == kStandard) entries.push_back(outputFile);
      if (kind == kWrittenBack) {
        ASSERT_EQ(link("in.txt", "link.txt"), 0);
        entries.push_back("link.txt");
      }
      std::sort(entries.begin(), entries.end());
      armed = &c;
      support::ChildEnd end = RunInChild([kind] {
        if (kind == kStandard) {
          const int fd = open("stdout.txt", O_WRONLY | O_CLOEXEC);
          if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) platform::EndProcess(97);
          support::TakeAsOutput(STDOUT_FILENO);
        }
        const char* output = kind == kStandard                               ? ""
                             : kind == kOntoItself || kind == kWrittenBack ? "in.txt"
                                                                             : "out.txt";
        app::testing::SetRunSettings("in.txt", output, 1);
        platform::SetWindow(kPromptLeft, kPromptTop, kPromptRight, kPromptBottom);
        support::SetLargestFreeBlock(50000);  // the work file is in use
        const engine::SortStatus status = engine::VirtualSort(
            static_cast<int16_t>(sizeof(app::LineRecord)),
            [] {
              if (armed->inFeed) armed->arm();
              app::FeedProc();
            },
            app::LessFunc,
            [] {
              if (!armed->inFeed) armed->arm();
              app::DrainProc();
            },
            app::RecordUsedLength);
        app::CommitOutput(status);
        app::ReportSortStatus(status);
        platform::EndProcess(status == engine::SortOk ? 0 : 1);
      });
      EXPECT_TRUE(end.exited);
      const bool fails = (c.fails & Kind(kind)) != 0;
      EXPECT_EQ(end.exitCode, fails ? c.exitCode : 0) << end.errorText;
      const std::optional<std::string> out = ReadFile(outputFile);
      if (end.exitCode == 0) {
        EXPECT_TRUE(out == c.readAs.value_or(sorted)) << "a run that ended with 0 wrote it all";
        if (kind == kWrittenBack) {
          EXPECT_TRUE(ReadFile("link.txt") == out) << "one file, two names";
        }
        continue;
      }
      std::vector<std::string> left = DirectoryEntries();
      if (c.keepsTemporary && kind == kWrittenBack) {
        // Named .in.txt.tavix-XXXXXX, it sorts first.
        ASSERT_FALSE(left.empty());
        EXPECT_EQ(left[0].rfind(".in.txt.tavix-", 0), 0u) << left[0];
        EXPECT_TRUE(ReadFile(left[0]) == sorted) << "the sorted text is kept beside the input";
        left.erase(left.begin());
      } else if (kind != kOntoItself && kind != kWrittenBack) {
        EXPECT_TRUE(ReadFile("in.txt") == input) << "the input changed";
      } else {
        EXPECT_TRUE(out == input) << "the input was replaced by a failed run";
      }
      EXPECT_EQ(left, entries);
      if (kind == kExisting && out == std::string(200000, 'o')) {
        EXPECT_TRUE(c.inFeed) << "an existing output is untouched only before it is created";
      } else if (kind == kExisting || kind == kStandard) {
        ASSERT_TRUE(out.has_value());
        EXPECT_LT(out->size(), sorted.size());
        EXPECT_EQ(sorted.compare(0, out->size(), *out), 0) << "not a prefix of the sorted text";
        EXPECT_EQ(out->find('\x1A'), std::string::npos) << "a failed output looks complete";
      }
    }
  }
}

// Onto itself, an input that another program changes while it is sorted is
// not replaced: its identity and size, taken at its open, are checked once
// it is read and again just before the rename (or the write back), and any
// difference is the stop "File changed while it was sorted: file not
// replaced", the input left as the other program left it.
TEST_F(AppTest, AnInputChangedWhileItIsSortedIsNotReplaced) {
  struct Case {
    const char* name;
    void (*change)();  // what the other program does while the sort runs
  };
  const Case kCases[] = {
      {"appended to", [] {
         const int fd = open("in.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
         if (fd < 0 || write(fd, "appended\r\n", 10) != 10) platform::EndProcess(97);
         close(fd);
       }},
      {"rewritten with the same length", [] {
         const std::optional<std::string> text = ReadFile("in.txt");
         struct timespec later[2] = {{0, UTIME_OMIT}, {0, 0}};
         clock_gettime(CLOCK_REALTIME, &later[1]);
         later[1].tv_sec += 10;  // a clock step away: no rewrite can keep the old time
         WriteFile("in.txt", std::string(text->rbegin(), text->rend()));
         utimensat(AT_FDCWD, "in.txt", later, 0);
       }},
      {"replaced under its name", [] {
         WriteFile("other.txt", "another text\r\n");
         if (rename("other.txt", "in.txt") != 0) platform::EndProcess(97);
       }},
  };
  const std::string input = ManyLines(300);
  static const Case* now = nullptr;  // the case the child runs
  for (const Case& c : kCases) {
    for (bool secondName : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (secondName ? ", written back" : ", renamed over"));
      for (const std::string& name : DirectoryEntries()) std::remove(name.c_str());
      WriteFile("in.txt", input);
      if (secondName) {
        ASSERT_EQ(link("in.txt", "link.txt"), 0);
      }
      now = &c;
      support::ChildEnd end = RunInChild([] {
        app::testing::SetRunSettings("in.txt", "in.txt", 1);
        platform::SetWindow(kPromptLeft, kPromptTop, kPromptRight, kPromptBottom);
        const engine::SortStatus status = engine::VirtualSort(
            static_cast<int16_t>(sizeof(app::LineRecord)), app::FeedProc, app::LessFunc,
            [] {
              app::DrainProc();
              now->change();
            },
            app::RecordUsedLength);
        app::CommitOutput(status);
        platform::EndProcess(0);
      });
      EXPECT_TRUE(end.exited);
      EXPECT_EQ(end.exitCode, 1) << end.errorText;
      EXPECT_EQ(DumpedRow(end, 25), "File changed while it was sorted: file not replaced");
      const std::optional<std::string> left = ReadFile("in.txt");
      ASSERT_TRUE(left.has_value());
      EXPECT_NE(*left, support::SortedOutput(input, 1));
      EXPECT_TRUE(*left == input + "appended\r\n" || *left == "another text\r\n" ||
                  *left == std::string(input.rbegin(), input.rend()))
          << "not as the other program left it";
      std::vector<std::string> entries = {"in.txt"};
      if (secondName) entries.push_back("link.txt");
      EXPECT_EQ(DirectoryEntries(), entries) << "no temporary left";
    }
  }
}

// The progress lines are checked writes too: with a code pending, the drain's
// first line and the note of cut lines each stop the run at their own place.
TEST_F(AppTest, FailingProgressWritesReportTheirOwnPlaces) {
  WriteFile("in.txt", std::string(150, 'b') + "\r\na\r\n");
  const std::string module = pt::RunTimeErrorText(152, "line_records.cc", 0).substr(0, 25);
  using Run = void (*)();
  const Run kRuns[] = {
      [] {
        SetSort("in.txt", "out.txt", 1);
        engine::VirtualSort(static_cast<int16_t>(sizeof(app::LineRecord)), app::FeedProc,
                            app::LessFunc, [] {
                              platform::SetIoError(152);
                              app::DrainProc();
                            }, app::RecordUsedLength);
      },
      [] {
        SortFile("in.txt", "out.txt", 1);
        platform::SetIoError(152);
        app::ReportLinesCut();
      },
  };
  std::vector<std::string> reports;
  for (Run run : kRuns) {
    support::ChildEnd end = RunInChild(run);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exitCode, 152);
    reports.push_back(RunTimeReport(end.errorText));
    EXPECT_EQ(reports.back().substr(0, 25), module) << "in the line records\n" << end.errorText;
  }
  EXPECT_NE(reports[0], reports[1]);
  EXPECT_EQ(support::ReadFile("in.txt"), std::string(150, 'b') + "\r\na\r\n");
}

// ---- The checked file calls ------------------------------------------------------

// The line of the line records' source that holds `call`, or 0 when not
// exactly one line does.
int SourceLineOf(const std::string& call) {
  const std::optional<std::string> source =
      ReadFile(std::string(TAVIX_SOURCE_DIR) + "/app/line_records.cc");
  if (!source.has_value()) return 0;
  int found = 0, line = 1;
  for (size_t start = 0; start < source->size(); ++line) {
    size_t end = source->find('\n', start);
    if (end == std::string::npos) end = source->size();
    if (source->substr(start, end - start).find(call) != std::string::npos) {
      if (found != 0) return 0;
      found = line;
    }
    start = end + 1;
  }
  return found;
}

// One system call under a file call of the run that fails as a device that
// is not ready does (ENXIO, code 152): the report must name the file call's
// own line.
struct FailingCallCase {
  const char* name;
  support::EnvCall failing;  // the kind of system call that fails
  int nth;                   // which call of that kind, counted from the run's start
  const char* call;          // the file call's text in the source, on its line only
  const char* output = "out.txt";  // the output name; "in.txt" replaces the input
  bool big = false;          // an input over the 64 KiB of one piece read or written
  const char* input = "b\r\na\r\n";  // the input, unless big
};

// Each text-file call of a run whose system call fails in turn as the program
// makes them (OpenInput, then the sort): the run stops with the code, and the
// report names the line of that very call, not of a later check. (The end
// character is written into a buffer that the line before it emptied: no
// system call of its own can fail; its check is the checked layer's test.)
TEST_F(AppTest, EachFailingFileCallReportsItsOwnPlace) {
  using enum support::EnvCall;
  const FailingCallCase kCases[] = {
      {.name = "opening the input", .failing = kOpen, .nth = 1,
       .call = "console::OpenTextRead(files.InputFile,"},
      {.name = "reopening it to read", .failing = kOpen, .nth = 2,
       .call = "console::OpenTextRead(input,"},
      {.name = "the end test", .failing = kRead, .nth = 1, .call = "console::AtTextEnd(input)"},
      {.name = "a folded line", .failing = kRead, .nth = 2,
       .call = "console::ReadTextLineUpperCased(input,", .big = true},
      {.name = "reading on after the text", .failing = kRead, .nth = 2,
       .call = "console::ReadPastTextEnd(input)", .input = "b\r\na\r\n\x1a\r\n"},
      {.name = "closing the input", .failing = kCloseInput, .nth = 2,  // the first: the reopening's
       .call = "console::CloseText(input)"},
      {.name = "a line written", .failing = kWrite, .nth = 1,
       .call = "console::WriteTextLine(output,", .big = true},
      {.name = "writing out the lines", .failing = kWrite, .nth = 1,
       .call = "console::FlushText(output)"},
      {.name = "keeping the output", .failing = kDataSync, .nth = 1,
       .call = "console::FinishText(files.OutputFile, true)"},
      {.name = "keeping the replacement", .failing = kDataSync, .nth = 1,
       .call = "console::FinishText(files.OutputFile, true)", .output = "in.txt"},
  };
  for (const FailingCallCase& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile("in.txt", c.big ? ManyLines(8000) : c.input);
    const int line = SourceLineOf(c.call);
    ASSERT_NE(line, 0) << "no one line of line_records.cc holds " << c.call;
    support::ChildEnd end = RunInChild([&c] {
      SetSort("in.txt", c.output, 1);
      platform::SetWindow(kPromptLeft, kPromptTop, kPromptRight, kPromptBottom);
      support::FailCall(c.failing, c.nth, ENXIO);
      app::OpenInput();
      app::SortLines(app::SortSettings());
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exitCode, 152) << end.errorText;
    EXPECT_EQ(RunTimeReport(end.errorText), pt::RunTimeErrorText(152, "line_records.cc", line))
        << "line " << line << "\n" << end.errorText;
  }
}

// ---- Paths that end the process --------------------------------------------------

TEST_F(AppTest, KeyPressDuringReadingEndsAtOnceWithoutAnOutput) {
  WriteFile("in.txt", "b\r\na\r\n");
  support::ChildEnd end = RunInChild([] {
    platform::testing::ScriptKeys("q");
    SortFile("in.txt", "out.txt", 1);
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"in.txt"});
  EXPECT_EQ(DumpedRow(end, ScreenRowOf(7)).substr(22),
            "Reading the file: in.txt");
  EXPECT_EQ(end.errorText.find("Sorting the file"), std::string::npos);
}

TEST_F(AppTest, OutputThatCannotBeCreatedStopsWithItsName) {
  WriteFile("in.txt", "b\r\na\r\n");
  support::ChildEnd end = RunInChild([] { SortFile("in.txt", "missing/out.txt", 1); });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_EQ(DumpedRow(end, 25), "Could not create missing/out.txt");
  EXPECT_EQ(DumpedRow(end, ScreenRowOf(9)).substr(22), "Sort completed");
}

}  // namespace
}  // namespace apptest
