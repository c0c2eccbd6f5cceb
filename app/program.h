// The program run: lays out the screen, takes the two file names (command line
// or edit fields) and the starting column, calls the sort engine once with the
// line-record routines, writes the message for its status and ends the process.
// Owns the run's settings (names, files, column, the one record buffer) and the
// PromptArea row cursor, which only grows; the line-record routines reach them
// only through the accessors below.
#ifndef TAVIX_APP_PROGRAM_H_
#define TAVIX_APP_PROGRAM_H_

#include <cstdint>

#include "app/line_records.h"
#include "engine/sort.h"
#include "platform/bounded_string.h"
#include "platform/system.h"

namespace app {

constexpr int kNameCapacity = 66;  // characters kept of a file name
using FileName = platform::BoundedString<kNameCapacity>;

// Screen layout (absolute 1-based corners).
constexpr int kTitleLeft = 30, kTitleTop = 2, kTitleRight = 58, kTitleBottom = 9;
constexpr int kPromptLeft = 23, kPromptTop = 13, kPromptRight = 66, kPromptBottom = 25;
constexpr int16_t kFirstColumn = 1;    // lowest accepted SortColumn
constexpr int16_t kLastColumn = 141;   // highest accepted SortColumn: a key of blanks only
constexpr int16_t kKeyEndColumn = 140; // last key column of every run

// The process entry: answers --help and --version (app/usage.h), else runs
// the whole main sequence; never returns. Ends with exit code 0 when the
// sorted output was written whole (the note of cut lines, if any, at
// PromptArea row 1), with 1 after a failure status; the stops end it with
// their own codes.
[[noreturn]] void RunProgram(int argc, char** argv);

// Colours 6 on 3, the whole screen cleared, then colour 15, and the hint
// "Press <Esc> to exit without sorting." at column 23 of row 25.
// REQUIRES: the console has been started.
void StartScreen();

// Draws the TitleBox, opens the PromptArea, sets InputName and OutputName from
// the command line (each word whole; an empty word is the standard stream) or
// the name fields and opens InputFile. Esc in a field: FatalStop("User
// Terminated"); a command-line name of more than 66 characters: FatalStop("File
// name longer than 66 characters"); an input that cannot be opened: the
// run-time error stop.
void AskFileNames();

// Asks for the starting column on PromptArea row RowCursor until the number
// typed lies in 1..141 (a refused number beeps and its text is cleared), then
// sets FoldCase, SortColumn and KeyEndColumn and writes the order line.
// A line with no number: the run-time error stop 106.
void AskSortColumn();

// Writes the message for a failure status at the cursor, or nothing for
// SortOk and unknown codes.
void ReportSortStatus(engine::SortStatus status);

// Starts a PromptArea line: cursor to column 1 of row RowCursor, RowCursor + 1.
void StartPromptLine();

// The run's settings, read by the line-record routines.
const FileName& InputName();
const FileName& OutputName();
int16_t SortColumn();    // 1..141 once accepted
int16_t KeyEndColumn();  // 140
bool FoldCase();         // keys upper-cased
platform::TextFile& InputFile();
platform::TextFile& OutputFile();
LineRecord& RecordBuffer();  // the one item every line passes through

}  // namespace app

#endif  // TAVIX_APP_PROGRAM_H_
