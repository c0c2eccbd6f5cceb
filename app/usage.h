// The answers a user gets without a screen: the usage (--help) and the version
// (--version), written on standard output before the console is started.
// Invariant: the usage lists the same keys and exit codes as the manual page
// (doc/tavix.1); the install test compares them. Keeps no state.
#ifndef TAVIX_APP_USAGE_H_
#define TAVIX_APP_USAGE_H_

namespace app {

// If an option word (before any "--") is "-h", "--help" or "--version" (the
// first of them decides, wherever it stands), writes the usage or the version
// line on standard output and ends the process with exit code 0; a failed
// write ends with its run-time error code. Otherwise returns and nothing has
// happened. So a file of such a name is given as ./--help or after "--".
// REQUIRES: the command line is set; the console has not been started.
void AnswerInfoOption();

}  // namespace app

#endif  // TAVIX_APP_USAGE_H_
