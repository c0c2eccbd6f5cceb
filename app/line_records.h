// Line records: the 282-byte sort item that carries a line with its
// precomputed key, the engine's three client routines that read the input
// into records, order them by key and write the lines back out, and the one
// sort of the run over them. Owns InputFile, OutputFile and RecordBuffer, the
// one record every line passes through; the settings come from the run state
// (app/run_state.h).
// Invariant: a key is as long as its line: the line upper-cased, with the
// positions before SortColumn blanked. LessFunc reads stored keys only, and
// nothing is allocated per line.
#ifndef TAVIX_APP_LINE_RECORDS_H_
#define TAVIX_APP_LINE_RECORDS_H_

#include <cstdint>

#include "engine/sort.h"
#include "platform/text/bounded_string.h"

namespace app {

constexpr int kLineCapacity = 140;  // characters kept of a line, and of its key
constexpr uint8_t kEndOfText = 26;  // ends the input; written once after the last line
using LineText = platform::BoundedString<kLineCapacity>;

struct LineRecord {
  LineText Line;  // offset 0: the line as read, cut to 140 characters
  LineText Key;   // offset 141: the sort key, as long as the line
};
static_assert(sizeof(LineRecord) == 282, "the item the engine stores");

// Takes from the heap what the files and the sort keep for the whole run
// (the two files' buffers, the sort's zero page, the scratch registry's
// paths), before the screen is drawn: a memory limit too tight for them
// stops the run with 203 before it starts, never in the middle of a sort.
void HoldFileStorage();

// Opens InputFile on InputName for reading, so that a name that cannot be
// opened ends the run before the output is asked for: the run-time error stop.
// FeedProc reads it from its first line again.
void OpenInput();

// The sort of the run: VirtualSort over FeedProc, LessFunc and DrainProc, then
// CommitOutput with its status, which it returns.
// REQUIRES: the run state set (names, SortColumn); no sort running.
engine::SortStatus SortLines();

// Feed: reopens InputFile, shows "Please stand by..." and "Reading the file: ",
// submits one record per line, counts the lines cut to 140 characters, notes
// the input's first line end and, for a regular file whose text ends at a 26,
// whether anything but 26s and line ends follows it (read on to the file's
// end), closes the input and shows "Sorting the file: ".
// A waiting key ends the process at once with code 1 (the key is not taken),
// also while the input is read on past its 26. A failing read: the run-time
// error stop.
// REQUIRES: inside VirtualSort; SortColumn in 1..141.
void FeedProc();

// True when the key of record a sorts strictly before the key of record b:
// unsigned bytes over the shorter key, then the shorter key first. The bytes
// before SortColumn are blanks in both keys and are skipped; the first eight
// from the column compare as one number, the rest byte by byte.
// REQUIRES: both keys blanked before the present SortColumn, as FeedProc builds them.
bool LessFunc(const void* a, const void* b);

// Drain: shows "Sort completed", creates OutputFile (replacing the input through
// a temporary when both names denote one file), writes the lines in order, each
// ended as the input's first line was (a bare 10, else 13 10 and after the last
// line the end character), closes an ordinary output and shows "Sorted N
// lines", N the lines written; leaves the cursor at PromptArea (1, 1). A
// record the engine could not hand out (a page it could not read) ends the
// writing there: no line is written twice, and the closing steps run as after
// the last record. An output that would replace the input after lines were
// cut: FatalStop("Lines longer than 140 characters: file not replaced"), and
// when text follows the input's first 26: FatalStop("Text after character 26:
// file not replaced"), each before anything is created. Creation failure:
// FatalStop("Could not create " + name). A waiting key ends the process with
// code 1, also one pressed while the output keeps the run waiting (a named
// pipe that no one reads yet, a reader that stops reading); a failing write:
// the run-time error stop.
// REQUIRES: inside VirtualSort, after FeedProc.
void DrainProc();

// Lines that the last FeedProc cut to 140 characters.
int32_t LinesCut();

// When lines were cut: "Lines cut to 140 characters: " and their count at
// PromptArea (1, 1), then a line end; otherwise nothing.
void ReportLinesCut();

// True when the last FeedProc's input holds text after its first 26.
bool TextAfterEnd();

// When text follows the input's first 26: "Text after character 26 not
// sorted" at PromptArea (1, 12), then a line end, and the cursor back at
// (1, 1); otherwise nothing.
void ReportTextAfterEnd();

// After VirtualSort returned status: an output that replaces the input is
// renamed over it when status is SortOk and abandoned otherwise (its temporary
// removed), so a sort that failed while its records were being taken back
// leaves the input as it was. A failing rename: the run-time error stop. An
// ordinary output, closed by DrainProc already: nothing to do.
void CommitOutput(engine::SortStatus status);

// Blanks key positions 1..startColumn-1 and endColumn+1..140; the length byte
// is not changed.
// REQUIRES: startColumn in 1..141, endColumn in 0..140.
void BlankOutsideKey(LineText& key, uint8_t startColumn, uint8_t endColumn);

}  // namespace app

#endif  // TAVIX_APP_LINE_RECORDS_H_
