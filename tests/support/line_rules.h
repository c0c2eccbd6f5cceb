// The line and key rules of the program written again, plainly, from the file
// format, as the one reference the tests hold the program's output to: a line
// ends at 13 (one 10 right after it belongs to it) or at a bare 10; the text
// ends at the first 26 (anything but 26s and line ends after it is text left
// unsorted); a last line without a line end is a line; a longer
// line keeps its first 140 bytes less a valid UTF-8 character the cut would
// split; the key of a line is the line with a..z upper-cased and the positions
// before the column blank, compared byte after byte, unsigned, a prefix first;
// the output holds every line with CR LF, then one 26, or, when the input's
// first line end is a bare 10, every line with a bare 10 and no 26.
// Nothing here uses the test framework, so the fuzz targets share it too.
#ifndef TAVIX_TESTS_SUPPORT_LINE_RULES_H_
#define TAVIX_TESTS_SUPPORT_LINE_RULES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace support {

constexpr size_t kLineCapacity = 140;  // bytes a line keeps

// The lines of a text as the rules read them.
struct TextLines {
  std::vector<std::string> lines;  // in order, each cut to the capacity
  std::vector<bool> cut;           // per line: it lost bytes to the cut
  char firstEnd = 0;               // the first line end: '\r', '\n', or 0 for none
  bool textAfterEnd = false;       // a byte but 26, 13 and 10 follows the first 26

  int CutCount() const;
  bool BareLineFeeds() const { return firstEnd == '\n'; }
};

TextLines ReadTextLines(std::string_view bytes, size_t capacity = kLineCapacity);

// The length a line longer than capacity is cut to: capacity, or the start of
// a valid UTF-8 character that holds the bytes on both sides of the cut.
size_t CutLength(std::string_view line, size_t capacity = kLineCapacity);

// The key a line sorts on at the column (1..141).
std::string SortKey(std::string_view line, int column);
// The order of two keys: unsigned bytes, the shorter first on a common prefix.
bool KeyLess(std::string_view a, std::string_view b);

// The output file for the input sorted on the column. Only exact when no two
// keys are equal.
std::string SortedOutput(std::string_view input, int column);

// The lines of an output file in the output format (bare 10 line ends and no
// 26, or CR LF line ends and one 26 last); what breaks the format, if anything,
// goes to *problem (left alone when nothing does).
std::vector<std::string> OutputLines(std::string_view output, bool bareLineFeeds,
                                     std::string* problem);

// What is wrong with output as the input sorted on the column: empty when it
// holds the input's lines, each once, in non-decreasing key order (equal keys
// in any order), in the output format the input calls for.
std::string SortedOutputProblem(std::string_view output, std::string_view input, int column);

}  // namespace support

#endif  // TAVIX_TESTS_SUPPORT_LINE_RULES_H_
