// File-name utilities: the existence test that decides whether an input name is
// accepted, and the upper-casing that folds sort keys. Names are used whole,
// exactly as given: no default extension, directory or change of case.
#ifndef TAVIX_CONSOLE_FILE_NAMES_H_
#define TAVIX_CONSOLE_FILE_NAMES_H_

#include "platform/bounded_string.h"

namespace console {

// True when the file opens for reading and writing (a file without write
// permission bits counts as missing). The empty name (standard input) exists.
// Never ends the program; leaves no file open.
bool FileExists(platform::BoundedString<255> name);

// a..z become A..Z; every other code, 128 up included, is unchanged.
platform::BoundedString<255> UpperCased(platform::BoundedString<255> text);

}  // namespace console

#endif  // TAVIX_CONSOLE_FILE_NAMES_H_
