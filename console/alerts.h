// Alerts and the fatal stop: the program's one audible signal, and the single
// way it ends on a failure it reports in its own words (one message on the
// bottom screen row, exit code 1).
//
// Invariant: whatever window and colours were current, the fatal message is
// drawn in attribute 7 from column 1 of screen row 25. Neither operation keeps
// state; neither closes files or cleans up behind its caller.
#ifndef TAVIX_CONSOLE_ALERTS_H_
#define TAVIX_CONSOLE_ALERTS_H_

#include <string_view>

namespace console {

// A 220 Hz tone for 200 ms; returns when the tone has ended. Keys typed
// meanwhile stay waiting. Cannot fail.
void Beep();

// Copies the message (its first 255 characters), sets the whole-screen window
// and attribute 7, writes the message at column 1 of row 25 with blanks to the
// end of the row it ends on, then ends the process with exit code 1. A failing
// console write ends it with the run-time error stop instead. Never returns.
[[noreturn]] void FatalStop(std::string_view message);

}  // namespace console

#endif  // TAVIX_CONSOLE_ALERTS_H_
