// The run's state: what the prompts decide (the two file names, the key
// column) and the PromptArea row cursor. One instance for
// the process, read through Run() by the program run (app/program.h) and, for
// the names, by the line records (app/line_records.h); the key settings reach
// the sort only as an argument (SortSettings). Changed only by the functions
// below. Holds no file and no record: the line records own those.
// Invariant: SortColumn stays in 1..141; RowCursor only grows between two
// SetRowCursor calls.
#ifndef TAVIX_APP_RUN_STATE_H_
#define TAVIX_APP_RUN_STATE_H_

#include <cstdint>

#include "app/record_key.h"
#include "platform/text/bounded_string.h"

namespace app {

using platform::FileName;

constexpr int16_t kFirstColumn = 1;    // lowest accepted SortColumn
constexpr int16_t kLastColumn = 141;   // highest accepted SortColumn: a key of blanks only

struct RunState {
  FileName InputName;                    // file to sort; empty: standard input
  FileName OutputName;                   // file receiving the sorted lines; empty: standard output
  int16_t SortColumn = kFirstColumn;     // first key column, 1..141
  int16_t RowCursor = 1;                 // PromptArea row at which the next line starts, 1..13
};

const RunState& Run();  // the one run state

// The settings the sort's keys are built under: the low byte of SortColumn,
// which the prompt keeps in 1..141.
KeySettings SortSettings();

// InputName and OutputName as the prompts accepted them; empty: the standard stream.
void SetInputName(const FileName& name);
void SetOutputName(const FileName& name);

// SortColumn as accepted.
// REQUIRES: column in 1..141.
void SetSortColumn(int16_t column);

// Starts a PromptArea line: cursor to column 1 of row RowCursor, RowCursor + 1.
void StartPromptLine();

// The PromptArea row at which the next line starts. REQUIRES: row in 1..13.
void SetRowCursor(int16_t row);

}  // namespace app

#endif  // TAVIX_APP_RUN_STATE_H_
