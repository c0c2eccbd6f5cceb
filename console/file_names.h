// File-name utilities: the existence test that decides whether an input name is
// accepted, and the fold of one code that sort keys and typed names share.
// Names are used whole, exactly as given: no default extension, directory or
// change of case.
//
// Invariant: the existence test does not end the program, opens nothing and
// leaves no I/O error pending.
#ifndef TAVIX_CONSOLE_FILE_NAMES_H_
#define TAVIX_CONSOLE_FILE_NAMES_H_

#include "platform/text/bounded_string.h"

namespace console {

// True when the name denotes a file the user may read that is no directory,
// asked of its metadata and read permission: nothing is opened, so a named
// pipe is not touched. Missing, a directory, no read permission or a rejected
// name is false. The empty name denotes standard input and exists. Never ends
// the program.
bool FileExists(platform::LongText name);

// The fold of one code: a..z become A..Z; every other code, 128 up included,
// is unchanged. The feed folds its keys by it in the pass that reads each line
// (platform::ReadTextLineUpperCased), rather than through a copy of each key.
using platform::UpperCasedCode;

}  // namespace console

#endif  // TAVIX_CONSOLE_FILE_NAMES_H_
