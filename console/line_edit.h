// Key reader and line-edit field: one 8-bit key code per keystroke (extended
// keys as 128 + scan code), a single-line edit field drawn in the console's
// current window and colours, and the file-name prompt field built on it.
//
// The text is bytes; a valid UTF-8 sequence of 2 to 4 bytes in it is one
// character, every other byte (a control byte included) one of its own, and
// each is drawn as its glyph. Invariant of a field: the text never exceeds
// min(width, capacity) bytes; the cursor index stays within 0..length, at the
// start of a character. Nothing here sets a window or a colour,
// and no state survives from one field to the next but the caller's text.
#ifndef TAVIX_CONSOLE_LINE_EDIT_H_
#define TAVIX_CONSOLE_LINE_EDIT_H_

#include <cstdint>

#include "platform/text/bounded_string.h"

namespace console {

// A set over the 256 key codes: code c is a member when bit (c mod 8) of byte
// (c div 8) is set.
struct CharSet {
  uint8_t bits[32];  // one bit per code, byte c / 8, bit c % 8

  CharSet();                                  // empty
  static CharSet Range(int first, int last);  // codes first..last; REQUIRES 0 <= first, last <= 255
  void Add(uint8_t code);
  bool Contains(uint8_t code) const;
};

// One keystroke as a key code: a plain key's character (1..255), an extended
// key (a zero character followed by a scan code) as 128 + scan code (a scan
// code from 128 up unchanged), 0 for a zero character with nothing after it.
// Ctrl-C (3): FatalStop("Program terminated by user"), no return. Every key
// read is followed by the I/O check.
uint8_t ReadKeyCode();

// The edit field on raw storage: length and chars are a bounded string of the
// given capacity. Used by EditLine below; see there.
// REQUIRES: 1 <= capacity <= 255, length <= capacity.
void EditLineChars(uint8_t& length, uint8_t* chars, int capacity, uint8_t width, uint8_t column,
                   uint8_t row, CharSet allowed, CharSet terminators, uint8_t& key);

// Shows text at (column, row) of the current window and edits it in place
// until a key whose upper-cased code (a..z as A..Z) is in terminators; returns
// that upper-cased code in key, with the field's unused columns blanked and
// the screen cursor just past the field. A printable key (32..126) in allowed
// is inserted at the cursor (the first key of the call replaces the whole
// text; in a full field the last character goes); the editing keys move over,
// delete and cut whole characters; a refused printable key beeps; every other
// code is ignored.
// Bounds: a width above the capacity is taken as the capacity, and a text
// longer than the width is cut to the width on entry, so typing never brings
// the text past its capacity. Ctrl-C ends the process (ReadKeyCode).
// A field that runs past the window's right edge goes on at the start of the
// next row, as the console wraps what is written (a character whose bytes
// would cross the edge starts that row whole); the screen cursor is placed
// on the character it stands on, so every edit shows the text (unless the field's writes scroll
// the window: a place below its last row is ignored by the console).
template <int Capacity>
inline void EditLine(platform::BoundedString<Capacity>& text, uint8_t width, uint8_t column,
                     uint8_t row, CharSet allowed, CharSet terminators, uint8_t& key) {
  EditLineChars(text.length, text.chars, Capacity, width, column, row, allowed, terminators, key);
}

// The file-name field: width 66 at the cursor's present place (taken once),
// the codes 32..127 allowed, Enter and Esc ending it. With mustExist, Enter is
// accepted only when FileExists(name) for the name as edited; a refused Enter
// beeps and the field starts again at the same place on the edited name, with
// a fresh first-key rule. True for Enter, false for Esc.
bool PromptField(platform::FileName& name, bool mustExist);

}  // namespace console

#endif  // TAVIX_CONSOLE_LINE_EDIT_H_
