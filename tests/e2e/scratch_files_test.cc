// Runs that share one directory, started as a shell pipeline starts them:
// killed at any instant of a spilling sort, a run leaves its input whole or
// completely sorted, a new output absent or complete, and nothing else but,
// between the link and the rename of a sort onto itself, one complete hidden
// temporary; and many runs at once all sort, whatever their outputs are named.
#include <signal.h>
#include <time.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/tavix_fixture.h"

namespace e2etest {
namespace {

// How a run's output relates to the files of the directory.
enum class Output : uint8_t {
  kNewFile,       // a name nothing has yet
  kExistingFile,  // a file that is there already: written in place
  kOntoItself,    // the input's own name: replaced when complete
};

constexpr int kLines = 3000;  // more than the page buffers hold: every sort spills

std::string InputName(int r) { return "in" + std::to_string(r) + ".txt"; }
std::string OutputName(int r, Output kind) {
  return kind == Output::kOntoItself ? InputName(r) : "out" + std::to_string(r) + ".txt";
}
const std::string kOld = "what was there\r\n";

// Tells whether outputs are the complete sorted text of one input. The sort
// orders lines of equal keys the same way in every run, so an output is first
// compared with the last one found complete, and checked line by line only
// when it differs.
class CompleteOutput {
 public:
  explicit CompleteOutput(const std::string& input) : input_(input) {}
  testing::AssertionResult operator()(const std::string& output) {
    if (output == known_) return testing::AssertionSuccess();
    testing::AssertionResult result = IsSortedOutputOf(output, input_, 1);
    if (result) known_ = output;
    return result;
  }

 private:
  const std::string& input_;  // the input sorted
  std::string known_;         // the last output found complete, empty before the first
};

using ScratchFileTest = TavixTest;

// SIGKILL at 200 random instants of spilling sorts, 8 runs at once in one
// directory, each writing to a new file, an existing file or onto itself.
TEST_F(ScratchFileTest, AKillAtAnyInstantLeavesNothingHalfMadeBehind) {
  constexpr int kRuns = 8;
  constexpr int kRounds = 25;  // 200 instants in all
  std::mt19937 random(16016);
  std::vector<std::string> inputs;
  for (int r = 0; r < kRuns; ++r) {
    inputs.push_back(RandomLines(kLines, 60, 500 + static_cast<uint32_t>(r)));
  }
  std::vector<CompleteOutput> complete(inputs.begin(), inputs.end());
  // The instants fall within the time 8 such runs take here, measured on one
  // round that no kill ends.
  long span = 0;  // microseconds from the start until the last of them ended
  {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<PipedRun>> runs;
    for (int r = 0; r < kRuns; ++r) {
      Write(InputName(r), inputs[r]);
      runs.push_back(std::make_unique<PipedRun>(dir_.Path(), std::vector<std::string>{InputName(r), "out.txt"}));
    }
    for (auto& run : runs) ASSERT_TRUE(run->Wait().has_value());
    span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start).count();
  }
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const std::string& name : dir_.Entries()) std::remove(Path(name).c_str());
    std::vector<Output> kinds;
    std::vector<std::unique_ptr<PipedRun>> runs;
    std::vector<long> killAt;  // microseconds after the start
    for (int r = 0; r < kRuns; ++r) {
      const Output kind = static_cast<Output>((r + round) % 3);
      kinds.push_back(kind);
      Write(InputName(r), inputs[r]);
      if (kind == Output::kExistingFile) Write(OutputName(r, kind), kOld);
      killAt.push_back(std::uniform_int_distribution<long>(0, span)(random));
    }
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < kRuns; ++r) {
      runs.push_back(std::make_unique<PipedRun>(dir_.Path(),
                                                std::vector{InputName(r), OutputName(r, kinds[r])}));
      ASSERT_TRUE(runs.back()->Started());
    }
    std::vector<int> order(kRuns);
    for (int r = 0; r < kRuns; ++r) order[r] = r;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return killAt[a] < killAt[b]; });
    for (int r : order) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(killAt[r]));
      runs[r]->Kill();
    }
    for (int r = 0; r < kRuns; ++r) {
      SCOPED_TRACE("run " + std::to_string(r) + ", killed at " + std::to_string(killAt[r]) + " us");
      std::optional<int> status = runs[r]->Wait();
      ASSERT_TRUE(status.has_value()) << "the run did not end";
      const bool finished = WIFEXITED(*status);
      if (finished) {
        EXPECT_EQ(WEXITSTATUS(*status), 0) << "ended before the kill, not complete";
      }
      const std::optional<std::string> input = Read(InputName(r));
      ASSERT_TRUE(input.has_value()) << "the input is gone";
      const std::optional<std::string> output = Read(OutputName(r, kinds[r]));
      switch (kinds[r]) {
        case Output::kOntoItself:
          if (*input != inputs[r]) {
            EXPECT_TRUE(complete[r](*input)) << "the input is half replaced";
          }
          break;
        case Output::kNewFile:
          EXPECT_TRUE(SameBytes(input, inputs[r])) << "the input changed";
          if (output) {
            EXPECT_TRUE(complete[r](*output)) << "a new output is not complete";
          }
          if (finished) {
            EXPECT_TRUE(output.has_value()) << "a complete run left no output";
          }
          break;
        case Output::kExistingFile:
          EXPECT_TRUE(SameBytes(input, inputs[r])) << "the input changed";
          ASSERT_TRUE(output.has_value()) << "an existing output was removed";
          // Written in place: as it was, or cut and written up to the kill.
          if (*output != kOld) {
            EXPECT_TRUE(IsPartOfSortedOutput(*output, inputs[r]));
          }
          if (finished) {
            EXPECT_TRUE(complete[r](*output));
          }
          break;
      }
    }
    // Nothing else, but one complete temporary of a sort onto itself that
    // the kill caught between its link and its rename.
    for (const std::string& name : dir_.Entries()) {
      bool known = false;
      for (int r = 0; r < kRuns; ++r) {
        if (name == InputName(r) || name == OutputName(r, kinds[r])) known = true;
        const std::string temporary = "." + InputName(r) + ".tavix-";
        if (kinds[r] == Output::kOntoItself && name.starts_with(temporary) &&
            name.size() == temporary.size() + 6) {
          EXPECT_TRUE(complete[r](*Read(name))) << name << " is not complete";
          known = true;
        }
      }
      EXPECT_TRUE(known) << name << " was left behind";
    }
  }
}

// Four loops of 200 runs in one directory, at once: onto itself, to a new
// file, to an existing file, and to a file under the name that once was the
// work file's. Every run ends with 0 and a correct output; nothing is raced
// for, so nothing is left.
TEST_F(ScratchFileTest, FourLoopsOfRunsInOneDirectoryAllSort) {
  constexpr int kLoops = 4;
  constexpr int kRunsPerLoop = 200;
  std::vector<std::string> inputs;
  for (int r = 0; r < kLoops; ++r) {
    inputs.push_back(RandomLines(kLines, 60, 900 + static_cast<uint32_t>(r)));
    Write(InputName(r), inputs[r]);
  }
  std::vector<CompleteOutput> complete(inputs.begin(), inputs.end());
  const std::vector<std::string> outputs = {InputName(0), "out1.txt", "out2.txt", "TAWRK.$$$"};
  Write(outputs[2], kOld);
  std::vector<std::string> problems(kLoops);  // the first failure of each loop, empty for none
  std::vector<std::thread> loops;
  for (int r = 0; r < kLoops; ++r) {
    loops.emplace_back([&, r] {
      for (int i = 0; i < kRunsPerLoop && problems[r].empty(); ++i) {
        const std::string at = "run " + std::to_string(i) + " of loop " + std::to_string(r) + ": ";
        if (r == 1) std::remove(Path(outputs[r]).c_str());  // a new file each time
        PipedRun run(dir_.Path(), {InputName(r), outputs[r]});
        std::optional<int> status = run.Wait();
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
          problems[r] = at + (status ? "wait status " + std::to_string(*status) : "did not end");
        } else if (testing::AssertionResult ok = complete[r](Read(outputs[r]).value_or(""));
                   !ok) {
          problems[r] = at + ok.message();
        } else if (r != 0 && Read(InputName(r)) != inputs[r]) {
          problems[r] = at + "the input changed";
        }
      }
    });
  }
  for (std::thread& loop : loops) loop.join();
  for (const std::string& problem : problems) EXPECT_EQ(problem, "");
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"TAWRK.$$$", "in0.txt", "in1.txt", "in2.txt",
                                                      "in3.txt", "out1.txt", "out2.txt"}));
}

}  // namespace
}  // namespace e2etest
