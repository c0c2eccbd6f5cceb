// The program run: screen layout, the name and column prompts, the one call of
// the sort engine and the message for its status.
#include "app/program.h"

#include <cassert>
#include <string>
#include <string_view>

#include "app/program_testing.h"
#include "app/usage.h"
#include "console/alerts.h"
#include "console/file_names.h"
#include "console/line_edit.h"
#include "platform/console.h"

namespace app {
namespace {

FileName inputName;             // file to sort; empty: standard input
FileName outputName;            // file receiving the sorted lines; empty: standard output
platform::TextFile inputFile;   // opened by AskFileNames, read by FeedProc
platform::TextFile outputFile;  // created and written by DrainProc
LineRecord recordBuffer;        // every line passes through it, in and out
int16_t sortColumn = 1;         // first key column, 1..141 once accepted
int16_t keyEndColumn = kKeyEndColumn;  // last key column, 140
bool foldCase = true;           // keys upper-cased
int16_t rowCursor = 1;          // PromptArea row at which the next line starts, 1..13

constexpr std::string_view kHint = "Press <Esc> to exit without sorting.";
constexpr int kHintColumn = 23, kHintRow = 25;  // absolute; PromptArea row 13

// The title box: product, version, and the makers' notice; none longer than
// the 22 columns that keep the box from wrapping.
constexpr std::string_view kTitleLines[] = {
    "Tavix",
    "      ver. 1.2",
    "Sorts text lines on a",
    "key from any column.",
    "Copyright (c) 2026",
    "the Tavix developers.",
    "Free to use and share.",
};

// Console writes, each checked.
void Write(std::string_view text) {
  platform::ConsoleWrite(text);
  platform::CheckIo();
}
void WriteNumber(int32_t number) {
  platform::ConsoleWriteNumber(number);
  platform::CheckIo();
}
void WriteLineEnd() {
  platform::ConsoleWriteLineEnd();
  platform::CheckIo();
}

// Command-line word n as a file name; a word longer than a name may be is
// refused whole rather than cut into the name of another file.
FileName NameParameter(int n) {
  std::string word = platform::Parameter(n);
  if (word.size() > static_cast<size_t>(kNameCapacity)) {
    console::FatalStop("File name longer than 66 characters");
  }
  return FileName(word);
}

bool Exists(const FileName& name) {
  // The bound restated, so the compiler sees the copy stay inside the name.
  return console::FileExists(platform::BoundedString<255>(name.View().substr(0, kNameCapacity)));
}

// Blanks what ReadConsoleNumber echoed for a refused entry: the prompt row from
// the entry column on, and every row its wrapped or skipped lines reached down
// to the row where its Enter left the cursor. Rows below the prompt hold
// nothing yet, so they are blanked whole.
void ClearTypedEntry(int row, int entryColumn) {
  int lastRow = platform::CursorRow();
  platform::PlaceCursor(entryColumn, row);
  platform::ClearToLineEnd();
  platform::CheckIo();
  for (int r = row + 1; r <= lastRow; ++r) {
    platform::PlaceCursor(1, r);
    platform::ClearToLineEnd();
    platform::CheckIo();
  }
}

}  // namespace

// ---- Settings ---------------------------------------------------------------

const FileName& InputName() { return inputName; }
const FileName& OutputName() { return outputName; }
int16_t SortColumn() { return sortColumn; }
int16_t KeyEndColumn() { return keyEndColumn; }
bool FoldCase() { return foldCase; }
platform::TextFile& InputFile() { return inputFile; }
platform::TextFile& OutputFile() { return outputFile; }
LineRecord& RecordBuffer() { return recordBuffer; }

void StartPromptLine() {
  platform::PlaceCursor(1, rowCursor);
  ++rowCursor;
}

// ---- Main sequence ----------------------------------------------------------

void RunProgram(int argc, char** argv) {
  platform::SetCommandLine(argc, argv);
  AnswerInfoOption();  // --help, --version: answered on standard output, no screen
  // An empty first parameter makes standard input the file to sort: the keys
  // then come from the terminal when there is one, so a pipe can carry the data.
  const bool inputIsStandard = platform::ParameterCount() >= 1 && platform::Parameter(1).empty();
  platform::ConsoleStart(inputIsStandard ? platform::KeyOrigin::kTerminal
                                         : platform::KeyOrigin::kStandardInput);
  StartScreen();
  AskFileNames();
  AskSortColumn();
  engine::SortStatus status =
      engine::VirtualSort(static_cast<int16_t>(sizeof(LineRecord)), FeedProc, LessFunc, DrainProc);
  CommitOutput(status);
  ReportSortStatus(status);
  if (status != engine::SortOk) platform::EndProcess(platform::kExitStopped);
  ReportLinesCut();
  platform::EndProcess(platform::kExitComplete);
}

void StartScreen() {
  platform::SetForeground(6);
  platform::SetBackground(3);
  platform::ClearWindow();
  platform::CheckIo();
  platform::SetForeground(15);
  platform::PlaceCursor(kHintColumn, kHintRow);
  Write(kHint);
}

void AskFileNames() {
  platform::SetWindow(kTitleLeft, kTitleTop, kTitleRight, kTitleBottom);
  for (std::string_view line : kTitleLines) {
    Write(line);
    WriteLineEnd();
  }

  platform::SetWindow(kPromptLeft, kPromptTop, kPromptRight, kPromptBottom);
  rowCursor = 2;
  StartPromptLine();
  Write("Text file to sort: ");
  inputName = FileName();
  // A word of the command line is the name whole; the empty word is the
  // standard input, as an empty typed name is.
  const bool inputGiven = platform::ParameterCount() >= 1;
  if (inputGiven) inputName = NameParameter(1);
  if (inputGiven && Exists(inputName)) {
    Write(inputName.View());
    WriteLineEnd();
  } else if (!console::PromptField(inputName, /*mustExist=*/true)) {
    console::FatalStop("User Terminated");
  }
  platform::OpenTextRead(inputFile, inputName.View());
  platform::CheckIo();

  // The hint sits at the start of the PromptArea's bottom row.
  platform::PlaceCursor(1, rowCursor + 10);
  Write(std::string(kHint.size(), ' '));

  StartPromptLine();
  Write("Output file name : ");
  outputName = FileName();
  if (platform::ParameterCount() >= 2) {
    outputName = NameParameter(2);
    Write(outputName.View());
    WriteLineEnd();
    return;  // a name from the command line is used untested; empty: standard output
  }
  outputName = inputName;
  if (!console::PromptField(outputName, /*mustExist=*/false)) {
    console::FatalStop("User Terminated");
  }
}

void AskSortColumn() {
  constexpr int kEntryColumn = 28;  // just past "Starting sort with column: "
  foldCase = true;
  const int row = rowCursor;
  platform::PlaceCursor(1, row);
  Write("Starting sort with column: ");
  // Only a column of 1..141 keeps the key blanking inside the key's 140
  // positions; anything else is refused and asked for again on the same row.
  // The test is on the number as typed, before it is cut to 16 bits, so that
  // 65548 is refused rather than taken as 12.
  for (;;) {
    platform::PlaceCursor(kEntryColumn, row);
    int32_t typed = platform::ReadConsoleNumber();
    platform::CheckIo();  // no number: the run-time error stop 106
    if (typed >= kFirstColumn && typed <= kLastColumn) {
      sortColumn = static_cast<int16_t>(typed);
      break;
    }
    console::Beep();
    ClearTypedEntry(row, kEntryColumn);
  }
  platform::PlaceCursor(kEntryColumn, row);
  WriteNumber(sortColumn);
  WriteLineEnd();
  ++rowCursor;
  keyEndColumn = kKeyEndColumn;
  StartPromptLine();
  Write("Sorting in asending order");
  WriteLineEnd();
}

void ReportSortStatus(engine::SortStatus status) {
  switch (status) {
    case engine::SortNoMemory:
      Write("Error:  not enough memory to sort");
      break;
    case engine::SortBadItemLength:
      Write("Error:  illegal item length.");
      break;
    case engine::SortTooManyRecords:
      Write("Error:  can only sort ");
      WriteNumber(engine::MaxRecords);
      Write(" records.");
      break;
    case engine::SortWriteFailed:
      Write("Error:  disk full or disk write error.");
      break;
    case engine::SortReadFailed:
      Write("Error:  disk error during read.");
      break;
    case engine::SortCreateFailed:
      Write("Error:  directory full or invalid path name");
      break;
    default:  // SortOk and codes the engine never returns: no message
      return;
  }
  WriteLineEnd();
}

// ---- Test seams ---------------------------------------------------------------

namespace testing {

void SetRunSettings(std::string_view input, std::string_view output, int16_t column) {
  assert(column >= kFirstColumn && column <= kLastColumn);
  inputName.Assign(input);
  outputName.Assign(output);
  sortColumn = column;
  keyEndColumn = kKeyEndColumn;
  foldCase = true;
  rowCursor = 6;
}

int16_t RowCursor() { return rowCursor; }

void ResetRunSettings() {
  inputName.Assign("");
  outputName.Assign("");
  sortColumn = 1;
  keyEndColumn = kKeyEndColumn;
  foldCase = true;
  rowCursor = 1;
}

}  // namespace testing
}  // namespace app
