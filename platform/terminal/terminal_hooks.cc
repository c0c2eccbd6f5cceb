// The hooks the terminal gives the libraries below it: the files wait for a
// key and draw the screen's own text through the first table, the process
// end finishes the console and writes its report through the second.
#include "platform/files/terminal_link.h"
#include "platform/process/process.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_state.h"

namespace platform::console_state {

namespace {

void WriteReport(std::string_view report) {
  ConsoleBeginMessage();
  ConsoleWrite(report);
  ConsoleWriteLineEnd();
}

constexpr internal::TerminalHooks kTerminalHooks{
    .keyWaiting = KeyWaiting,
    .standardInputGivesKeys = internal::StandardInputGivesKeys,
    .handStandardInputToText = internal::HandStandardInputToText,
    .returnStandardInputToKeys = internal::ReturnStandardInputToKeys,
    .readTypedText = internal::ReadTypedText,
    .awaitDescriptor = internal::AwaitDescriptor,
    .awaitInput = internal::AwaitInput,
    .isScreenTerminal = internal::IsScreenTerminal,
    .beginScreenText = internal::BeginScreenText,
    .writeScreenText = internal::WriteScreenText,
};

constexpr internal::EndHooks kEndHooks{.finish = ConsoleFinish, .writeReport = WriteReport};

}  // namespace

void InstallHooks() {
  internal::SetEndHooks(&kEndHooks);
  internal::SetTerminalHooks(&kTerminalHooks);
}

}  // namespace platform::console_state
