// The program run: screen layout, the name and column prompts, the one sort of
// the lines and the message for its status.
#include "app/program.h"

#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/line_records.h"
#include "app/usage.h"
#include "console/alerts.h"
#include "console/checked_console.h"
#include "console/file_names.h"
#include "console/line_edit.h"
#include "platform/process/memory.h"
#include "platform/process/process.h"
#include "platform/terminal/console.h"

namespace app {
namespace {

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

// Name word n of the command line as a file name; a word longer than a name
// may be is refused whole rather than cut into the name of another file.
FileName NameParameter(int n) {
  std::string word = NameWord(n);
  if (word.size() > static_cast<size_t>(platform::kNameCapacity)) {
    console::FatalStop("File name longer than 66 bytes");
  }
  return FileName(word);
}

bool Exists(const FileName& name) {
  // The bound restated, so the compiler sees the copy stay inside the name.
  return console::FileExists(platform::LongText(name.View().substr(0, platform::kNameCapacity)));
}

// Blanks what ReadConsoleNumber echoed for a refused entry: the prompt row from
// the entry column on, and every row its wrapped or skipped lines reached down
// to the row where its Enter left the cursor. Rows below the prompt hold
// nothing yet, so they are blanked whole.
void ClearTypedEntry(int row, int entryColumn) {
  int lastRow = platform::CursorRow();
  platform::PlaceCursor(entryColumn, row);
  console::ClearToLineEnd();
  for (int r = row + 1; r <= lastRow; ++r) {
    platform::PlaceCursor(1, r);
    console::ClearToLineEnd();
  }
}

// The column typed at entryColumn of the prompt row. Only a column of 1..141
// keeps the key blanking inside the key's 140 positions; anything else is
// refused and asked for again on the same row. The test is on the number as
// typed, before it is cut to 16 bits, so that 65548 is refused rather than
// taken as 12. A line with no number: the run-time error stop 106.
int16_t TypedColumn(int row, int entryColumn) {
  for (;;) {
    platform::PlaceCursor(entryColumn, row);
    const int32_t typed = console::ReadNumber();
    if (typed >= kFirstColumn && typed <= kLastColumn) return static_cast<int16_t>(typed);
    console::Beep();
    ClearTypedEntry(row, entryColumn);
  }
}

}  // namespace

// ---- Main sequence ----------------------------------------------------------

void RunProgram(int argc, char** argv) {
  platform::SetCommandLine(argc, argv);
  platform::StopWhenMemoryRunsOut();
  AnswerInfoOption();       // --help, --version: answered on standard output, no screen
  RefuseUnknownOption();    // on standard error, before anything is drawn or created
  RefuseBadColumnOption();  // likewise
  // A terminal that cannot place the cursor would show the screen's
  // sequences as garbage: a run that asks nothing goes on without drawing, as
  // one without a terminal does; any other needs the screen.
  const bool cannotDraw = platform::TerminalCannotDraw();
  if (cannotDraw && !RunAsksNothing()) {
    platform::EndWithRefusal("Tavix needs a terminal that can place the cursor (TERM=dumb)");
  }
  HoldFileStorage();        // after the answers and the refusals, which need none of it
  // An empty first name makes standard input the file to sort: the keys then
  // come from the terminal when there is one, so a pipe can carry the data. A
  // run that asks nothing takes keys from a terminal only, so a script's
  // standard input (data, /dev/null) can never end it.
  const bool inputIsStandard = NameCount() >= 1 && NameWord(1).empty();
  platform::ConsoleStart(RunAsksNothing()  ? platform::KeyOrigin::kTerminalOnly
                         : inputIsStandard ? platform::KeyOrigin::kTerminal
                                           : platform::KeyOrigin::kStandardInput,
                         cannotDraw ? platform::Drawing::kNowhere : platform::Drawing::kOnTerminal);
  StartScreen();
  AskFileNames();
  AskSortColumn();
  const engine::SortStatus status = SortLines(SortSettings());
  ReportSortStatus(status);
  if (status != engine::SortOk) platform::EndProcess(platform::kExitStopped);
  ReportTextAfterEnd();
  ReportLinesCut();
  platform::EndProcess(platform::kExitComplete);
}

void StartScreen() {
  platform::SetForeground(6);
  platform::SetBackground(3);
  console::ClearWindow();
  platform::SetForeground(15);
  platform::PlaceCursor(kHintColumn, kHintRow);
  console::Write(kHint);
}

void AskFileNames() {
  platform::SetWindow(kTitleLeft, kTitleTop, kTitleRight, kTitleBottom);
  for (std::string_view line : kTitleLines) {
    console::Write(line);
    console::WriteLineEnd();
  }

  platform::SetWindow(kPromptLeft, kPromptTop, kPromptRight, kPromptBottom);
  SetRowCursor(2);
  StartPromptLine();
  console::Write("Text file to sort: ");
  FileName inputName;
  // A word of the command line is the name whole; the empty word is the
  // standard input, as an empty typed name is.
  const bool inputGiven = NameCount() >= 1;
  if (inputGiven) inputName = NameParameter(1);
  if (inputGiven && Exists(inputName)) {
    console::WriteGlyphs(inputName.View());
    console::WriteLineEnd();
  } else if (inputGiven && (RunAsksNothing() || !platform::KeysTyped())) {
    // No one is there to correct the name: keys from a pipe or a file would
    // be typed into the field over it, and a run that asks nothing waits for
    // no one. The run ends saying why.
    console::FatalStop(std::string("Cannot read file: ") + std::string(inputName.View()));
  } else if (!console::PromptField(inputName, /*mustExist=*/true)) {
    console::FatalStop("User Terminated");
  }
  SetInputName(inputName);
  OpenInput();

  // The hint sits at the start of the PromptArea's bottom row.
  platform::PlaceCursor(1, Run().RowCursor + 10);
  console::Write(std::string(kHint.size(), ' '));

  StartPromptLine();
  console::Write("Output file name : ");
  if (NameCount() >= 2) {
    const FileName outputName = NameParameter(2);
    SetOutputName(outputName);
    console::WriteGlyphs(outputName.View());
    console::WriteLineEnd();
    return;  // a name from the command line is used untested; empty: standard output
  }
  FileName outputName = inputName;
  if (!console::PromptField(outputName, /*mustExist=*/false)) {
    console::FatalStop("User Terminated");
  }
  SetOutputName(outputName);
}

void AskSortColumn() {
  constexpr int kEntryColumn = 28;  // just past "Starting sort with column: "
  const int row = Run().RowCursor;
  StartPromptLine();
  console::Write("Starting sort with column: ");
  // A column from the command line is the answer: no key is read for it, and
  // the row shows the number as it shows a typed one.
  const int16_t given = GivenColumn();
  SetSortColumn(given != 0 ? given : TypedColumn(row, kEntryColumn));
  platform::PlaceCursor(kEntryColumn, row);
  console::WriteNumber(Run().SortColumn);
  console::WriteLineEnd();
  StartPromptLine();
  console::Write("Sorting in asending order");
  console::WriteLineEnd();
}

void ReportSortStatus(engine::SortStatus status) {
  // Each message is written from its own line, so a failing write reports
  // the message it stopped.
  switch (status) {
    case engine::SortNoMemory:
      platform::ConsoleBeginMessage();
      console::Write("Error:  not enough memory to sort");
      break;
    case engine::SortBadItemLength:
      platform::ConsoleBeginMessage();
      console::Write("Error:  illegal item length.");
      break;
    case engine::SortTooManyRecords:
      platform::ConsoleBeginMessage();
      console::Write("Error:  can only sort ");
      console::WriteNumber(engine::MaxRecords);
      console::Write(" records.");
      break;
    case engine::SortWriteFailed:
      platform::ConsoleBeginMessage();
      console::Write("Error:  disk full or disk write error.");
      break;
    case engine::SortReadFailed:
      platform::ConsoleBeginMessage();
      console::Write("Error:  disk error during read.");
      break;
    case engine::SortCreateFailed:
      platform::ConsoleBeginMessage();
      console::Write("Error:  directory full or invalid path name");
      break;
    default:  // SortOk and codes the engine never returns: no message
      return;
  }
  console::WriteLineEnd();
}

}  // namespace app
