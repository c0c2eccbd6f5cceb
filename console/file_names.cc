// File-name utilities.
#include "console/file_names.h"

#include "platform/system.h"

namespace console {

namespace {

constexpr int32_t kProbeRecordSize = 128;  // bytes per record of the probing open

}  // namespace

bool FileExists(platform::BoundedString<255> name) {
  // The open's failure is the answer, so its code is taken rather than checked.
  platform::BlockFile file;
  platform::OpenBlockFile(file, name.View(), kProbeRecordSize);
  if (platform::TakeIoError() != 0) return false;
  platform::CloseBlockFile(file);  // leaves standard input open for the empty name
  return true;
}

platform::BoundedString<255> UpperCased(platform::BoundedString<255> text) {
  for (int i = 0; i < text.length; ++i) text.chars[i] = UpperCasedCode(text.chars[i]);
  return text;
}

}  // namespace console
