// The entry point of tavix_faulting: the program itself over the faulting env
// (tests/support/faulting_env.h), with the faults that TAVIX_FAULTS names,
// for the end-to-end tests of what only a failing system shows. Built with
// the tests only: the program that is installed has no such seam.
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "app/program.h"
#include "tests/support/faulting_env.h"

int main(int argc, char** argv) {
  support::UseFaultingEnv();
  const char* faults = std::getenv("TAVIX_FAULTS");
  if (faults != nullptr && !support::ArmFaults(faults)) {
    static constexpr char kBad[] = "tavix_faulting: TAVIX_FAULTS cannot be read\n";
    const ssize_t ignored = write(STDERR_FILENO, kBad, sizeof kBad - 1);
    (void)ignored;
    return 99;
  }
  app::RunProgram(argc, argv);
}
