// The program run: lays out the screen, takes the two file names (command line
// or edit fields) and the starting column into the run state (app/run_state.h),
// sorts the lines once (app/line_records.h), writes the message for its status
// and ends the process. Keeps no state of its own; the line records never call
// back into it.
#ifndef TAVIX_APP_PROGRAM_H_
#define TAVIX_APP_PROGRAM_H_

#include "app/run_state.h"
#include "engine/sort.h"

namespace app {

// Screen layout (absolute 1-based corners).
constexpr int kTitleLeft = 30, kTitleTop = 2, kTitleRight = 58, kTitleBottom = 9;
constexpr int kPromptLeft = 23, kPromptTop = 13, kPromptRight = 66, kPromptBottom = 25;

// The process entry: answers --help and --version (app/usage.h) and refuses a
// bad column option (app/command_line.h), else runs the whole main sequence;
// never returns. Ends with exit code 0 when the sorted output was written
// whole (the note of cut lines, if any, at PromptArea row 1), with 1 after a
// failure status; the stops end it with their own codes.
[[noreturn]] void RunProgram(int argc, char** argv);

// Colours 6 on 3, the whole screen cleared, then colour 15, and the hint
// "Press <Esc> to exit without sorting." at column 23 of row 25.
// REQUIRES: the console has been started.
void StartScreen();

// Draws the TitleBox, opens the PromptArea, sets InputName and OutputName from
// the command line's names (each word whole; an empty word is the standard
// stream) or the name fields and opens InputFile (OpenInput). Esc in a field:
// FatalStop("User Terminated"); a command-line name of more than 66
// bytes: FatalStop("File name longer than 66 bytes"); an input name
// from the command line that names no file one may read, when the keys are
// not typed (platform::KeysTyped) or the run asks nothing (RunAsksNothing):
// FatalStop("Cannot read file: " + name) instead of the field; an input that
// cannot be opened: the run-time error stop.
void AskFileNames();

// Asks for the starting column on PromptArea row RowCursor until the number
// typed lies in 1..141 (a refused number beeps and its text is cleared), or
// takes the command line's column without a key; then shows it from column
// 28, sets SortColumn (SetSortColumn) and writes the order line.
// A typed line with no number: the run-time error stop 106.
void AskSortColumn();

// Writes the message for a failure status at the cursor, or nothing for
// SortOk and unknown codes.
void ReportSortStatus(engine::SortStatus status);

}  // namespace app

#endif  // TAVIX_APP_PROGRAM_H_
