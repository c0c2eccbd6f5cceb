// The console's state, defined once (console_state.h declares it with its
// safety rules), and its reset.
#include "platform/terminal/console_state.h"

#include <unistd.h>

namespace platform::console_state {

Shared shared;
Screen* screen = nullptr;
Session session;
KeySource source;
uint16_t* keyRing = nullptr;
std::string frame;
std::string breakEnd;

void ResetState() {
  InstallHooks();  // first: a start that finds no memory for the screen reports through them
  LowerGuard(shared.breakAtOnce);
  if (shared.rawActive) {
    LowerGuard(shared.rawActive);
    tcsetattr(shared.keyTerminalFd, TCSAFLUSH, &shared.savedModes);
  }
  LowerGuard(shared.screenActive);
  if (source.fdOwned) close(source.fd);
  if (session.drawFdOwned) close(shared.drawFd);
  session = Session{};
  source = KeySource{};
  shared = Shared{.wake = shared.wake};
  if (screen == nullptr) screen = new Screen;  // once, kept by every reset
  screen->model = FreshScreenModel();
  screen->view = TerminalView{};
  frame.reserve(kFrameBytesMost);  // once: no refresh allocates after this
  breakEnd.reserve(kFrameBytesMost);
  if (keyRing == nullptr) keyRing = new uint16_t[kKeyQueueLimit];  // once, kept by every reset
}

}  // namespace platform::console_state
