// Checked file calls: each text-file operation the program makes on its input
// and output (an open for reading, a line read, the end tests, a write, a
// close, the finish), followed by the I/O check at the caller's place. The
// only way app/ and console/ reach those operations, so no call can forget its
// check and every failing call reports where it was made, as the checked
// console calls (console/checked_console.h) do for the screen and the keys.
//
// Invariant: each function returns only when no I/O code is pending; with one
// pending it ends the run with the run-time error stop, reporting `where`.
// Nothing here keeps state. Calls that deliberately take the code, or have
// none to check, stay platform calls at their caller, commented there: the
// creation of the output (its failure is a stop naming the output), the
// existence test and the same-file test (they record no code), the choice of
// the written line end (cannot fail) and the abandoning of an output after a
// failed sort (records no code; the sort's own is reported with its status).
#ifndef TAVIX_CONSOLE_CHECKED_FILES_H_
#define TAVIX_CONSOLE_CHECKED_FILES_H_

#include <cstdint>
#include <source_location>
#include <string_view>

#include "platform/files/text_file.h"

namespace console {

using Place = std::source_location;  // the caller's file and line, for the stop's report

// As platform::OpenTextRead: a name that cannot be opened is the stop with
// its code (2 when it is missing).
void OpenTextRead(platform::TextFile& file, std::string_view name,
                  Place where = Place::current());

// As platform::ReadTextLineUpperCased, with its REQUIRES; a failing read is
// the stop.
int ReadTextLineUpperCased(platform::TextFile& file, uint8_t* out, uint8_t* upperCased,
                           int capacity, Place where = Place::current());

// As platform::AtTextEnd and platform::ReadPastTextEnd (REQUIRES as there); a
// failing read is the stop, so kNothing is never a failure's answer here.
bool AtTextEnd(platform::TextFile& file, Place where = Place::current());
platform::AfterTextEnd ReadPastTextEnd(platform::TextFile& file, Place where = Place::current());

// As platform::WriteTextLine and platform::WriteTextChar; a piece the file
// does not take is the stop (101 for a disk that takes only part).
void WriteTextLine(platform::TextFile& file, std::string_view text,
                   Place where = Place::current());
void WriteTextChar(platform::TextFile& file, uint8_t c, Place where = Place::current());

// As platform::FlushText (REQUIRES as there); a piece the file does not take
// is the stop.
void FlushText(platform::TextFile& file, Place where = Place::current());

// As platform::CloseText and platform::FinishText (REQUIRES as there): what
// the buffer holds, the close and a replacing file's rename each failing is
// the stop.
void CloseText(platform::TextFile& file, Place where = Place::current());
void FinishText(platform::TextFile& file, bool keep, Place where = Place::current());

}  // namespace console

#endif  // TAVIX_CONSOLE_CHECKED_FILES_H_
