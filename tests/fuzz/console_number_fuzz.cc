// The typed-number read on any input: a typed line gives the number in its
// first word or the bad-number error 106 with the result 0, never undefined
// behaviour (sums past 16 and 32 bits included), and the same outcome as a
// reference reading of the rule written here.
//
// Input: byte 0, bit 0 picks the level. 0: the rest is a typed line, handed to
// the word cut and the parse directly. 1: the rest is the keys typed at the
// prompt, with the editing and recall keys, read by ReadConsoleNumber from a
// key script that ends with a line holding a number, so the read always ends.
// Ctrl-C (code 3) at the prompt is the break key, which ends the process: the
// script leaves it out, and the break has tests of its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/io_error.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_number.h"
#include "platform/terminal/console_testing.h"
#include "platform/terminal/key_decoder.h"

namespace {

constexpr size_t kWordLimit = 32;   // characters of the word looked at
constexpr size_t kLineLimit = 126;  // characters a typed line keeps
constexpr int kBadNumber = 106;

[[noreturn]] void Fail(const char* what, const std::string& line) {
  std::fprintf(stderr, "console_number: %s, line of %zu bytes:", what, line.size());
  for (unsigned char c : line) std::fprintf(stderr, " %02x", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

// The first run of codes above 32, of which the first 32 count.
std::string ReferenceWord(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && static_cast<unsigned char>(line[i]) <= 32) ++i;
  std::string word;
  while (i < line.size() && static_cast<unsigned char>(line[i]) > 32 && word.size() < kWordLimit) {
    word.push_back(line[i++]);
  }
  return word;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An optional sign and decimal digits within -2147483647..2147483647, or $ and
// one to eight hexadecimal digits giving the 32-bit pattern. The decimal value
// is judged on its digits as text, with no arithmetic that could overflow.
bool ReferenceParse(const std::string& word, int32_t& value) {
  if (word.empty()) return false;
  if (word[0] == '$') {
    if (word.size() < 2 || word.size() > 9) return false;
    uint32_t bits = 0;
    for (size_t i = 1; i < word.size(); ++i) {
      int d = HexDigit(word[i]);
      if (d < 0) return false;
      bits = bits * 16 + static_cast<uint32_t>(d);
    }
    value = static_cast<int32_t>(bits);
    return true;
  }
  size_t start = (word[0] == '+' || word[0] == '-') ? 1 : 0;
  if (start == word.size()) return false;
  for (size_t i = start; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
  }
  std::string digits = word.substr(start);
  digits.erase(0, digits.find_first_not_of('0'));  // all zeros: empty
  const std::string kMax = "2147483647";
  if (digits.size() > kMax.size() || (digits.size() == kMax.size() && digits > kMax)) return false;
  int64_t magnitude = digits.empty() ? 0 : std::stoll(digits);
  value = static_cast<int32_t>(word[0] == '-' ? -magnitude : magnitude);
  return true;
}

// The typing rules over the keys a script gives: codes from 32 up kept (at most
// 126 of them), Backspace and Ctrl-S take the last back, Esc and Ctrl-A the
// whole line, Ctrl-D recalls one character of the previous line at this place,
// Ctrl-F the rest of it, Enter ends the line; everything else is ignored. The
// read goes on over lines whose word is empty.
bool ReferenceRead(const std::vector<uint16_t>& events, int32_t& value, std::string& lastLine) {
  std::string previous, line;
  for (uint16_t e : events) {
    if (e & platform::kExtendedKey) continue;
    const uint8_t c = static_cast<uint8_t>(e);
    if (c == 13) {
      previous = line;
      std::string word = ReferenceWord(line);
      lastLine = line;
      line.clear();
      if (!word.empty()) {
        value = 0;
        return ReferenceParse(word, value);
      }
    } else if (c == 8 || c == 19) {
      if (!line.empty()) line.pop_back();
    } else if (c == 27 || c == 1) {
      line.clear();
    } else if (c == 4 || c == 6) {
      size_t end = c == 4 ? line.size() + 1 : previous.size();
      if (end > previous.size()) end = previous.size();
      if (end > kLineLimit) end = kLineLimit;
      if (end > line.size()) line += previous.substr(line.size(), end - line.size());
    } else if (c >= 32 && line.size() < kLineLimit) {
      line.push_back(static_cast<char>(c));
    }
  }
  Fail("the script ended without a number line", line);
}

void CheckParse(const std::string& line) {
  const std::string_view word = platform::NumberWord(line);
  if (std::string(word) != ReferenceWord(line)) Fail("word cut differently", line);
  int32_t value = 12345, reference = 0;
  const bool valid = platform::ParseConsoleNumber(word, value);
  if (valid != ReferenceParse(std::string(word), reference)) Fail("validity differs", line);
  if (valid && value != reference) Fail("value differs", line);
  if (!valid && value != 12345) Fail("a refused word changed the value", line);
}

void CheckTypedRead(const std::string& typed) {
  // The closing line always holds a number: the read ends within the script.
  std::string script = typed + "\r7\r";
  std::erase(script, '\x03');
  platform::testing::ResetConsoleModel();
  platform::testing::ScriptKeys(script);
  platform::TakeIoError();
  const int32_t value = platform::ReadConsoleNumber();
  const int code = platform::TakeIoError();

  platform::KeyDecoder decoder(true);  // the key-file rule the script is read by
  std::vector<uint16_t> events;
  for (char ch : script) {
    platform::DecodedKeys keys = decoder.Feed(static_cast<uint8_t>(ch));
    events.insert(events.end(), keys.keys, keys.keys + keys.count);
  }
  int32_t expected = 0;
  std::string line;
  const bool valid = ReferenceRead(events, expected, line);
  if (valid ? code != 0 : code != kBadNumber) Fail("error code differs", line);
  if (value != (valid ? expected : 0)) Fail("typed value differs", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    CheckTypedRead(rest);
  } else {
    CheckParse(rest);
  }
  return 0;
}
