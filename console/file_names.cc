// File-name utilities.
#include "console/file_names.h"

#include "platform/system.h"

namespace console {

bool FileExists(platform::LongText name) {
  // Asked of the metadata only: opening a named pipe to test it would take
  // its data from the run that reads it next.
  return platform::ReadableFile(name.View());
}

platform::LongText UpperCased(platform::LongText text) {
  for (int i = 0; i < text.length; ++i) text.chars[i] = UpperCasedCode(text.chars[i]);
  return text;
}

}  // namespace console
