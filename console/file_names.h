// File-name utilities: the existence test that decides whether an input name is
// accepted, and the upper-casing that folds sort keys. Names are used whole,
// exactly as given: no default extension, directory or change of case.
//
// Invariant: neither utility ends the program or leaves a file open behind it;
// the existence test opens nothing and leaves no I/O error pending.
#ifndef TAVIX_CONSOLE_FILE_NAMES_H_
#define TAVIX_CONSOLE_FILE_NAMES_H_

#include <cstdint>

#include "platform/text/bounded_string.h"

namespace console {

// True when the name denotes a file the user may read that is no directory,
// asked of its metadata and read permission: nothing is opened, so a named
// pipe is not touched. Missing, a directory, no read permission or a rejected
// name is false. The empty name denotes standard input and exists. Never ends
// the program.
bool FileExists(platform::LongText name);

// a..z become A..Z; every other code, 128 up included, is unchanged. The
// result has the argument's length. Cannot fail. The feed folds its keys in
// the pass that reads each line (platform::ReadTextLineUpperCased), by the
// same UpperCasedCode, rather than through a copy of each key made here.
platform::LongText UpperCased(platform::LongText text);

using platform::UpperCasedCode;  // the fold of one code, shared with the feed

}  // namespace console

#endif  // TAVIX_CONSOLE_FILE_NAMES_H_
