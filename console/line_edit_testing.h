// Test seams of the key reader and line-edit field: an observer of the field's
// state after each key, and a key-code source that stands in for the keyboard.
// Only tests and fuzz harnesses include this header.
#ifndef TAVIX_CONSOLE_LINE_EDIT_TESTING_H_
#define TAVIX_CONSOLE_LINE_EDIT_TESTING_H_

#include <cstdint>

namespace console::testing {

// The field's state right after a key was handled (for the terminating key:
// before the closing blanks, so cursorIndex is where the cursor stood).
struct FieldState {
  int cursorIndex;  // bytes before the cursor, 0..length
  int length;       // bytes in the text, 0..limit
  int limit;        // greatest length typing may reach: min(width, capacity)
  int capacity;     // capacity of the text's storage, 1..255
  uint8_t key;      // the key code as read, before upper-casing
};

using FieldObserver = void (*)(const FieldState& state);
// Calls observer after every key of every later field; nullptr: no observer.
void SetFieldObserver(FieldObserver observer);

using KeyCodeSource = uint8_t (*)();
// The fields take their key codes from source instead of ReadKeyCode (so any
// code 0..255 can be fed, 3 included, which is then an ignored code);
// nullptr: the keyboard again.
void SetKeyCodeSource(KeyCodeSource source);

// Both seams off: no observer, the keyboard as the key-code source.
void ResetLineEditHooks();

}  // namespace console::testing

#endif  // TAVIX_CONSOLE_LINE_EDIT_TESTING_H_
