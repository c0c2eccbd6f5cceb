// The command line as the run reads it: the options, which may stand anywhere
// among the parameters up to a word "--" (the column option --column=N; -h,
// --help and --version, answered by the usage), and the names, which are the
// other words in their order (the first is the file to sort, the second the
// output file), every word after "--" among them. A word "-" names standard
// input or output, as the empty word does. Any other word before "--" that
// starts with "-" is an option; a file of such a name is given with its
// directory (./-x, ./--column=5) or after "--". Keeps no state: every answer
// is read from the words again.
// Invariant: past RefuseUnknownOption and RefuseBadColumnOption, every option
// word is known, at most one column option stands on the command line and its
// number lies in 1..141.
#ifndef TAVIX_APP_COMMAND_LINE_H_
#define TAVIX_APP_COMMAND_LINE_H_

#include <cstdint>
#include <string>

namespace app {

// The words that may be options: 1 up to this word, the first "--", or up to
// the last word when there is none (ParameterCount() + 1).
int OptionsEnd();

// True for an option word before OptionsEnd: a word of two characters or more
// that starts with "-".
bool IsOptionWord(int n);

// When an option word is none of the known ones (-h, --help, --version,
// --column or --column=N), writes "Unknown option: WORD (tavix --help shows
// the usage)" for the first such word on standard error and ends the process
// with exit code 1, before anything is drawn or created. Otherwise returns
// and nothing has happened.
// REQUIRES: the command line is set; --help and --version were answered; the
// console has not been started.
void RefuseUnknownOption();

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

// The words that are names: their count, and name n (1-based; beyond the
// count: empty, as platform::Parameter). The name "-" is given as the empty
// name: standard input as the file to sort, standard output as the output.
int NameCount();
std::string NameWord(int n);

// Both names and the column are on the command line: the run asks nothing,
// so it reads keys only from a terminal (to end a reading or writing) and an
// input that cannot be read ends it instead of offering a field.
bool RunAsksNothing();

}  // namespace app

#endif  // TAVIX_APP_COMMAND_LINE_H_
