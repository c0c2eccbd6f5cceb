// The typed line: one reader for the two lines typed at the console, the
// number line (ReadConsoleNumber) and a line of the text typed at the
// terminal when it is read as a file (ReadTypedText). Each line is echoed at
// the cursor as it is typed; Backspace takes back its last character, Enter
// ends it, Ctrl-C is the break. What else the keys do is the line's rules.
#include <cassert>
#include <cstring>
#include <string>

#include "platform/process/io_error.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_number.h"
#include "platform/terminal/console_state.h"
#include "platform/terminal/key_decoder.h"

namespace platform {

namespace {

using namespace console_state;

// What the keys do in a typed line beyond Enter, Backspace and Ctrl-C.
struct TypedLineRules {
  size_t limit;   // characters the line keeps; more typed are dropped
  bool editKeys;  // Ctrl-S takes back the last character, Esc and Ctrl-A the whole
                  // line, Ctrl-D one character of the previous line and Ctrl-F the
                  // rest of it (the line kept at each Enter)
  bool text;      // Tab is a character; Ctrl-Z or Ctrl-D at the line's start end the text
};

constexpr TypedLineRules kNumberLine{.limit = 126, .editKeys = true, .text = false};
constexpr TypedLineRules kTextLine{.limit = internal::kTypedTextCapacity - 2, .editKeys = false,
                                   .text = true};

// Erases n typed characters from the screen: back, blank, back for each.
void EraseTyped(size_t n) {
  std::string echo;
  for (size_t i = 0; i < n; ++i) echo += "\b \b";
  ConsoleWrite(echo);
}

// The next key that has a character code: in a typed line the cursor and
// function keys do nothing.
uint8_t TakeTypedCode() {
  for (;;) {
    uint16_t event = TakeEvent();
    if (!(event & kExtendedKey)) return static_cast<uint8_t>(event);
  }
}

// One typed line by rules, echoed, into line: true when Enter ended it,
// false when the end of the text was typed (rules.text).
bool ReadTypedLine(const TypedLineRules& rules, std::string& line) {
  line.clear();
  for (;;) {
    uint8_t c = TakeTypedCode();
    if (c == 3) ActOnBreak();  // Ctrl-C typed before its signal was on, or from a key file
    if (c == 13) {
      ConsoleWriteLineEnd();
      if (rules.editKeys) source.previousLine = line;
      return true;
    }
    if (rules.text && (c == 26 || c == 4)) {  // Ctrl-Z, Ctrl-D: the end, at the line's start
      if (line.empty()) return false;
    } else if (c == 8 || (rules.editKeys && c == 19)) {  // Backspace, Ctrl-S: the last character
      if (!line.empty()) {
        line.pop_back();
        EraseTyped(1);
      }
    } else if (rules.editKeys && (c == 27 || c == 1)) {  // Esc, Ctrl-A: the whole line
      EraseTyped(line.size());
      line.clear();
    } else if (rules.editKeys && (c == 4 || c == 6)) {  // Ctrl-D: one character; Ctrl-F: the rest
      const std::string& previous = source.previousLine;
      size_t start = line.size();
      size_t end = c == 4 ? start + 1 : previous.size();
      if (end > previous.size()) end = previous.size();
      if (end > rules.limit) end = rules.limit;
      if (end > start) {
        line.append(previous, start, end - start);
        ConsoleWrite(std::string_view(line).substr(start));
      }
    } else if ((c >= 32 || (rules.text && c == 9)) && line.size() < rules.limit) {
      line.push_back(static_cast<char>(c));
      ConsoleWriteChar(c);
    }
  }
}

}  // namespace

int32_t ReadConsoleNumber() {
  UseRawModes(kKeyModes);  // Ctrl-C is the break key at the column prompt
  std::string line;
  std::string_view word;
  do {
    ReadTypedLine(kNumberLine, line);
    word = NumberWord(line);
  } while (word.empty());  // a blank line: typing goes on in the next
  int32_t value = 0;
  if (!ParseConsoleNumber(word, value)) {
    SetIoError(internal::kBadNumber);
    return 0;
  }
  return value;
}

namespace internal {

uint32_t ReadTypedText(unsigned char* out, uint32_t capacity) {
  assert(source.typingText && capacity >= kTypedTextCapacity);
  (void)capacity;
  std::string line;
  if (!ReadTypedLine(kTextLine, line)) return 0;
  std::memcpy(out, line.data(), line.size());
  out[line.size()] = 13;
  out[line.size() + 1] = 10;
  return static_cast<uint32_t>(line.size() + 2);
}

}  // namespace internal

}  // namespace platform
