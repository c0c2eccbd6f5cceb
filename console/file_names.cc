// File-name utilities.
#include "console/file_names.h"

#include "platform/files/text_file.h"

namespace console {

bool FileExists(platform::LongText name) {
  // Asked of the metadata only: opening a named pipe to test it would take
  // its data from the run that reads it next. Unchecked by design: it records
  // no code, as a name that is not there is an answer here, not a failure.
  return platform::ReadableFile(name.View());
}

}  // namespace console
