// Line records: reading the input into keyed records, the key order, and
// writing the sorted lines back out.
#include "app/line_records.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "app/program.h"
#include "console/alerts.h"
#include "platform/console.h"
#include "platform/system.h"

namespace app {
namespace {

static_assert(offsetof(LineRecord, Key) == 141, "the key follows the line's 141 bytes");

bool outputReplacesInput = false;  // DrainProc wrote a temporary that CommitOutput renames
int32_t linesCut = 0;              // lines the last FeedProc kept only in part, 0 and up
platform::LineEnd inputLineEnd = platform::LineEnd::kNone;  // the input's first line end

void Write(std::string_view text) {
  platform::ConsoleWrite(text);
  platform::CheckIo();
}
void WriteLineEnd() {
  platform::ConsoleWriteLineEnd();
  platform::CheckIo();
}

// A PromptArea line: text, then a name, then a line end.
void ShowLine(std::string_view text, std::string_view name = {}) {
  StartPromptLine();
  Write(text);
  if (!name.empty()) Write(name);
  WriteLineEnd();
}

// The key of the line just read, completed in place: FeedProc has read the
// line's characters into it, upper-cased when FoldCase is set; without the
// fold they are copied here. Then the positions outside the key columns are
// blanked; every byte of the key ends as a copy, a fold and a blanking would
// leave it.
void BuildKey(LineRecord& record, bool fold, uint8_t startColumn, uint8_t endColumn) {
  const uint8_t length = record.Line.length;
  record.Key.length = length;
  if (!fold) std::memcpy(record.Key.chars, record.Line.chars, length);
  BlankOutsideKey(record.Key, startColumn, endColumn);
}

// The eight bytes at p as one number whose first byte is the most significant:
// two such words order as the bytes do under an unsigned comparison.
inline uint64_t BigEndianWord(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

void BlankOutsideKey(LineText& key, uint8_t startColumn, uint8_t endColumn) {
  assert(startColumn >= 1 && startColumn <= kLineCapacity + 1);
  assert(endColumn <= kLineCapacity);
  std::memset(key.chars, ' ', startColumn - 1u);
  std::memset(key.chars + endColumn, ' ', kLineCapacity - endColumn);
}

void FeedProc() {
  platform::TextFile& input = InputFile();
  LineRecord& record = RecordBuffer();
  platform::OpenTextRead(input, InputName().View());  // from the first line again
  platform::CheckIo();
  ShowLine("Please stand by...");
  ShowLine("Reading the file: ", InputName().View());

  // The column reaches the key as its low byte; the prompt keeps it in 1..141.
  const uint8_t startColumn = static_cast<uint8_t>(SortColumn() & 0xFF);
  const uint8_t endColumn = static_cast<uint8_t>(KeyEndColumn() & 0xFF);
  const bool fold = FoldCase();
  linesCut = 0;
  for (;;) {
    bool atEnd = platform::AtTextEnd(input);
    platform::CheckIo();
    if (atEnd) break;
    // A waiting key ends the run at once, not complete; the key is not taken.
    if (platform::KeyWaiting()) platform::EndProcess(platform::kExitStopped);
    // One pass over the line: its characters, and with the fold the key's.
    int n = fold ? platform::ReadTextLineUpperCased(input, record.Line.chars, record.Key.chars,
                                                    kLineCapacity)
                 : platform::ReadTextLine(input, record.Line.chars, kLineCapacity);
    platform::CheckIo();
    if (input.lineCut) ++linesCut;
    record.Line.length = static_cast<uint8_t>(n);
    BuildKey(record, fold, startColumn, endColumn);
    engine::SubmitRecord(&record);
  }
  // The input is not read again; closing it now leaves the name free for an
  // output that replaces it.
  inputLineEnd = input.firstLineEnd;
  platform::CloseText(input);
  platform::CheckIo();
  ShowLine("Sorting the file: ", InputName().View());
}

bool LessFunc(const void* a, const void* b) {
  const LineText& keyA = static_cast<const LineRecord*>(a)->Key;
  const LineText& keyB = static_cast<const LineRecord*>(b)->Key;
  const size_t n = keyA.length < keyB.length ? keyA.length : keyB.length;
  // Positions before the column are blanks in every key, so they never decide.
  size_t k = static_cast<size_t>(SortColumn() - 1);
  if (k + 8 <= n) {  // most keys differ in their first eight bytes
    const uint64_t wordA = BigEndianWord(keyA.chars + k);
    const uint64_t wordB = BigEndianWord(keyB.chars + k);
    if (wordA != wordB) return wordA < wordB;
    k += 8;
  }
  if (k < n) {
    const int c = std::memcmp(keyA.chars + k, keyB.chars + k, n - k);
    if (c != 0) return c < 0;
  }
  return keyA.length < keyB.length;
}

void DrainProc() {
  platform::TextFile& output = OutputFile();
  LineRecord& record = RecordBuffer();
  ShowLine("Sort completed");

  // The input has been read whole by now. When the output is the input under
  // any name, it is written beside it and renamed over it only once complete
  // (CommitOutput), so an early end leaves the input as it was.
  outputReplacesInput = platform::SameFile(InputName().View(), OutputName().View());
  if (outputReplacesInput && linesCut > 0) {
    // The cut tails exist only in the input: replacing it would lose them.
    console::FatalStop("Lines longer than 140 characters: file not replaced");
  }
  if (outputReplacesInput) {
    platform::CreateTextReplacing(output, OutputName().View());
  } else {
    platform::CreateText(output, OutputName().View());
  }
  if (platform::TakeIoError() != 0) {
    console::FatalStop(std::string("Could not create ") + std::string(OutputName().View()));
  }
  // Text of lines ended by 10 alone is written back so, without the 26.
  const bool bareLineFeeds = inputLineEnd == platform::LineEnd::kLineFeed;
  if (bareLineFeeds) platform::SetTextLineEnd(output, platform::LineEnd::kLineFeed);

  int32_t linesWritten = 0;  // lines handed to the output, 0..32767
  ShowLine("Writing the file: ", OutputName().View());
  while (!engine::SortExhausted()) {
    // A waiting key ends the run at once, not complete; the key is not taken.
    if (platform::KeyWaiting()) platform::EndProcess(platform::kExitStopped);
    ++linesWritten;
    engine::TakeRecord(&record);
    platform::WriteTextLine(output, record.Line.View());
    platform::CheckIo();
  }
  if (!bareLineFeeds) {
    platform::WriteTextChar(output, kEndOfText);
    platform::CheckIo();
  }
  if (!outputReplacesInput) {
    platform::CloseText(output);
    platform::CheckIo();
  }

  StartPromptLine();
  Write("Sorted ");
  platform::ConsoleWriteNumber(linesWritten);
  platform::CheckIo();
  Write(" lines");
  WriteLineEnd();
  platform::PlaceCursor(1, 1);
}

int32_t LinesCut() { return linesCut; }

void ReportLinesCut() {
  if (linesCut == 0) return;
  platform::PlaceCursor(1, 1);
  Write("Lines cut to 140 characters: ");
  platform::ConsoleWriteNumber(linesCut);
  platform::CheckIo();
  WriteLineEnd();
}

void CommitOutput(engine::SortStatus status) {
  if (!outputReplacesInput) return;
  outputReplacesInput = false;
  if (status != engine::SortOk) return;  // the temporary is removed at the process end
  platform::CloseText(OutputFile());     // flushed, then renamed over the input
  platform::CheckIo();
}

}  // namespace app
