// The program run: lays out the screen, takes the two file names (command line
// or edit fields) and the starting column, calls the sort engine once with the
// line-record routines, writes the message for its status and ends the process.
//
// Owns the run's settings (names, files, column, the one record buffer) and the
// PromptArea row cursor; the line-record routines reach them through the
// functions below. Rows of the PromptArea only grow.
#ifndef TAVIX_APP_PROGRAM_H_
#define TAVIX_APP_PROGRAM_H_

#include <cstdint>

#include "engine/sort.h"
#include "platform/bounded_string.h"
#include "platform/system.h"

namespace app {

// The process entry: runs the whole main sequence and never returns.
[[noreturn]] void RunProgram(int argc, char** argv);

void AskFileNames();
void AskSortColumn();
void ReportSortStatus(engine::SortStatus status);

// Starts a PromptArea line: cursor to column 1 of row RowCursor, RowCursor + 1.
void StartPromptLine();

// The run's settings, read by the line-record routines.
struct RunSettings {
  platform::BoundedString<66> InputName;   // file to sort
  platform::BoundedString<66> OutputName;  // file receiving the sorted lines
  int16_t SortColumn;                      // 1-based first key column, 1..141 once accepted
  int16_t KeyEndColumn;                    // last key column, 140
  bool FoldCase;                           // keys upper-cased
  int16_t RowCursor;                       // PromptArea row at which the next line starts
};
RunSettings& Settings();
platform::TextFile& InputFile();
platform::TextFile& OutputFile();

}  // namespace app

#endif  // TAVIX_APP_PROGRAM_H_
