// The reference of the line and key rules.
#include "tests/support/line_rules.h"

#include <algorithm>
#include <cstdint>

namespace support {

namespace {

// The bytes of the UTF-8 character a lead byte starts; 0 when it starts none.
size_t SequenceLength(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

int TextLines::CutCount() const { return static_cast<int>(std::count(cut.begin(), cut.end(), true)); }

// Returns how many bytes of line to keep within capacity without splitting a valid UTF-8
// character. Unless capacity is 0, line must be longer than capacity, as ReadTextLines ensures;
// otherwise byte() would read past its end.
size_t CutLength(std::string_view line, size_t capacity) {
  if (capacity == 0) return 0;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(line[i]); };
  // Steps back from the last byte that fits, over at most three continuation bytes, to a possible
  // lead. With capacity 4 and "abc\xc3\xa9", start stays at 3; the two-byte character would end at
  // 5, so 3 is returned.
  size_t start = capacity - 1;
  while (start > 0 && start + 3 >= capacity && (byte(start) & 0xC0) == 0x80) --start;
  const size_t length = SequenceLength(byte(start));
  // The cut stays at capacity when no character starts here, when it fits whole, or when the line
  // ends before it is complete.
  if (length == 0 || start + length <= capacity || start + length > line.size()) return capacity;
  const uint8_t lead = byte(start);
  // The second byte has a narrower range after four leads: E0 and F0 would otherwise allow
  // overlong forms, ED surrogates, and F4 values above U+10FFFF.
  const uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (byte(start + 1) < low || byte(start + 1) > high) return capacity;
  for (size_t i = start + 2; i < start + length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return capacity;
  }
  return start;
}

TextLines ReadTextLines(std::string_view bytes, size_t capacity) {
  // The text ends at the first character 26. Without one, find gives npos, the largest size_t, and
  // min picks the size.
  const size_t end = std::min(bytes.find('\x1a'), bytes.size());
  TextLines text;
  size_t pos = 0;
  while (pos < end) {
    const size_t stop = std::min(bytes.find_first_of("\r\n", pos), end);
    std::string_view line = bytes.substr(pos, stop - pos);
    const bool cut = line.size() > capacity;
    // The bytes past the cut are dropped, not carried into a further line, because pos moves on
    // from stop.
    text.lines.emplace_back(cut ? line.substr(0, CutLength(line, capacity)) : line);
    text.cut.push_back(cut);
    // A last line without a line end still counts; a text that stops right after a line end adds
    // no empty line.
    if (stop == end) break;
    if (text.firstEnd == 0) text.firstEnd = bytes[stop];
    pos = stop + 1;
    // CR LF is one line end, while LF CR is two: "a\n\rb" gives "a", "" and "b".
    if (bytes[stop] == '\r' && pos < end && bytes[pos] == '\n') ++pos;
  }
  // Further 26s and line ends after the first 26 do not count as text.
  text.textAfterEnd = end < bytes.size() &&
                      bytes.find_first_not_of("\x1a\r\n", end) != std::string_view::npos;
  return text;
}

// The bytes before column are blanked, not removed, so lines that end before it still compare by
// length. Column 3 turns "abcd" into "  CD"; only ASCII letters are raised.
std::string SortKey(std::string_view line, int column) {
  std::string key(line);
  for (size_t i = 0; i < key.size(); ++i) {
    if (static_cast<int>(i) < column - 1) {
      key[i] = ' ';
    } else if (key[i] >= 'a' && key[i] <= 'z') {
      key[i] = static_cast<char>(key[i] - 'a' + 'A');
    }
  }
  return key;
}

// Bytes compare as unsigned, so 0xE9 comes after 'z' even where char is signed; a key that is a
// prefix of another comes first.
bool KeyLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

std::string SortedOutput(std::string_view input, int column) {
  TextLines text = ReadTextLines(input);
  // The stable sort keeps lines with equal keys, such as "Pear" and "pear", in input order.
  std::stable_sort(text.lines.begin(), text.lines.end(),
                   [&](const std::string& a, const std::string& b) {
                     return KeyLess(SortKey(a, column), SortKey(b, column));
                   });
  const bool bare = text.BareLineFeeds();
  std::string out;
  for (const std::string& line : text.lines) out += line + (bare ? "\n" : "\r\n");
  return bare ? out : out + "\x1a";
}

// Sets *problem only when something is wrong, a later finding replacing an earlier one, and
// returns the lines split off so far.
std::vector<std::string> OutputLines(std::string_view output, bool bareLineFeeds,
                                     std::string* problem) {
  std::string_view body = output;
  if (bareLineFeeds) {
    if (body.find('\x1a') != std::string_view::npos) *problem = "an output of bare line feeds holds a 26";
  } else if (body.empty() || body.back() != '\x1a') {
    *problem = "the output does not end with one character 26";
  } else {
    body.remove_suffix(1);
  }
  const std::string_view lineEnd = bareLineFeeds ? "\n" : "\r\n";
  std::vector<std::string> lines;
  while (!body.empty()) {
    const size_t end = body.find(lineEnd);
    if (end == std::string_view::npos) {
      *problem = bareLineFeeds ? "a line without its 10 in the output"
                               : "a line without its CR LF in the output";
      break;
    }
    lines.emplace_back(body.substr(0, end));
    body.remove_prefix(end + lineEnd.size());
  }
  return lines;
}

// Returns an empty string for a good output. Equal keys may stand in either order, since just a
// strictly smaller key after a larger one is reported.
std::string SortedOutputProblem(std::string_view output, std::string_view input, int column) {
  const TextLines text = ReadTextLines(input);
  std::string problem;
  std::vector<std::string> got = OutputLines(output, text.BareLineFeeds(), &problem);
  if (!problem.empty()) return problem;
  for (size_t i = 1; i < got.size(); ++i) {
    if (KeyLess(SortKey(got[i], column), SortKey(got[i - 1], column))) {
      return "output line " + std::to_string(i + 1) + " sorts before line " + std::to_string(i);
    }
  }
  // Sorting both lists by their whole bytes compares them regardless of order while still counting
  // duplicates: a line read twice must be written twice.
  std::vector<std::string> want = text.lines;
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  if (want != got) {
    return "the output lines are not the input lines (" + std::to_string(got.size()) +
           " written, " + std::to_string(want.size()) + " read)";
  }
  return "";
}

}  // namespace support
