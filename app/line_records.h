// Line records: the files of a run and their commit. The engine's feed and
// drain read the input into keyed records (app/record_key.h) and write the
// sorted lines back out, under the settings bound for the sort; the commit
// puts an output that replaces the input in its place or abandons it. Owns
// InputFile, OutputFile and RecordBuffer, the one record every line passes
// through, the progress lines and the refusals to replace; the names come
// from the run state (app/run_state.h).
// Invariant: the output is created only after the whole input was read and
// closed, and the input is replaced only by a sort that succeeded.
#ifndef TAVIX_APP_LINE_RECORDS_H_
#define TAVIX_APP_LINE_RECORDS_H_

#include <cstdint>

#include "app/record_key.h"
#include "engine/sort.h"

namespace app {

constexpr uint8_t kEndOfText = 26;  // ends the input; written once after the last line

// Takes from the heap what the files and the sort keep for the whole run
// (the two files' buffers, the sort's zero page, the scratch registry's
// paths), before the screen is drawn: a memory limit too tight for them
// stops the run with 203 before it starts, never in the middle of a sort.
void HoldFileStorage();

// Opens InputFile on InputName for reading, so that a name that cannot be
// opened ends the run before the output is asked for: the run-time error stop.
// FeedProc reads it from its first line again.
void OpenInput();

// Binds the settings of the sort to come: FeedProc builds its keys under
// them, and the key order returned (LessFunc, bound by BindKeyOrder) compares
// them. REQUIRES: settings.StartColumn in 1..141; no sort running.
engine::LessFunc BindSortSettings(const KeySettings& settings);

// The sort of the run: VirtualSort over FeedProc, LessFunc and DrainProc under
// settings, then CommitOutput with its status, which it returns.
// REQUIRES: the run state's names set; settings.StartColumn in 1..141; no sort
// running.
engine::SortStatus SortLines(const KeySettings& settings);

// Feed: reopens InputFile, shows "Please stand by..." and "Reading the file: ",
// submits one record per line, counts the lines cut to 140 characters, notes
// the input's first line end and, for a regular file whose text ends at a 26,
// whether anything but 26s and line ends follows it (read on to the file's
// end), closes the input and shows "Sorting the file: ".
// A waiting key ends the process at once with code 1 (the key is not taken),
// also while the input is read on past its 26. A failing read: the run-time
// error stop.
// Its keys are built under the settings of the last BindSortSettings.
// REQUIRES: inside VirtualSort.
void FeedProc();

// Drain: shows "Sort completed", creates OutputFile (replacing the input through
// a temporary when both names denote one file), writes the lines in order, each
// ended as the input's first line was (a bare 10, else 13 10), writes out what
// the file's buffer holds and shows "Sorted N lines", N the lines written;
// leaves the cursor at PromptArea (1, 1). The output is ended by CommitOutput.
// A record the engine could not hand out (a page it could not read) ends the
// writing there: no line is written twice, nothing more is written, and the
// count is shown as after the last record. An output that would replace the input after lines were
// cut: FatalStop("Lines longer than 140 characters: file not replaced"), and
// when text follows the input's first 26: FatalStop("Text after character 26:
// file not replaced"), each before anything is created. Creation failure:
// FatalStop("Could not create " + name). A waiting key ends the process with
// code 1, also one pressed while the output keeps the run waiting (a named
// pipe that no one reads yet, a reader that stops reading); a failing write:
// the run-time error stop.
// REQUIRES: inside VirtualSort, after FeedProc.
void DrainProc();

// When lines were cut: "Lines cut to 140 characters: " and their count at
// PromptArea (1, 1), then a line end; otherwise nothing.
void ReportLinesCut();

// When text follows the input's first 26: "Text after character 26 not
// sorted" at PromptArea (1, 12), then a line end, and the cursor back at
// (1, 1); otherwise nothing.
void ReportTextAfterEnd();

// After VirtualSort returned status: when it is SortOk, the output is ended
// and kept: the end character after lines of 13 10, then a new output is named
// once its data is synced, one that replaces the input renamed over it, and
// any other closed. A code still pending (the work file's close) or any
// failing step of that: the run-time error stop, the output abandoned by the
// process end (never named, the input as it was). A new output whose name
// another made meanwhile: FatalStop("Could not create " + name), the file of
// that name left as it is. Otherwise the output is abandoned, with nothing
// more written: a new output is never named, a temporary is removed (the
// input as it was), and an existing output or standard output keeps the lines
// written, with no end character. A waiting key that the last piece gave way
// to ends the process with code 1.
void CommitOutput(engine::SortStatus status);

}  // namespace app

#endif  // TAVIX_APP_LINE_RECORDS_H_
