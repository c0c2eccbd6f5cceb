// The console's test seams (console_testing.h): the state reset, a scripted
// key source, the break key pressed, a descriptor to draw on, the screen
// model read back.
#include "platform/terminal/console_testing.h"

#include <cassert>
#include <string>

#include "platform/terminal/console_state.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen_model.h"

namespace platform::testing {

using namespace console_state;

void ResetConsoleModel() {
  ResetState();
  session.dumpsScreen = true;
}

void EndWithMessages() { session.dumpsScreen = false; }

void ScriptKeys(std::string_view bytes) {
  ClearQueue();
  source.pendingScan = -1;
  KeyDecoder decoder(true);
  for (char ch : bytes) Enqueue(decoder.Feed(static_cast<uint8_t>(ch)));
  Enqueue(decoder.Timeout());
  source.fd = -1;
  source.ended = true;
  source.typed = true;  // a script stands for someone typing at the screen
}

void PressBreakKey() { shared.breakPending = 1; }

void DrawOnDescriptor(int fd, int rows, int columns) {
  assert(fd >= 0);
  LowerGuard(shared.breakAtOnce);   // the break's end is prepared again by the next flush
  LowerGuard(shared.screenActive);  // drawFd changes under its guard
  shared.drawFd = fd;
  session.drawFdOwned = false;
  ResetView(screen->view, rows, columns);
  PrepareLeaveSequence();
  RaiseGuard(shared.screenActive, 1);
}

Cell ScreenCell(int column, int row) {
  CellImage cell = CellAt(screen->model, column, row);
  return Cell{cell.ch, cell.attr};
}

std::string ScreenRow(int row) {
  // The row's codes, and the trailing blanks that RowText cuts.
  char text[kRowTextBytes];
  std::string out(text, RowText(screen->model, row, false, text));
  int end = kScreenColumns;
  while (end > 0 && CellAt(screen->model, end, row).ch == ' ' &&
         CellAt(screen->model, end, row).kind == CellKind::kByte &&
         CellAt(screen->model, end, row).marks[0] == 0) {
    --end;
  }
  out.append(static_cast<size_t>(kScreenColumns - end), ' ');
  return out;
}

std::string ScreenText() {
  std::string out;
  char text[kRowTextBytes];
  for (int r = 1; r <= kScreenRows; ++r) {
    out.append(text, RowText(screen->model, r, false, text));
    out.push_back('\n');
  }
  return out;
}

int ToneCount() { return session.toneCount; }

uint8_t TextAttribute() { return screen->model.attr; }

}  // namespace platform::testing
