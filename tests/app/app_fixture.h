// Shared helpers of the program-run and line-record tests: the test base with
// the hooks of every folder reset, and the PromptArea's rows read back.
#ifndef TAVIX_TESTS_APP_APP_FIXTURE_H_
#define TAVIX_TESTS_APP_APP_FIXTURE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "app/line_records.h"
#include "app/run_state.h"
#include "app/run_state_testing.h"
#include "console/line_edit_testing.h"
#include "engine/engine_testing.h"
#include "platform/terminal/console_testing.h"
#include "tests/support/test_base.h"

namespace apptest {

// Screen rows of the PromptArea (columns 23-66, rows 13-25).
constexpr int kPromptLeft = 23, kPromptTop = 13, kPromptRight = 66, kPromptBottom = 25;
inline int ScreenRowOf(int promptRow) { return kPromptTop - 1 + promptRow; }

inline std::string Cut(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The text of PromptArea row r, its 44 columns with trailing blanks cut.
inline std::string PromptRow(int r) {
  return Cut(platform::testing::ScreenRow(ScreenRowOf(r)).substr(kPromptLeft - 1, 44));
}

// The run state as the prompts leave it for a sort of input onto output at
// column, and the sort's settings bound from it as SortLines binds them;
// returns the key order to hand to VirtualSort.
inline engine::LessFunc SetSort(std::string_view input, std::string_view output, int16_t column) {
  app::testing::SetRunSettings(input, output, column);
  return app::BindSortSettings(app::SortSettings());
}

// Each test in its own scratch directory with the hooks of every folder the
// program links in their start state.
using AppTest = support::FreshTest<app::testing::ResetRunSettings>;

// The run-time error report "Runtime error NNN at SSSS:OOOO." on a dumped
// screen, or "" when there is none.
inline std::string RunTimeReport(const std::string& screen) {
  const size_t at = screen.find("Runtime error ");
  return at == std::string::npos ? std::string() : screen.substr(at, 31);
}

}  // namespace apptest

#endif  // TAVIX_TESTS_APP_APP_FIXTURE_H_
