// The column option and the names among the command-line words.
#include "app/command_line.h"

#include <string_view>

#include "app/run_state.h"
#include "platform/process/process.h"
#include "platform/terminal/console_number.h"

namespace app {
namespace {

constexpr std::string_view kColumnOption = "--column";  // alone, or followed by "=N"

// True for a word that is the column option, whatever follows its "=": the
// word alone is the option without a number, so it is refused rather than
// taken as a name.
bool IsColumnOption(std::string_view word) {
  return word.substr(0, kColumnOption.size()) == kColumnOption &&
         (word.size() == kColumnOption.size() || word[kColumnOption.size()] == '=');
}

// The column of an option word: its N read as one word by the column prompt's
// number rule (so +20, 020 and $14 are 20), 0 when that is no number from 1 to
// 141. The test is on the number as read, before any cut to 16 bits, so that
// 65556 is refused rather than taken as 20; a word longer than the prompt
// looks at is refused rather than cut into another number.
int16_t ColumnOf(std::string_view word) {
  if (word.size() <= kColumnOption.size()) return 0;  // no "=", or nothing after it
  const std::string_view number = word.substr(kColumnOption.size() + 1);
  int32_t value = 0;
  if (number.size() > static_cast<size_t>(platform::kNumberWordLimit) ||
      !platform::ParseConsoleNumber(number, value) || value < kFirstColumn ||
      value > kLastColumn) {
    return 0;
  }
  return static_cast<int16_t>(value);
}

}  // namespace

void RefuseBadColumnOption() {
  int options = 0;
  bool refused = false;
  for (int n = 1; n <= platform::ParameterCount(); ++n) {
    const std::string word = platform::Parameter(n);
    if (!IsColumnOption(word)) continue;
    ++options;
    if (ColumnOf(word) == 0) refused = true;
  }
  if (refused || options > 1) platform::EndWithRefusal("Column must be a number from 1 to 141");
}

int16_t GivenColumn() {
  for (int n = 1; n <= platform::ParameterCount(); ++n) {
    const std::string word = platform::Parameter(n);
    if (IsColumnOption(word)) return ColumnOf(word);
  }
  return 0;
}

int NameCount() {
  int names = 0;
  for (int n = 1; n <= platform::ParameterCount(); ++n) {
    if (!IsColumnOption(platform::Parameter(n))) ++names;
  }
  return names;
}

std::string NameWord(int n) {
  for (int k = 1; k <= platform::ParameterCount(); ++k) {
    std::string word = platform::Parameter(k);
    if (!IsColumnOption(word) && --n == 0) return word;
  }
  return std::string();
}

bool RunAsksNothing() { return NameCount() >= 2 && GivenColumn() != 0; }

}  // namespace app
