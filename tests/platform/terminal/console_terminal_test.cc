// The console on a real terminal: each case runs the console in a process of
// its own on a fresh pseudo-terminal, types at it, and checks what was drawn,
// the exit, and the terminal's modes before, during and after.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process/io_error.h"
#include "platform/process/process.h"
#include "platform/process/scratch_registry.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_testing.h"
#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_base.h"
#include "tests/support/vt_screen.h"

namespace platformtest {
namespace {

namespace pt = platform::testing;
using platform::ClearWindow;
using platform::ConsoleFinish;
using platform::ConsoleStart;
using platform::ConsoleWrite;
using platform::ConsoleWriteLineEnd;
using platform::ConsoleWriteNumber;
using platform::EndProcess;
using platform::KeyWaiting;
using platform::PlaceCursor;
using platform::RefreshScreen;
using platform::SetBackground;
using platform::SetForeground;
using platform::SetWindow;
using platform::StartTone;
using platform::TakeIoError;
using platform::TakeKey;

using support::Printable;
using support::SameModes;

constexpr const char* kClear = "\x1b[?25l\x1b[0m\x1b[2J";
constexpr const char* kLeave25 = "\x1b[0m\x1b[25;1H\r\n\x1b[?25h";

// One step of the typist: once `waitFor` has been drawn (after the previous
// step's match), with `after` once the console has read every key sent before
// (so these keys come in a read of their own), waits for a key (so its key
// modes are set: a Ctrl-C typed before a field's modes would be the break) or
// has stopped itself, send `keys`, or the signal, or resize.
enum class After : uint8_t { kDrawn, kKeysRead, kWaitsForKey, kStopped };
struct Step {
  std::string waitFor;
  std::string keys;
  int signal = 0;
  After after = After::kDrawn;
  int resizeRows = 0, resizeColumns = 0;
  bool checkCookedModes = false;  // the terminal is back in its own modes now
};

struct TerminalRun {
  std::string output;          // every byte drawn on the terminal
  support::ExitStatus status;  // how the console process ended
  termios before{}, during{}, after{}, whileStopped{};
  bool ok = false;             // every step was taken and the console ended in time
};

// Runs body (which must end the process) on a fresh pseudo-terminal, in a
// process group of its own in the foreground, as a shell would run it. What
// it draws is played on the test terminal, which fails the test on any byte
// the console must not send; a step whose text never comes fails the test
// with all that was drawn.
TerminalRun RunOnTerminal(void (*body)(), const std::vector<Step>& steps, int rows = 25,
                          int columns = 80) {
  TerminalRun run;
  support::SessionOptions options;
  options.body = body;
  options.rows = rows;
  options.columns = columns;
  options.jobControl = true;
  support::PtySession session(options);
  if (!session.Started()) {
    ADD_FAILURE() << session.Error();
    return run;
  }
  run.before = session.InitialModes();
  size_t searchFrom = 0;  // where the next step's text is looked for in the output
  for (size_t next = 0; next < steps.size(); ++next) {
    const Step& s = steps[next];
    size_t at = std::string::npos;
    const auto found = [&](const support::VtScreen&) {
      at = session.Output().find(s.waitFor, searchFrom);
      return at != std::string::npos;
    };
    const bool drawn = s.after == After::kWaitsForKey ? session.WaitForSettled(found)
                                                       : session.WaitFor(found);
    if (!drawn) {
      ADD_FAILURE() << "step " << next + 1 << " waited for \"" << Printable(s.waitFor)
                    << "\"; the console drew " << Printable(session.Output());
      return run;
    }
    searchFrom = at + s.waitFor.size();
    if (next == 0) run.during = session.Modes();  // the console has started and drawn
    if (s.after == After::kKeysRead && !session.WaitForKeysRead()) {
      ADD_FAILURE() << "step " << next + 1 << ": the keys were not read; the console drew "
                    << Printable(session.Output());
      return run;
    }
    if (s.after == After::kStopped && !session.WaitForStop()) {
      ADD_FAILURE() << "step " << next + 1 << ": the console did not stop; it drew "
                    << Printable(session.Output());
      return run;
    }
    if (s.checkCookedModes) run.whileStopped = session.Modes();
    if (!s.keys.empty()) session.Send(s.keys);
    if (s.signal) session.Signal(s.signal);
    if (s.resizeRows) session.Resize(s.resizeColumns, s.resizeRows);
  }
  const std::optional<support::ExitStatus> status = session.WaitForExit();
  run.output = session.Output();
  if (!status) {
    ADD_FAILURE() << "the console did not end; it drew " << Printable(run.output);
    return run;
  }
  run.status = *status;
  run.after = session.Modes();
  run.ok = true;
  return run;
}

void ExpectRawDuring(const TerminalRun& run) {
  EXPECT_EQ(run.during.c_lflag & (ECHO | ICANON | IEXTEN), 0u);
  EXPECT_NE(run.during.c_lflag & ISIG, 0u) << "Ctrl-\\ and Ctrl-Z keep their signals";
  EXPECT_EQ(run.during.c_iflag & (ICRNL | IXON), 0u) << "Enter is 13, Ctrl-S and Ctrl-Q are keys";
  EXPECT_EQ(run.during.c_cc[VQUIT], 0x1C);
  EXPECT_EQ(run.during.c_cc[VSUSP], 0x1A);
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The output without its escape sequences.
std::string Text(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\x1b') {
      out.push_back(s[i]);
      continue;
    }
    i += 2;  // ESC [
    while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) ++i;
  }
  return out;
}

// Writes each key code the console hands over as [n].
[[noreturn]] void EchoKeys(int count, int exitCode) {
  for (int i = 0; i < count; ++i) {
    int key = TakeKey();
    std::string shown = "[";
    shown += std::to_string(key);
    shown += ']';
    ConsoleWrite(shown);
  }
  EndProcess(exitCode);
}

// The plain console body: starts, shows "ready" and echoes one key.
[[noreturn]] void ReadyForOneKey() {
  ConsoleStart();
  ConsoleWrite("ready");
  EchoKeys(1, 0);
}

TEST(ConsoleTerminalTest, RawModeKeysAndRestoreAtTheEnd) {
  TerminalRun run = RunOnTerminal(
      [] {
        ConsoleStart();
              SetForeground(15);
        SetBackground(3);
        ClearWindow();
        PlaceCursor(3, 2);
        ConsoleWrite("hello");
        EchoKeys(6, 7);
      },
      {
          {"hello", "\x03", 0, After::kWaitsForKey},  // Ctrl-C: the key 3
          {"[3]", "\x1b["},                  // a sequence split across two reads
          {"", "A", 0, After::kKeysRead},
          {"[72]", "\x1b"},                  // a lone Esc
          {"[27]", "\r\x7f"},                // Enter, Backspace
          {"[8]", ""},
      });
  ASSERT_TRUE(run.ok) << Printable(run.output);
  ASSERT_TRUE(run.status.exited);
  EXPECT_EQ(run.status.code, 7);
  ExpectRawDuring(run);
  EXPECT_TRUE(SameModes(run.before, run.after)) << "the terminal's modes are restored";
  EXPECT_EQ(run.output.rfind(kClear, 0), 0u) << Printable(run.output.substr(0, 40));
  EXPECT_NE(run.output.find("\x1b[1;1H\x1b[0;97;46m   "), std::string::npos) << "white on cyan";
  EXPECT_NE(run.output.find("\x1b[2;3Hhello"), std::string::npos) << Printable(run.output);
  EXPECT_NE(Text(run.output).find("hello[3][0][72][27][13][8]"), std::string::npos)
      << Printable(run.output);
  EXPECT_TRUE(EndsWith(run.output, kLeave25)) << Printable(run.output);
}

TEST(ConsoleTerminalTest, EndSignalsAndCrashesRestoreTheTerminal) {
  struct Case {
    int signal;
    bool exits;    // exits with 128 + signal, or dies by the signal itself
  } cases[] = {{SIGTERM, true}, {SIGHUP, true}, {SIGSEGV, false}, {SIGABRT, false}};
  for (const Case& c : cases) {
    TerminalRun run = RunOnTerminal(
        ReadyForOneKey,
        {{"ready", "", c.signal}});
    ASSERT_TRUE(run.ok) << strsignal(c.signal) << ": " << Printable(run.output);
    if (c.exits) {
      ASSERT_TRUE(run.status.exited) << strsignal(c.signal);
      EXPECT_EQ(run.status.code, 128 + c.signal);
    } else {
      ASSERT_FALSE(run.status.exited) << strsignal(c.signal);
      EXPECT_EQ(run.status.signal, c.signal);
    }
    EXPECT_TRUE(SameModes(run.before, run.after)) << strsignal(c.signal);
    EXPECT_TRUE(EndsWith(run.output, kLeave25))
        << strsignal(c.signal) << ": " << Printable(run.output);
  }
}

// Ctrl-C is the key 3 while a name field reads keys (TakeKey), and the
// break key once the column prompt reads its line: the terminal's interrupt
// character follows what reads the keys.
TEST(ConsoleTerminalTest, CtrlCIsAKeyInAFieldAndTheBreakKeyAtTheColumnPrompt) {
  support::SessionOptions options;
  options.jobControl = true;
  options.body = [] {
    ConsoleStart();
    ConsoleWrite("field");
    const int key = TakeKey();
    ConsoleWrite("[" + std::to_string(key) + "]number");
    platform::ReadConsoleNumber();
    EndProcess(0);
  };
  support::PtySession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  auto drawn = [&](const std::string& text) {
    return session.WaitForSettled([&](const support::VtScreen&) {
      return session.Output().find(text) != std::string::npos;
    });
  };
  ASSERT_TRUE(drawn("field")) << Printable(session.Output());
  EXPECT_EQ(session.Modes().c_cc[VINTR], _POSIX_VDISABLE) << "a field takes Ctrl-C as a key";
  session.Send("\x03");
  ASSERT_TRUE(drawn("[3]number")) << Printable(session.Output());
  EXPECT_EQ(session.Modes().c_cc[VINTR], 0x03) << "the column prompt's Ctrl-C is the break key";
  session.Send("\x03");
  const std::optional<support::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status.has_value()) << Printable(session.Output());
  EXPECT_TRUE(status->exited && status->code == 255) << Printable(session.Output());
  EXPECT_TRUE(EndsWith(session.Output(), kLeave25)) << Printable(session.Output());
  EXPECT_NE(session.Output().find("^C"), std::string::npos) << Printable(session.Output());
  EXPECT_TRUE(SameModes(session.InitialModes(), session.Modes()));
}

TEST(ConsoleTerminalTest, BreakKeyEndsWithCaretCAnd255) {
  struct Case {
    const char* name;
    std::string keys;
    int signal;
  } cases[] = {{"Ctrl-\\", "\x1c", 0}, {"SIGINT", "", SIGINT}, {"SIGQUIT", "", SIGQUIT}};
  for (const Case& c : cases) {
    TerminalRun run = RunOnTerminal(
        ReadyForOneKey,
        {{"ready", c.keys, c.signal}});
    ASSERT_TRUE(run.ok) << c.name << ": " << Printable(run.output);
    ASSERT_TRUE(run.status.exited) << c.name;
    EXPECT_EQ(run.status.code, 255) << c.name;
    EXPECT_NE(run.output.find("^C"), std::string::npos) << c.name << ": " << Printable(run.output);
    EXPECT_EQ(run.output.find("[28]"), std::string::npos) << c.name << ": not a key";
    EXPECT_TRUE(SameModes(run.before, run.after)) << c.name;
    EXPECT_TRUE(EndsWith(run.output, kLeave25)) << c.name;
  }
}

// The break ends the process at once whatever it is doing: busy with no
// console call, or blocked in a read that the handler's SA_RESTART would
// restart. "^C" drawn, exit 255, the terminal restored, the scratch file
// removed. Ctrl-C is the break key too while no name field reads keys.
std::string busyScratch;  // the scratch file the busy console registers

enum class Busy : uint8_t { kComputing, kBlockedInRead };
Busy busyWay = Busy::kComputing;  // what the console body does after "busy"

[[noreturn]] void BusyUntilTheBreak() {
  ConsoleStart();
  support::WriteFile(busyScratch, "work");
  platform::internal::RegisterScratch(busyScratch.c_str());
  ConsoleWrite("busy");
  RefreshScreen();  // what waits for nothing shows its screen first
  if (busyWay == Busy::kBlockedInRead) {
    int never[2];
    if (pipe(never) == 0) {
      char byte;
      ssize_t got = read(never[0], &byte, 1);  // its write end stays open: no byte, no end
      (void)got;
    }
  } else {
    volatile uint64_t spins = 0;  // a loop the compiler keeps, with no call in it
    for (;;) spins = spins + 1;
  }
  EndProcess(0);
}

TEST(ConsoleTerminalTest, BreakEndsABusyOrBlockedRunAtOnce) {
  struct Case {
    const char* name;
    Busy way;
    std::string keys;
    int signal;
  } cases[] = {
      {"computing, Ctrl-C", Busy::kComputing, "\x03", 0},
      {"computing, Ctrl-\\", Busy::kComputing, "\x1c", 0},
      {"computing, SIGINT", Busy::kComputing, "", SIGINT},
      {"blocked, Ctrl-C", Busy::kBlockedInRead, "\x03", 0},
      {"blocked, SIGQUIT", Busy::kBlockedInRead, "", SIGQUIT},
  };
  for (const Case& c : cases) {
    support::ScratchDir dir;
    busyScratch = dir / "work.tmp";
    busyWay = c.way;
    TerminalRun run = RunOnTerminal(BusyUntilTheBreak, {{"busy", c.keys, c.signal}});
    ASSERT_TRUE(run.ok) << c.name << ": " << Printable(run.output);
    ASSERT_TRUE(run.status.exited) << c.name;
    EXPECT_EQ(run.status.code, 255) << c.name;
    // Drawn as the orderly end draws it: "^C" after "busy", the cursor on the next row.
    EXPECT_TRUE(EndsWith(run.output, std::string("\x1b[?25l^C\x1b[2;1H\x1b[?25h") + kLeave25))
        << c.name << ": " << Printable(run.output);
    EXPECT_TRUE(SameModes(run.before, run.after)) << c.name;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{}) << c.name << ": the scratch file stayed";
  }
}

// An end signal or the break while the screen is drawn on a terminal that
// takes no more (here a pipe that no one reads, its room used up): the frame
// being sent waits, but once the end or the break comes every write waits
// only briefly for room, so the process still ends, the key terminal's modes
// restored. The frame stalls in a refresh while the run goes on, or in the
// end's last flush.
enum class Stall : uint8_t { kInARefresh, kAtTheEnd };
Stall stallAt = Stall::kAtTheEnd;  // where the stalled console body's frame waits

[[noreturn]] void StalledWhenTheEndComes() {
  ConsoleStart();
  ConsoleWrite("ready");
  int stalled[2];
  if (pipe(stalled) != 0) EndProcess(1);
  fcntl(stalled[1], F_SETFL, O_NONBLOCK);
  const std::string fill(4096, 'x');
  while (write(stalled[1], fill.data(), fill.size()) > 0) {
  }
  fcntl(stalled[1], F_SETFL, 0);  // the frame's write now waits for good
  pt::DrawOnDescriptor(stalled[1], 25, 80);
  ssize_t shown = write(STDOUT_FILENO, " stalled", 8);  // the sign to send the signal
  (void)shown;
  ConsoleWrite("never shown");
  if (stallAt == Stall::kInARefresh) RefreshScreen();
  EndProcess(0);
}

// An end by SIGTERM or SIGHUP (the terminal killed), and the break (SIGINT,
// SIGQUIT, Ctrl-C or Ctrl-\ at the key terminal), waits for the stalled
// terminal about a second at most: the whole run, from its start, is over
// within two and a half, a busy machine included.
TEST(ConsoleTerminalTest, EndSignalOrBreakOnAStalledTerminalStillEnds) {
  const struct {
    const char* name;
    std::string keys;
    int signal;
    int code;  // exit code
  } cases[] = {
      {"SIGTERM", "", SIGTERM, 143}, {"SIGHUP", "", SIGHUP, 129},
      {"SIGINT", "", SIGINT, 255},   {"SIGQUIT", "", SIGQUIT, 255},
      {"Ctrl-C", "\x03", 0, 255},    {"Ctrl-\\", "\x1c", 0, 255},
  };
  for (Stall at : {Stall::kInARefresh, Stall::kAtTheEnd}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) +
                   (at == Stall::kInARefresh ? ", in a refresh" : ", at the end"));
      stallAt = at;
      const auto start = std::chrono::steady_clock::now();
      TerminalRun run = RunOnTerminal(StalledWhenTheEndComes, {{" stalled", c.keys, c.signal}});
      const auto took = std::chrono::steady_clock::now() - start;
      ASSERT_TRUE(run.ok) << Printable(run.output);
      EXPECT_TRUE(run.status.exited && run.status.code == c.code)
          << "exit " << run.status.code << ", signal " << run.status.signal;
      EXPECT_TRUE(SameModes(run.before, run.after));
      EXPECT_LT(took, std::chrono::milliseconds(2500)) << "the end waited longer than a second";
    }
  }
}

TEST(ConsoleTerminalTest, SuspendRestoresAndContinueRedraws) {
  TerminalRun run = RunOnTerminal(
      ReadyForOneKey,
      {
          {"ready", "\x1a"},                               // Ctrl-Z
          {kLeave25, "", SIGCONT, After::kStopped, 0, 0, true},  // modes are the shell's
          {std::string(kClear) + "\x1b[1;1H\x1b[0;37;40mready", "k"},  // redrawn from the model
          {"[107]", ""},
      });
  ASSERT_TRUE(run.ok) << Printable(run.output);
  EXPECT_TRUE(run.status.exited && run.status.code == 0);
  EXPECT_TRUE(SameModes(run.before, run.whileStopped)) << "restored while stopped";
  EXPECT_TRUE(SameModes(run.before, run.after));
}

TEST(ConsoleTerminalTest, ResizeRedrawsTheRowsThatFit) {
  TerminalRun run = RunOnTerminal(
      [] {
        ConsoleStart();
              ConsoleWrite("top");
        PlaceCursor(1, 25);
        ConsoleWrite("bottom");
        PlaceCursor(1, 24);
        ConsoleWrite("ready");
        EchoKeys(1, 0);
      },
      {
          {"ready", "", 0, After::kWaitsForKey, 24, 100},  // the first frame read whole
          {std::string(kClear) + "\x1b[1;1H", "z"},
          {"[122]", ""},
      });
  ASSERT_TRUE(run.ok) << Printable(run.output);
  size_t redraw = run.output.rfind(kClear);
  ASSERT_NE(redraw, 0u);
  std::string after = run.output.substr(redraw);
  EXPECT_EQ(after.find("top"), std::string::npos) << "row 1 does not fit in 24 rows";
  EXPECT_NE(after.find("\x1b[23;1Hready"), std::string::npos) << Printable(after);
  EXPECT_NE(after.find("\x1b[24;1Hbottom"), std::string::npos) << Printable(after);
  EXPECT_EQ(after.find("\x1b[25;"), std::string::npos) << Printable(after);
  EXPECT_TRUE(EndsWith(run.output, "\x1b[0m\x1b[24;1H\r\n\x1b[?25h")) << Printable(after);
}

std::string stdoutFile;  // where the console's stdout went, in the test's scratch directory

TEST(ConsoleTerminalTest, StandardOutputThatIsNoTerminalIsNeverDrawnOn) {
  support::ScratchDir dir;
  stdoutFile = dir / "stdout.txt";
  support::WriteFile(stdoutFile, "");
  TerminalRun run = RunOnTerminal(
      [] {
        int file = open(stdoutFile.c_str(), O_WRONLY);
        dup2(file, 1);
        close(file);
        ConsoleStart();
              ConsoleWrite("ready");
        EchoKeys(1, 0);
      },
      {{"ready", "q"}, {"[113]", ""}});
  ASSERT_TRUE(run.ok) << Printable(run.output);
  EXPECT_TRUE(run.status.exited && run.status.code == 0);
  EXPECT_TRUE(EndsWith(run.output, kLeave25)) << "drawn on the terminal through /dev/tty";
  EXPECT_EQ(support::ReadFile(stdoutFile), "") << "nothing reached standard output";
}

// ---- In-process: the bytes of ordinary writes, through a pipe -----------------

class ConsoleOutputTest : public support::FreshTest<> {
 protected:
  void SetUp() override {
    support::FreshTest<>::SetUp();
    signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(pipe2(pipeFds_, O_NONBLOCK), 0);
    pt::DrawOnDescriptor(pipeFds_[1], 25, 80);
  }
  void TearDown() override {
    pt::ResetConsoleModel();
    close(pipeFds_[0]);
    close(pipeFds_[1]);
  }
  // What was drawn since the last call, played on the test terminal too.
  std::string Drawn() {
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = read(pipeFds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    terminal_.Feed(out);
    return out;
  }
  int pipeFds_[2] = {-1, -1};
  support::VtScreen terminal_{80, 25};  // what the drawn bytes show
};

TEST_F(ConsoleOutputTest, ShortWriteSendsOnlyItsCells) {
  SetForeground(15);
  SetBackground(3);
  ClearWindow();
  std::string first = Drawn();
  EXPECT_EQ(first.rfind(kClear, 0), 0u) << "the first refresh clears and draws all";
  SetWindow(23, 13, 66, 25);
  PlaceCursor(1, 11);
  ConsoleWrite("Sorted ");
  ConsoleWriteNumber(12);
  ConsoleWrite(" lines");
  ConsoleWriteLineEnd();
  EXPECT_EQ(Drawn(), "") << "the writes change the model only";
  RefreshScreen();
  EXPECT_EQ(Drawn(), "\x1b[?25l\x1b[23;23HSorted 12 lines\x1b[24;23H\x1b[?25h")
      << "the line's one frame";
}

TEST_F(ConsoleOutputTest, ToneRingsTheBellAfterTheFrame) {
  Drawn();
  ConsoleWrite("x");
  RefreshScreen();
  Drawn();
  PlaceCursor(5, 5);
  StartTone(220);
  EXPECT_EQ(Drawn(), "\x1b[5;5H\a");
  EXPECT_EQ(pt::ToneCount(), 1);
}

TEST_F(ConsoleOutputTest, CellBytesNeverReachTheTerminalRaw) {
  ClearWindow();
  Drawn();
  ConsoleWrite(std::string("\x1b[2J\x9b" "1m\x07", 8));
  RefreshScreen();
  std::string drawn = Drawn();
  EXPECT_EQ(drawn, "\x1b[?25l\xe2\x86\x90[2J\xc2\xa2" "1m\xe2\x80\xa2\x1b[?25h");
}

TEST_F(ConsoleOutputTest, FailingTerminalWriteRecordsAnIoError) {
  Drawn();
  close(pipeFds_[0]);
  pipeFds_[0] = -1;
  ConsoleWrite("lost");
  EXPECT_EQ(TakeIoError(), 0) << "the write changes the model only";
  RefreshScreen();
  EXPECT_EQ(TakeIoError(), 160) << "a write fault";
  EXPECT_EQ(pt::ScreenRow(1).substr(0, 4), "lost") << "the model still has it";
}

TEST_F(ConsoleOutputTest, FinishLeavesTheScreenAndDumpsNothing) {
  ConsoleWrite("done");
  RefreshScreen();
  Drawn();
  pt::PressBreakKey();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ConsoleFinish(0), 255);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Drawn(), std::string("\x1b[?25l^C\x1b[2;1H\x1b[?25h") + kLeave25);
}

TEST(ConsoleStartTest, ClosedStandardDescriptorsAreNotHandedToFiles) {
  // Without this, the next file opened would become the key source or take
  // the screen dump at the end.
  EXPECT_EXIT(
      {
        alarm(10);  // a key wait that hangs fails the test
        setsid();   // no controlling terminal: nothing to draw on
        close(0);
        close(2);
        ConsoleStart();
        int file = open("/dev/null", O_RDONLY);
        if (file <= 2) _exit(1);
        EXPECT_FALSE(KeyWaiting());
        TakeKey();  // the key source has nothing: the break key
        _exit(2);
      },
      ::testing::ExitedWithCode(255), "");
}

// ---- With no terminal: the run's messages, one line each -------------------------

// The program's own start with no terminal (a new session, standard output
// no terminal either); then what the run writes, and how it ends.
struct QuietEndCase {
  const char* name;        // test label
  void (*run)();           // writes, then ends the process (or lets the break end it)
  int exitCode;            // how it ends
  const char* errorText;   // all it leaves on standard error; nullptr: the report of the
                           // run-time error of exitCode alone
};

void WriteProgress() {
  ConsoleWrite("Reading the file: in.txt");
  ConsoleWriteLineEnd();
}

void WriteMessage(std::string_view text, bool lineEnd = true) {
  platform::ConsoleBeginMessage();
  ConsoleWrite(text);
  if (lineEnd) ConsoleWriteLineEnd();
}

const QuietEndCase kQuietEnds[] = {
    {"CompleteRunWritesNothing",
     [] {
       WriteProgress();
       ConsoleWrite("Sorted 3 lines");
       ConsoleWriteLineEnd();
       EndProcess(0);
     },
     0, ""},
    {"NotesOneLineEach",
     [] {
       WriteProgress();
       WriteMessage("Text after character 26 not sorted");
       platform::ConsoleBeginMessage();
       ConsoleWrite("Lines cut to 140 characters: ");
       ConsoleWriteNumber(3);
       ConsoleWriteLineEnd();
       ConsoleWrite("after the notes");
       EndProcess(0);
     },
     0, "tavix: Text after character 26 not sorted\ntavix: Lines cut to 140 characters: 3\n"},
    // A fatal message has no line end: the end closes it. A name in it is
    // written as on the screen, its control bytes as their glyphs.
    {"TheEndClosesTheLastMessage",
     [] {
       platform::ConsoleBeginMessage();
       ConsoleWrite("Cannot read file: ");
       platform::ConsoleWriteGlyphs("r\xC3\xA9sum\xC3\xA9\t\n.txt");
       EndProcess(1);
     },
     1, "tavix: Cannot read file: r\xC3\xA9sum\xC3\xA9\xE2\x97\x8B\xE2\x97\x99.txt\n"},
    {"RunTimeErrorReport",
     [] {
       WriteProgress();
       platform::SetIoError(106);
       platform::CheckIo();
     },
     106, nullptr},
    // A message whose write a pending code stopped leaves no empty line.
    {"RunTimeErrorInsteadOfAMessage",
     [] {
       platform::SetIoError(152);
       WriteMessage("Error:  disk error during read.");
       platform::CheckIo();
     },
     152, nullptr},
    // The break signal ends the run at once: the messages so far, then "^C".
    {"BreakSignalAfterAMessage",
     [] {
       WriteMessage("Error:  disk error during read.");
       ConsoleWrite("half");
       raise(SIGINT);
       for (;;) pause();  // the handler ends the process, not a later write
     },
     255, "tavix: Error:  disk error during read.\ntavix: ^C\n"},
    {"BreakSignalInsideAMessage",
     [] {
       WriteMessage("Lines cut", /*lineEnd=*/false);
       raise(SIGINT);
       for (;;) pause();
     },
     255, "tavix: Lines cut\ntavix: ^C\n"},
    {"BreakFoundAtTheEnd",
     [] {
       WriteProgress();
       pt::PressBreakKey();
       EndProcess(0);
     },
     255, "tavix: ^C\n"},
};

class QuietEndTest : public testing::TestWithParam<QuietEndCase> {};

TEST_P(QuietEndTest, LeavesOnlyTheMessages) {
  const QuietEndCase& c = GetParam();
  const auto body = [&c] {
    alarm(10);  // an end that does not come fails the test
    setsid();   // no controlling terminal: nothing to draw on
    ConsoleStart();
    c.run();
    _exit(99);
  };
  if (c.errorText != nullptr) {
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(c.exitCode), ::testing::Eq(c.errorText));
  } else {
    const std::string report = "tavix: Runtime error " + std::to_string(c.exitCode) +
                               " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n";
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(c.exitCode), ::testing::MatchesRegex(report));
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, QuietEndTest, testing::ValuesIn(kQuietEnds),
                         [](const testing::TestParamInfo<QuietEndCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace platformtest
