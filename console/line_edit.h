// Key reader and line-edit field: one 8-bit key code per keystroke (extended
// keys as 128 + scan code), a single-line edit field drawn in the console's
// current window and colours, and the file-name prompt field built on it.
//
// Invariant of a field: the text never exceeds min(width, capacity); the
// cursor index stays within 0..length.
#ifndef TAVIX_CONSOLE_LINE_EDIT_H_
#define TAVIX_CONSOLE_LINE_EDIT_H_

#include <cstdint>

#include "platform/bounded_string.h"

namespace console {

// A set over the 256 key codes: code c is a member when bit (c mod 8) of byte
// (c div 8) is set.
struct CharSet {
  uint8_t bits[32];  // one bit per code

  CharSet();                                  // empty
  static CharSet Range(int first, int last);  // codes first..last
  void Add(uint8_t code);
  bool Contains(uint8_t code) const;
};

// One keystroke as a key code. Ctrl-C: FatalStop("Program terminated by user").
uint8_t ReadKeyCode();

// Edits text in place at (column, row) of the current window until a key whose
// upper-cased code is in terminators; returns that upper-cased code in key.
// REQUIRES: width <= text capacity and text length <= width (both are bounded
// here rather than trusted).
template <int Capacity>
void EditLine(platform::BoundedString<Capacity>& text, uint8_t width, uint8_t column, uint8_t row,
              CharSet allowed, CharSet terminators, uint8_t& key);

// The file-name field: width 66 at the cursor, Enter and Esc ending it. With
// mustExist, Enter is accepted only when FileExists(name); a refused Enter
// beeps and the field starts again at the same place. True for Enter, false
// for Esc.
bool PromptField(platform::BoundedString<66>& name, bool mustExist);

}  // namespace console

#endif  // TAVIX_CONSOLE_LINE_EDIT_H_
