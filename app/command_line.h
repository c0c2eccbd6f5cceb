// The command line as the run reads it: the column option --column=N, which
// may stand anywhere among the parameters, and the names, which are the other
// words in their order (the first is the file to sort, the second the output
// file). A file whose name reads as the option is given with its directory
// (./--column=5). Keeps no state: every answer is read from the words again.
// Invariant: past RefuseBadColumnOption, at most one column option stands on
// the command line and its number lies in 1..141.
#ifndef TAVIX_APP_COMMAND_LINE_H_
#define TAVIX_APP_COMMAND_LINE_H_

#include <cstdint>
#include <string>

namespace app {

// When the command line holds a column option that is refused (a number that
// is not from 1 to 141 by the column prompt's number rule, no number at all,
// or a second column option), writes "Column must be a number from 1 to 141"
// on standard error and ends the process with exit code 1, before anything is
// drawn or created. Otherwise returns and nothing has happened.
// REQUIRES: the command line is set; --help and --version were answered; the
// console has not been started.
void RefuseBadColumnOption();

// The column the command line gives, 1..141; 0 when it gives none.
// REQUIRES: RefuseBadColumnOption has returned, or the words hold no refused option.
int16_t GivenColumn();

// The words that are names: their count, and word n (1-based; beyond the
// count: empty, as platform::Parameter).
int NameCount();
std::string NameWord(int n);

// Both names and the column are on the command line: the run asks nothing,
// so it reads keys only from a terminal (to end a reading or writing) and an
// input that cannot be read ends it instead of offering a field.
bool RunAsksNothing();

}  // namespace app

#endif  // TAVIX_APP_COMMAND_LINE_H_
