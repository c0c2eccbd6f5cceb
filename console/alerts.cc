// Alerts and the fatal stop.
#include "console/alerts.h"

#include "console/checked_console.h"
#include "platform/process/process.h"
#include "platform/terminal/console.h"
#include "platform/text/bounded_string.h"

namespace console {

namespace {

constexpr int kBeepHertz = 220;         // pitch of the refusal tone
constexpr int kBeepMilliseconds = 200;  // its length
constexpr int kFatalRow = 25;           // screen row of the fatal message

}  // namespace

void Beep() {
  platform::StartTone(kBeepHertz);
  platform::WaitMilliseconds(kBeepMilliseconds);
}

void FatalStop(std::string_view message) {
  // The caller's text is copied before anything is drawn: it may live in a
  // buffer that the drawing below could disturb.
  const platform::LongText text(message);

  platform::SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  // Foreground 15 clears the blink bit, background 0 clears bits 4-6 and the
  // dimming turns 15 into 7: attribute 7 from any attribute.
  platform::SetForeground(15);
  platform::SetBackground(0);
  platform::DimForeground();
  platform::PlaceCursor(1, kFatalRow);
  platform::ConsoleBeginMessage();
  WriteGlyphs(text.View());  // a name in it is shown as in its field
  ClearToLineEnd();
  platform::EndProcess(platform::kExitStopped);  // a stop is never a complete sort
}

}  // namespace console
