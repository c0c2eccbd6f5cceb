// The run's state and the PromptArea row cursor.
#include "app/run_state.h"

#include <cassert>
#include <string_view>

#include "app/run_state_testing.h"
#include "platform/terminal/console.h"

namespace app {
namespace {

[[maybe_unused]] constexpr int16_t kLastPromptRow = 13;  // the PromptArea's height: asserts only

RunState run;  // the one run state

}  // namespace

const RunState& Run() { return run; }

KeySettings SortSettings() {
  // 141 fits in a byte, so the mask leaves an accepted column as it is: 141 & 0xFF is 141. The
  // cast is needed because a braced initializer refuses the narrowing from int to uint8_t.
  return KeySettings{.StartColumn = static_cast<uint8_t>(run.SortColumn & 0xFF)};
}

void SetInputName(const FileName& name) { run.InputName = name; }

void SetOutputName(const FileName& name) { run.OutputName = name; }

void SetSortColumn(int16_t column) {
  // Checked only in builds with asserts; under NDEBUG the caller alone keeps the range.
  assert(column >= kFirstColumn && column <= kLastColumn);
  run.SortColumn = column;
}

void StartPromptLine() {
  // The row is used before it is advanced: with RowCursor 6 this line starts at row 6, and 7 is
  // left for the next call.
  platform::PlaceCursor(1, run.RowCursor);
  ++run.RowCursor;
}

void SetRowCursor(int16_t row) {
  assert(row >= 1 && row <= kLastPromptRow);
  run.RowCursor = row;
}

// ---- Test seams ---------------------------------------------------------------

void testing::SetRunSettings(std::string_view input, std::string_view output, int16_t column) {
  SetInputName(FileName(input));
  SetOutputName(FileName(output));
  SetSortColumn(column);
  SetRowCursor(6);
}

void testing::ResetRunSettings() { run = RunState{}; }

}  // namespace app
