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

constexpr std::string_view kEndOfOptions = "--";
constexpr std::string_view kStandardName = "-";  // standard input or output, as ""

// Option words that the usage answers (usage.cc) or the column option takes.
bool IsKnownOption(std::string_view word) {
  return word == "-h" || word == "--help" || word == "--version" || IsColumnOption(word);
}

// Word n is the column option: an option word that reads as one.
bool IsColumnWord(int n) { return IsOptionWord(n) && IsColumnOption(platform::Parameter(n)); }

// Word n is a name: no option and not the "--" that ends them.
bool IsNameWord(int n) { return n != OptionsEnd() && !IsOptionWord(n); }

}  // namespace

int OptionsEnd() {
  int n = 1;
  while (n <= platform::ParameterCount() && platform::Parameter(n) != kEndOfOptions) ++n;
  return n;
}

bool IsOptionWord(int n) {
  if (n < 1 || n >= OptionsEnd()) return false;
  const std::string word = platform::Parameter(n);
  return word.size() >= 2 && word[0] == '-';
}

void RefuseUnknownOption() {
  for (int n = 1; n < OptionsEnd(); ++n) {
    const std::string word = platform::Parameter(n);
    if (IsOptionWord(n) && !IsKnownOption(word)) {
      platform::EndWithRefusal("Unknown option: " + word + " (tavix --help shows the usage)");
    }
  }
}

void RefuseBadColumnOption() {
  int options = 0;
  bool refused = false;
  for (int n = 1; n <= platform::ParameterCount(); ++n) {
    const std::string word = platform::Parameter(n);
    if (!IsColumnWord(n)) continue;
    ++options;
    if (ColumnOf(word) == 0) refused = true;
  }
  if (refused || options > 1) platform::EndWithRefusal("Column must be a number from 1 to 141");
}

int16_t GivenColumn() {
  for (int n = 1; n <= platform::ParameterCount(); ++n) {
    if (IsColumnWord(n)) return ColumnOf(platform::Parameter(n));
  }
  return 0;
}

int NameCount() {
  int names = 0;
  for (int n = 1; n <= platform::ParameterCount(); ++n) {
    if (IsNameWord(n)) ++names;
  }
  return names;
}

std::string NameWord(int n) {
  for (int k = 1; k <= platform::ParameterCount(); ++k) {
    if (!IsNameWord(k) || --n != 0) continue;
    std::string word = platform::Parameter(k);
    return word == kStandardName ? std::string() : word;
  }
  return std::string();
}

bool RunAsksNothing() { return NameCount() >= 2 && GivenColumn() != 0; }

}  // namespace app
