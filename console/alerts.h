// Alerts and the fatal stop: the program's one audible signal, and the single
// way it ends on a failure it reports in its own words (one message on the
// bottom screen row, exit code 0).
#ifndef TAVIX_CONSOLE_ALERTS_H_
#define TAVIX_CONSOLE_ALERTS_H_

#include <string_view>

namespace console {

// A 220 Hz tone for 200 ms; returns when the tone has ended. Keys typed
// meanwhile stay waiting.
void Beep();

// Whole-screen window, attribute 7, the message at column 1 of row 25 and
// blanks to the end of that row, then the process ends with exit code 0.
[[noreturn]] void FatalStop(std::string_view message);

}  // namespace console

#endif  // TAVIX_CONSOLE_ALERTS_H_
