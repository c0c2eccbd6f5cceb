// Test seams of the key reader and line-edit field: an observer of the field's
// state after each key, and a key-code source that stands in for the keyboard,
// each for the life of an object. Only a build with the assertions on (the
// tests', the fuzz targets') looks at them: the release field has neither.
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
// While it lives, observer is called after every key of every field.
class FieldWatch {
 public:
  explicit FieldWatch(FieldObserver observer);  // REQUIRES: no other watch lives
  ~FieldWatch();
  FieldWatch(const FieldWatch&) = delete;
  FieldWatch& operator=(const FieldWatch&) = delete;
};

using KeyCodeSource = uint8_t (*)();
// While it lives, the fields take their key codes from source instead of
// ReadKeyCode (so any code 0..255 can be fed, 3 included, which is then an
// ignored code).
class KeyCodeFeed {
 public:
  explicit KeyCodeFeed(KeyCodeSource source);  // REQUIRES: no other feed lives
  ~KeyCodeFeed();
  KeyCodeFeed(const KeyCodeFeed&) = delete;
  KeyCodeFeed& operator=(const KeyCodeFeed&) = delete;
};

}  // namespace console::testing

#endif  // TAVIX_CONSOLE_LINE_EDIT_TESTING_H_
