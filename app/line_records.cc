// Line records: reading the input into keyed records, writing the sorted
// lines back out, the one sort over them and the commit of its output.
#include "app/line_records.h"
#include "app/line_records_testing.h"

#include <cassert>
#include <source_location>
#include <string>
#include <string_view>

#include "app/run_state.h"
#include "console/alerts.h"
#include "console/checked_console.h"
#include "console/checked_files.h"
#include "platform/files/text_file.h"
#include "platform/process/io_error.h"
#include "platform/process/process.h"
#include "platform/process/scratch_registry.h"
#include "platform/terminal/console.h"

namespace app {
namespace {

// The line records' own part of the run, reached only from this file.
struct LineFiles {
  platform::TextFile InputFile;   // opened by OpenInput, read by FeedProc
  platform::TextFile OutputFile;  // created and written by DrainProc, settled by CommitOutput
  LineRecord RecordBuffer;        // every line passes through it, in and out
  KeySettings Settings;           // the keys' settings, bound by BindSortSettings
};
LineFiles files;  // the input, the output and the record of the one sort

int32_t linesCut = 0;           // lines the last FeedProc kept only in part, 0 and up
bool textAfterEnd = false;      // the last FeedProc's input holds text after its first 26
platform::LineEnd inputLineEnd = platform::LineEnd::kNone;  // the input's first line end
platform::FileIdentity inputIdentity;  // the input as it was opened, for a replacement of it
bool inputReadUnchanged = false;       // the input was read whole and did not change meanwhile

// A PromptArea line: text, then a name, then a line end; a failing write
// reports the caller's place.
void ShowLine(std::string_view text, std::string_view name = {},
              std::source_location where = std::source_location::current()) {
  StartPromptLine();
  console::Write(text, where);
  if (!name.empty()) console::WriteGlyphs(name, where);
  console::WriteLineEnd(where);
}

// The stop for an output that cannot be made under its name: at its creation,
// or when another file took the name before the new one could get it.
[[noreturn]] void StopCouldNotCreate(std::string_view name) {
  console::FatalStop(std::string("Could not create ") + std::string(name));
}

// The stop for an input that another program changed while it was sorted
// onto itself: it is not replaced.
[[noreturn]] void StopFileChanged() {
  console::FatalStop("File changed while it was sorted: file not replaced");
}

// Whether the input, at the end of its text, holds more than 26s and line
// ends after its first 26 (a regular file is read on to learn it). A waiting
// key ends the run at once, as while the lines are read; a failing read: the
// run-time error stop.
bool TextFollowsTheEnd(platform::TextFile& input) {
  for (;;) {
    const platform::AfterTextEnd after = console::ReadPastTextEnd(input);
    if (after != platform::AfterTextEnd::kGaveWay) return after == platform::AfterTextEnd::kText;
    if (platform::KeyWaiting()) platform::EndProcess(platform::kExitStopped);
  }
}

// Stops the run before an output that would replace the input is made, where
// the replacement would lose what the input holds.
void RefuseALossyReplacement() {
  if (linesCut > 0) {
    // The cut tails exist only in the input: replacing it would lose them.
    console::FatalStop("Lines longer than 140 characters: file not replaced");
  }
  if (textAfterEnd) {
    // As would the text after the first 26, never read as lines.
    console::FatalStop("Text after character 26: file not replaced");
  }
  if (inputIdentity.known && !inputReadUnchanged) {
    // Another program changed it while it was read: its text is not what was
    // read. Only a regular file is replaced; a pipe or a device sorted onto
    // itself is written in place, and what it held is gone once read.
    StopFileChanged();
  }
}

// Creates OutputFile on OutputName, through a temporary when it replaces the
// input, with the input's line end. One that cannot be made: the stop that
// names it; a key pressed while a named pipe waited for its reader ends the
// run, not complete.
void CreateOutput(bool replacesInput) {
  platform::TextFile& output = files.OutputFile;
  const FileName& name = Run().OutputName;
  if (replacesInput) {
    platform::CreateTextReplacing(output, name.View(), &inputIdentity);
  } else {
    platform::CreateText(output, name.View());
  }
  // The creation's code is taken, not checked: an output that cannot be made
  // is a stop of its own, which names it.
  if (platform::TakeIoError() != 0) StopCouldNotCreate(name.View());
  if (output.gaveWay) platform::EndProcess(platform::kExitStopped);
  // Text of lines ended by 10 alone is written back so, without the 26.
  if (inputLineEnd == platform::LineEnd::kLineFeed) {
    platform::SetTextLineEnd(output, platform::LineEnd::kLineFeed);
  }
}

// Takes the sorted records and writes their lines to OutputFile, all of them
// out before it returns; the lines written, 0..32767. A waiting key ends the
// run at once, not complete (the key is not taken), also one pressed while
// the output kept the last piece waiting; a failing write: the run-time
// error stop.
int32_t WriteSortedLines() {
  platform::TextFile& output = files.OutputFile;
  LineRecord& record = files.RecordBuffer;
  int32_t linesWritten = 0;
  while (!engine::SortExhausted()) {
    if (platform::KeyWaiting()) platform::EndProcess(platform::kExitStopped);
    // A record the engine could not read is none: the buffer still holds the
    // line before it, which is not written again nor counted.
    if (!engine::TakeRecord(&record)) break;
    console::WriteTextLine(output, record.Line.View());
    ++linesWritten;
  }
  // The lines are out before the count is shown (on a screen, above it). The
  // output is ended only by CommitOutput, once the whole sort has succeeded:
  // after a failed take nothing more is written, and a new output never gets
  // its name.
  console::FlushText(output);
  if (output.gaveWay) platform::EndProcess(platform::kExitStopped);
  return linesWritten;
}

}  // namespace

void HoldFileStorage() {
  platform::HoldTextBuffer(files.InputFile);
  platform::HoldTextBuffer(files.OutputFile);
  engine::HoldZeroPage();
  platform::HoldScratchRegistry();
}

void OpenInput() {
  console::OpenTextRead(files.InputFile, Run().InputName.View());
}

engine::LessFunc BindSortSettings(const KeySettings& settings) {
  files.Settings = settings;
  return BindKeyOrder(settings);
}

engine::SortStatus SortLines(const KeySettings& settings) {
  [[maybe_unused]] const engine::LessFunc less = BindSortSettings(settings);
  assert(less == LessFunc);
  // LessFunc itself, a constant, so that the build can inline it into the
  // sort's scans, called for every comparison.
  const engine::SortStatus status =
      engine::VirtualSort(static_cast<int16_t>(sizeof(LineRecord)), FeedProc, LessFunc,
                          DrainProc, RecordUsedLength);
  CommitOutput(status);
  return status;
}

void FeedProc() {
  const RunState& run = Run();
  platform::TextFile& input = files.InputFile;
  LineRecord& record = files.RecordBuffer;
  console::OpenTextRead(input, run.InputName.View());  // from the first line again
  ShowLine("Please stand by...");
  ShowLine("Reading the file: ", run.InputName.View());

  const KeySettings& settings = files.Settings;
  linesCut = 0;
  for (;;) {
    if (console::AtTextEnd(input)) break;
    // A waiting key ends the run at once, not complete; the key is not taken.
    if (platform::KeyWaiting()) platform::EndProcess(platform::kExitStopped);
    // One pass over the line: its characters, and the key's upper-cased.
    const int n = console::ReadTextLineUpperCased(input, record.Line.chars, record.Key.chars,
                                                  kLineCapacity);
    if (input.lineCut) ++linesCut;
    record.Line.length = static_cast<uint8_t>(n);
    BuildKey(record, settings);
    engine::SubmitRecord(&record);
  }
  // The text ends at the first 26; what an old file holds after it is
  // looked at, so that it is never dropped without a word.
  textAfterEnd = TextFollowsTheEnd(input);
  // The input is not read again; closing it now leaves the name free for an
  // output that replaces it.
  inputLineEnd = input.firstLineEnd;
  // What a replacement of the input must find unchanged: the file as it was
  // opened, every byte of it read.
  inputIdentity = input.opened;
  inputReadUnchanged = platform::ReadWholeAndUnchanged(input);
  console::CloseText(input);
  ShowLine("Sorting the file: ", run.InputName.View());
  // The sort looks at no key and waits for nothing: the screen is sent now.
  console::RefreshScreen();
}

void DrainProc() {
  const RunState& run = Run();
  ShowLine("Sort completed");
  // The input has been read whole by now. When the output is the input under
  // any name, it is written beside it and put in its place only once the
  // whole sort has succeeded (CommitOutput), so an early end leaves the input
  // as it was. SameFile records no code: there is nothing to check.
  const bool replacesInput = platform::SameFile(run.InputName.View(), run.OutputName.View());
  if (replacesInput) RefuseALossyReplacement();
  CreateOutput(replacesInput);
  ShowLine("Writing the file: ", run.OutputName.View());
  const int32_t linesWritten = WriteSortedLines();
  StartPromptLine();
  console::Write("Sorted ");
  console::WriteNumber(linesWritten);
  console::Write(" lines");
  console::WriteLineEnd();
  // The output's end (its sync, its rename) waits for nothing the screen sees.
  console::RefreshScreen();
  platform::PlaceCursor(1, 1);
}

void ReportTextAfterEnd() {
  if (!textAfterEnd) return;
  constexpr int kNoteRow = 12;  // the free row below "Sorted N lines"
  platform::PlaceCursor(1, kNoteRow);
  platform::ConsoleBeginMessage();
  console::Write("Text after character 26 not sorted");
  console::WriteLineEnd();
  platform::PlaceCursor(1, 1);
}

void ReportLinesCut() {
  if (linesCut == 0) return;
  platform::PlaceCursor(1, 1);
  platform::ConsoleBeginMessage();
  console::Write("Lines cut to 140 characters: ");
  console::WriteNumber(linesCut);
  console::WriteLineEnd();
}

void CommitOutput(engine::SortStatus status) {
  platform::TextFile& output = files.OutputFile;
  if (status == engine::SortOk && output.state == platform::TextState::kWriting) {
    // A code still pending from the sort's end (the work file's close) stops
    // the run before the output is ended: it is then abandoned as after any
    // failure, never named, never replacing the input.
    platform::CheckIo();
    // Text of lines ended by 10 alone has no end character.
    if (inputLineEnd != platform::LineEnd::kLineFeed) {
      console::WriteTextChar(files.OutputFile, kEndOfText);
    }
    console::FinishText(files.OutputFile, true);
    // A new file whose name another made meanwhile: dropped.
    if (output.nameTaken) StopCouldNotCreate(Run().OutputName.View());
    // The input changed after it was read: left as the other program left it.
    if (output.targetChanged) StopFileChanged();
  } else {
    // Abandoned unchecked: abandoning records no code, and a failed sort's
    // own code is reported with its status.
    platform::FinishText(files.OutputFile, false);
  }
  // A key pressed while the output kept the last piece waiting.
  if (output.gaveWay) platform::EndProcess(platform::kExitStopped);
}

// ---- Test seams ---------------------------------------------------------------

int32_t testing::LinesCut() { return linesCut; }

bool testing::TextAfterEnd() { return textAfterEnd; }

}  // namespace app
