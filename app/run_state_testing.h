// Test seam of the run state: the settings set at once, as the name and
// column prompts would leave them. Only tests include this header.
#ifndef TAVIX_APP_RUN_STATE_TESTING_H_
#define TAVIX_APP_RUN_STATE_TESTING_H_

#include <cstdint>
#include <string_view>

namespace app::testing {

// InputName and OutputName (cut to 66), SortColumn and RowCursor 6: the
// state in which the sort is called.
// REQUIRES: sortColumn in 1..141.
void SetRunSettings(std::string_view inputName, std::string_view outputName, int16_t sortColumn);

// The settings as at the program's start: no names, SortColumn 1,
// RowCursor 1.
void ResetRunSettings();

}  // namespace app::testing

#endif  // TAVIX_APP_RUN_STATE_TESTING_H_
