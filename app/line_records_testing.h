// Test seam of the line records: what the last feed learnt of its input, read
// back. Only tests include this header; the run reports both itself
// (ReportLinesCut, ReportTextAfterEnd).
#ifndef TAVIX_APP_LINE_RECORDS_TESTING_H_
#define TAVIX_APP_LINE_RECORDS_TESTING_H_

#include <cstdint>

namespace app::testing {

// Lines that the last FeedProc cut to 140 characters.
int32_t LinesCut();

// True when the last FeedProc's input holds text after its first 26.
bool TextAfterEnd();

}  // namespace app::testing

#endif  // TAVIX_APP_LINE_RECORDS_TESTING_H_
