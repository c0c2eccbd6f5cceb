// Checked file calls: the platform's text-file operation, then the I/O check
// with the caller's place.
#include "console/checked_files.h"

#include "platform/process/io_error.h"

namespace console {

void OpenTextRead(platform::TextFile& file, std::string_view name, Place where) {
  // An earlier FileExists does not replace this check: the file can vanish or lose its read
  // permission between the prompt and the open.
  platform::OpenTextRead(file, name);
  platform::CheckIo(where);
}

int ReadTextLineUpperCased(platform::TextFile& file, uint8_t* out, uint8_t* upperCased,
                           int capacity, Place where) {
  // The count waits for the check, so after a failed read the caller never goes on to use it or
  // what out and upperCased then hold.
  const int count = platform::ReadTextLineUpperCased(file, out, upperCased, capacity);
  platform::CheckIo(where);
  return count;
}

bool AtTextEnd(platform::TextFile& file, Place where) {
  const bool atEnd = platform::AtTextEnd(file);
  platform::CheckIo(where);
  return atEnd;
}

platform::AfterTextEnd ReadPastTextEnd(platform::TextFile& file, Place where) {
  const platform::AfterTextEnd after = platform::ReadPastTextEnd(file);
  platform::CheckIo(where);
  return after;
}

void WriteTextLine(platform::TextFile& file, std::string_view text, Place where) {
  platform::WriteTextLine(file, text);
  platform::CheckIo(where);
}

void WriteTextChar(platform::TextFile& file, uint8_t c, Place where) {
  platform::WriteTextChar(file, c);
  platform::CheckIo(where);
}

void FlushText(platform::TextFile& file, Place where) {
  platform::FlushText(file);
  platform::CheckIo(where);
}

void CloseText(platform::TextFile& file, Place where) {
  // Text still in the buffer is written no later than here, so earlier writes that returned do not
  // yet prove that it reached the file.
  platform::CloseText(file);
  platform::CheckIo(where);
}

void FinishText(platform::TextFile& file, bool keep, Place where) {
  // The check follows for either value of keep, so a return means that the finish left no code
  // pending.
  platform::FinishText(file, keep);
  platform::CheckIo(where);
}

}  // namespace console
