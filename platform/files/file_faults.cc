// The faults that tests inject into the system calls of the file services:
// one armed fault at a time, counted down by the calls of its kind.
#include <cassert>

#include "platform/files/files_internal.h"
#include "platform/files/files_testing.h"

namespace platform {

namespace {

testing::FileCall faultyCall = testing::FileCall::kRead;  // the kind of the armed fault
int faultIn = 0;       // calls of faultyCall until the fault, 0 for none
int faultErrno = 0;    // what the faulty call fails with; 0: it moves no byte

}  // namespace

namespace internal {

int InjectedFileFault(testing::FileCall call) {
  if (faultIn == 0 || call != faultyCall || --faultIn != 0) return -1;
  return faultErrno;
}

}  // namespace internal

namespace testing {

void FailFileCall(FileCall call, int n, int err) {
  assert(n >= 0 && err >= 0);
  faultyCall = call;
  faultIn = n;
  faultErrno = err;
}

}  // namespace testing

}  // namespace platform
