// The UTF-8 sequences of a run of bytes: which are one character, and how
// long the unit at a byte is.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/utf8.h"

namespace platformtest {
namespace {

TEST(Utf8Test, ValidSequencesAreOneUnitAndEveryOtherByteIsItsOwn) {
  struct Case {
    const char* name;
    std::string bytes;
    int length;     // Utf8SequenceAt: 0 for none
    char32_t code;  // its code point when valid
  } cases[] = {
      {"two bytes", "\xc3\xa9x", 2, 0xE9},
      {"three bytes", "\xe6\x97\xa5", 3, 0x65E5},
      {"four bytes", "\xf0\x9f\x98\x80", 4, 0x1F600},
      {"the highest code point", "\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
      {"a control code", "\t", 0, 0},
      {"ASCII", "ab", 0, 0},
      {"a lone continuation", "\xa9\xa9", 0, 0},
      {"cut short", "\xe6\x97", 0, 0},
      {"a continuation missing", "\xe6x\xa5", 0, 0},
      {"overlong", "\xc0\xaf", 0, 0},
      {"overlong three", "\xe0\x83\x87", 0, 0},
      {"the first surrogate", "\xed\xa0\x80", 0, 0},
      {"the last surrogate", "\xed\xbf\xbf", 0, 0},
      {"just below the surrogates", "\xed\x9f\xbf", 3, 0xD7FF},
      {"just above the surrogates", "\xee\x80\x80", 3, 0xE000},
      {"above U+10FFFF", "\xf4\x90\x80\x80", 0, 0},
      {"no lead byte F5", "\xf5\x80\x80\x80", 0, 0},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    const int count = static_cast<int>(c.bytes.size());
    char32_t u = 0;
    EXPECT_EQ(platform::Utf8SequenceAt(bytes, count, u), c.length) << c.name;
    EXPECT_EQ(u, c.code) << c.name;
    EXPECT_EQ(platform::Utf8UnitLength(bytes, count), c.length > 0 ? c.length : 1) << c.name;
  }
}

TEST(Utf8Test, EachLeadByteCallsForItsLength) {
  struct Case {
    uint8_t first, last;  // a range of byte values
    int length;           // Utf8LeadLength of each
  } cases[] = {
      {0x00, 0x7F, 0},  // ASCII, controls included
      {0x80, 0xBF, 0},  // continuation bytes
      {0xC0, 0xC1, 0},  // leads of overlong forms only
      {0xC2, 0xDF, 2},
      {0xE0, 0xEF, 3},
      {0xF0, 0xF4, 4},
      {0xF5, 0xFF, 0},  // above U+10FFFF, or no lead at all
  };
  for (const Case& c : cases) {
    for (int b = c.first; b <= c.last; ++b) {
      EXPECT_EQ(platform::Utf8LeadLength(static_cast<uint8_t>(b)), c.length) << "byte " << b;
    }
  }
}

}  // namespace
}  // namespace platformtest
