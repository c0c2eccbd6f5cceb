// The usage and version texts, and the test of the command line for them.
#include "app/usage.h"

#include <string>
#include <string_view>

#include "app/command_line.h"
#include "platform/process/process.h"

namespace app {
namespace {

// At most 79 columns a line, so it reads whole on an 80-column terminal. The
// key and exit-code tables: two blanks, the key or code, then the action
// after two blanks or more, as the manual page's tags are written.
constexpr std::string_view kUsage =
    "Usage: tavix [--column=N] [--] [FILE-TO-SORT [OUTPUT-FILE]]\n"
    "       tavix -h | --help | --version\n"
    "\n"
    "Sorts the lines of a text file in ascending order of a key that starts at\n"
    "the column you type, with the letters a to z folded to capitals, on an\n"
    "80 x 25 screen. Names missing from the command line are typed in edit\n"
    "fields. The empty name and - are standard input (to sort) or standard output\n"
    "(to write), so a file named - is given as ./-; an output that is the\n"
    "terminal shows the sorted lines on the screen, and a named pipe is written\n"
    "once someone reads it. The output may be the file to sort itself. At most\n"
    "32,767 lines; a line keeps at most 140 characters; a name at most 66 bytes,\n"
    "and a UTF-8 name offered in a field is edited as its characters. The text\n"
    "ends at the first character 26 (Ctrl-Z); text after it is not sorted, and\n"
    "the screen says so. With both names and --column=N the run asks nothing:\n"
    "keys are read only from a terminal, and a file to sort that cannot be read\n"
    "ends it (\"Cannot read file: \"), as it does whenever the keys come from a\n"
    "pipe or a file. A terminal smaller than 80 x 24 shows a note in place of the\n"
    "screen until it is made large enough. A terminal that cannot place the\n"
    "cursor (TERM=dumb) gets no screen: only a run that asks nothing goes on.\n"
    "With no terminal at all no screen is shown: a run that sorted completely\n"
    "writes nothing, and a note or the message of any other end is one line on\n"
    "standard error (\"tavix: Lines cut to 140 characters: 3\", \"tavix: Cannot\n"
    "read file: in.txt\").\n"
    "\n"
    "Options, anywhere among the names up to a -- (a file of such a name is\n"
    "given as ./--help, ./-x, or after the --). Any other word that starts with\n"
    "- (but - itself) ends the run:\n"
    "\"Unknown option: WORD (tavix --help shows the usage)\".\n"
    "  --column=N            answers the column prompt, no key read: N from 1 to\n"
    "                        141, else \"Column must be a number from 1 to 141\"\n"
    "  -h, --help            writes this usage\n"
    "  --version             writes the version\n"
    "  --                    ends the options: every word after it is a name\n"
    "\n"
    "Keys in a name field:\n"
    "  printable character   inserts it (the first key replaces the offered name)\n"
    "  Left, Ctrl-S          cursor one character left\n"
    "  Right, Ctrl-D         cursor one character right\n"
    "  Home, Ctrl-A          cursor to the start\n"
    "  End, Ctrl-F           cursor to the end\n"
    "  Del, Ctrl-G           deletes the character after the cursor\n"
    "  Backspace             deletes the character before the cursor\n"
    "  Ctrl-Y                deletes from the cursor to the end\n"
    "  Enter                 accepts the name (a missing input file only beeps)\n"
    "  Esc                   leaves Tavix (\"User Terminated\")\n"
    "  Ctrl-C                leaves Tavix (\"Program terminated by user\")\n"
    "  modified keys         do nothing (Alt, Ctrl or Shift with a key, Shift-Tab)\n"
    "Keys at the column prompt:\n"
    "  1 to 141, Enter       the column at which the key starts\n"
    "  Backspace             deletes the last character typed\n"
    "  Esc                   clears what was typed\n"
    "  Ctrl-D, Ctrl-F        recall the previous line: one character, the rest\n"
    "While the file is read or written:\n"
    "  any key               ends Tavix at once, also while a pipe keeps it waiting\n"
    "At any time:\n"
    "  Ctrl-\\                the break key: \"^C\", and Tavix ends at once\n"
    "  Ctrl-C                the break key too, except in a name field\n"
    "  Ctrl-Z                suspends Tavix, as any program\n"
    "\n"
    "Files:\n"
    "  Records that do not fit in memory go to a work file with no name in the\n"
    "  current directory, which must be writable; it goes with the run, a kill\n"
    "  included (where files with no name cannot be made, a kill in the instant\n"
    "  before its name is removed leaves it, empty). A new output file gets its\n"
    "  name only once it is complete and synced.\n"
    "\n"
    "Exit status:\n"
    "  0       the sorted output was written completely (lines cut, or text\n"
    "          after a character 26 not sorted, are said on the screen, or on\n"
    "          standard error with no terminal)\n"
    "  1       every other orderly end: a sort error, a refusal, Esc or Ctrl-C\n"
    "          in a name field, a key pressed while the file was read or written\n"
    "  2..204  a run-time error, reported as \"Runtime error NNN at SSSS:OOOO.\"\n"
    "  255     the break key, or the end of a key input that is not a terminal\n"
    "  128+n   ended by signal n (143 for SIGTERM)\n"
    "\n"
    "More in the manual page: man tavix\n";

// A literal, derived from nothing here, so a new version number is typed in by hand. It carries
// its own line end, as the usage does.
constexpr std::string_view kVersion = "Tavix 1.2\n";

}  // namespace

// Makes one pass over the words from left to right and stops at the first match, because
// EndWithText ends the process. A word that matches none of the three texts is passed over without
// a message, so this function refuses nothing. For "tavix --column=5 --version", word 1 matches
// neither test and word 2 writes the version. For "tavix in.txt out.txt" the loop runs out and the
// caller goes on with the command line as it was.
void AnswerInfoOption() {
  // Words count from 1, so word 0 is not looked at. The bound keeps names given after "--" out of
  // the search: in "tavix -- --help" the second word is a file to sort and must not bring up the
  // usage. With no words at all the body does not run.
  for (int n = 1; n < OptionsEnd(); ++n) {
    // File names may stand between the options, so a name is skipped and the search goes on
    // instead of ending there: "tavix in.txt --help" still reaches word 2. What counts as an
    // option is decided in one place, app/command_line.h, not again here.
    if (!IsOptionWord(n)) continue;
    // Held as a std::string so that the == tests below compare characters, not pointers.
    std::string word = platform::Parameter(n);
    // The whole word has to match, case included: "--help=1" or "--HELP" is not answered here and
    // the loop moves on. Both spellings give the same text. No else or return is needed before the
    // next test, since a match does not come back from EndWithText.
    if (word == "-h" || word == "--help") platform::EndWithText(kUsage);
    // The order of these two tests does not matter, as one word cannot equal both; the order of
    // the words does. "tavix --version --help" ends here at word 1 and the usage is not written.
    if (word == "--version") platform::EndWithText(kVersion);
  }
}

}  // namespace app
