// The terminal's hooks as the text files hold them.
#include "platform/files/terminal_link.h"

#include <cassert>

namespace platform::internal {

namespace {

const TerminalHooks* terminalHooks = nullptr;  // installed by the terminal's start; nullptr before

}  // namespace

void SetTerminalHooks(const TerminalHooks* hooks) { terminalHooks = hooks; }

const TerminalHooks& Terminal() {
  assert(terminalHooks != nullptr);
  return *terminalHooks;
}

}  // namespace platform::internal
