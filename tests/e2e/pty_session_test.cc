// The pseudo-terminal harness, driven with the system shell: the end-to-end
// tests trust it to give the child a real terminal of the asked size, to pass
// keys, limits and signals, and to stop the screen at the moment asked for.
// The scripts draw only what the test terminal knows (text, CR LF, the
// program's cursor moves and modes), so its strictness holds here too.
#include "tests/support/pty_session.h"

#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace support {
namespace {

SessionOptions Shell(const std::string& script) {
  SessionOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

TEST(PtySessionTest, DrawsAndExits) {
  PtySession session(Shell("printf '\\033[2;3Hhi\\033[?25l'; exit 7"));
  ASSERT_TRUE(session.Started()) << session.Error();
  auto status = session.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 7);
  EXPECT_EQ(session.Screen().Text(3, 2, 2), "hi") << session.Screen().Dump();
  EXPECT_FALSE(session.Screen().CursorVisible());
}

TEST(PtySessionTest, WindowSizeIsTheAskedOne) {
  SessionOptions options = Shell("stty size");
  options.columns = 60;
  options.rows = 20;
  PtySession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  EXPECT_TRUE(session.WaitForText("20 60")) << session.Screen().Dump();
}

TEST(PtySessionTest, ResizeReachesTheChild) {
  PtySession session(Shell("trap 'stty size' WINCH; echo ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(session.WaitForText("ready"));
  session.Resize(70, 22);
  EXPECT_EQ(session.Screen().Columns(), 70);
  EXPECT_TRUE(session.WaitForText("22 70")) << session.Screen().Dump();
}

TEST(PtySessionTest, KeysReachTheChild) {
  PtySession session(Shell("read line; echo \"got:$line\""));
  ASSERT_TRUE(session.Started()) << session.Error();
  session.Send("abc");
  session.Send(keys::kEnter);
  EXPECT_TRUE(session.WaitForText("got:abc")) << session.Screen().Dump();
  auto status = session.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
}

TEST(PtySessionTest, DirectoryEnvironmentAndLimits) {
  ScratchDir dir;
  SessionOptions options = Shell("echo \"[$(pwd)] [$TERM] [$(ulimit -n)] [$EXTRA]\"");
  options.cwd = dir.Path();
  options.columns = 200;  // the scratch path, named after the test, fits on one row
  options.extraEnv = {"EXTRA=yes"};
  options.limits = {{RLIMIT_NOFILE, 37}};
  PtySession session(options);
  EXPECT_TRUE(session.WaitForText("[" + dir.Path() + "] [xterm-256color] [37] [yes]"))
      << session.Screen().Dump();
}

TEST(PtySessionTest, StandardOutputToAFile) {
  ScratchDir dir;
  SessionOptions options = Shell("echo to-file; echo to-terminal >&2");
  options.stdoutPath = dir / "out.txt";
  PtySession session(options);
  ASSERT_TRUE(session.WaitForExit().has_value());
  EXPECT_TRUE(session.Screen().Contains("to-terminal"));
  EXPECT_FALSE(session.Screen().Contains("to-file"));
  EXPECT_EQ(ReadFile(dir / "out.txt"), "to-file\n");
}

TEST(PtySessionTest, WaitForStopsAtTheFirstMoment) {
  // Both pictures arrive in one write; the wait must see the first one.
  PtySession session(Shell("printf 'one\\rtwo'"));
  ASSERT_TRUE(session.WaitForTextAt(1, 1, "one")) << session.Screen().Dump();
  EXPECT_EQ(session.Screen().TrimmedRow(1), "one");
  ASSERT_TRUE(session.WaitForTextAt(1, 1, "two"));
  EXPECT_EQ(session.Screen().TrimmedRow(1), "two");
}

TEST(PtySessionTest, WaitForGivesUpWhenTheChildHasEnded) {
  PtySession session(Shell("echo done"));
  ASSERT_TRUE(session.WaitForExit().has_value());
  EXPECT_FALSE(session.WaitForText("never", std::chrono::milliseconds(5000)));
}

TEST(PtySessionTest, SignalsEndTheChild) {
  PtySession session(Shell("echo ready; sleep 10"));
  ASSERT_TRUE(session.WaitForText("ready"));
  session.Signal(SIGTERM);
  auto status = session.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->exited);
  EXPECT_EQ(status->signal, SIGTERM);
}

TEST(PtySessionTest, FreezeHoldsTheChildAndContinueLetsItGo) {
  // The dots go over one another: a row of them would wrap.
  PtySession session(Shell(
      "trap 'echo term; exit 3' TERM; echo ready; while :; do printf '\\r.'; sleep 0.01; done"));
  ASSERT_TRUE(session.WaitForText("ready"));
  ASSERT_TRUE(session.Freeze());
  size_t held = session.Output().size();
  session.WaitForQuiet(std::chrono::milliseconds(150), std::chrono::milliseconds(300));
  EXPECT_EQ(session.Output().size(), held) << "the child wrote while held";
  session.Signal(SIGTERM);
  session.Continue();
  auto status = session.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 3);
  EXPECT_TRUE(session.Screen().Contains("term")) << session.Screen().Dump();
}

TEST(PtySessionTest, HoldAtStopsBeforeTheAskedCallWithTheScreenUpToDate) {
  PtySession session(Shell("echo ready; read line; echo \"got $line\"; exit 5"));
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.Freeze());
  if (!session.Traced()) GTEST_SKIP() << "no tracer may hold the child here";
  // The shell's read of the terminal: all it wrote before is on the screen.
  ASSERT_TRUE(session.HoldAt(
      [&](const VtScreen&, const SystemCall& call) { return session.LooksForKeys(call); }));
  EXPECT_TRUE(session.Screen().Contains("ready")) << session.Screen().Dump();
  // Typed while held: waiting in the terminal, unread.
  session.Send("abc\r");
  session.AwaitTyped();
  EXPECT_EQ(session.PendingInput(), 4);
  // The next write to the terminal is the answer; nothing of it is out yet.
  ASSERT_TRUE(session.HoldAt(
      [&](const VtScreen&, const SystemCall& call) { return session.WritesToTerminal(call); }));
  EXPECT_FALSE(session.Screen().Contains("got")) << session.Screen().Dump();
  session.Continue();
  EXPECT_TRUE(session.WaitForText("got abc")) << session.Screen().Dump();
  auto status = session.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 5);
}

TEST(PtySessionTest, SettledWaitsForTheChildToWaitForKeys) {
  // The picture holds already while the shell sleeps; it settles only once
  // the shell waits for a line.
  PtySession session(Shell("echo ready; sleep 0.3; echo waiting; read line"));
  ASSERT_TRUE(session.WaitForSettled([](const VtScreen& s) { return s.Contains("ready"); }));
  EXPECT_TRUE(session.Screen().Contains("waiting")) << session.Screen().Dump();
}

TEST(PtySessionTest, UnderJobControlTheStopKeyStopsTheProgram) {
  SessionOptions options = Shell("echo ready; read line; echo \"resumed $line\"; exit 4");
  options.jobControl = true;
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText("ready")) << session.Error();
  session.Send("\x1a");  // Ctrl-Z
  ASSERT_TRUE(session.WaitForStop());
  session.Signal(SIGCONT);
  session.Send("go\r");
  EXPECT_TRUE(session.WaitForText("resumed go")) << session.Screen().Dump();
  auto status = session.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 4);
}

TEST(PtySessionTest, ModesReadBackShowWhatTheChildLeft) {
  PtySession session(Shell("stty -echo -icanon"));
  ASSERT_TRUE(session.WaitForExit().has_value());
  termios after = session.Modes();
  EXPECT_FALSE(after.c_lflag & ECHO);
  EXPECT_FALSE(after.c_lflag & ICANON);
  EXPECT_TRUE(session.InitialModes().c_lflag & ECHO);
  EXPECT_FALSE(SameModes(after, session.InitialModes()));
}

TEST(PtySessionTest, AMissingProgramIsReported) {
  SessionOptions options;
  options.argv = {"/nonexistent/program"};
  PtySession session(options);
  EXPECT_FALSE(session.Started());
  EXPECT_NE(session.Error().find("/nonexistent/program"), std::string::npos);
}

TEST(RunWithoutTerminalTest, PipesAndNoControllingTerminal) {
  ScratchDir dir;
  PlainRun run = RunWithoutTerminal(
      {"/bin/sh", "-c",
       "cat; echo oops >&2; if (exec 3</dev/tty) 2>/dev/null; then echo tty; else echo none; fi;"
       " pwd; exit 3"},
      dir.Path(), "hello\n");
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(run.status.exited);
  EXPECT_EQ(run.status.code, 3);
  EXPECT_EQ(run.out, "hello\nnone\n" + dir.Path() + "\n");
  EXPECT_EQ(run.err, "oops\n");
}

}  // namespace
}  // namespace support
