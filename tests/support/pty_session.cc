// The pseudo-terminal harness: openpty, fork, exec; a poll loop that feeds
// the screen; the child's end reaped with waitpid.
#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollSlice{20};  // longest wait before looking at the child
constexpr std::chrono::milliseconds kBusySlice{2};   // wait before looking again at a busy child

// System calls this machine may lack (the newer ones replace them).
#ifdef SYS_poll
constexpr long kPollCall = SYS_poll;
#else
constexpr long kPollCall = -2;
#endif
#ifdef SYS_select
constexpr long kSelectCall = SYS_select;
#else
constexpr long kSelectCall = -2;
#endif

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra,
                                          const std::string& home) {
  std::vector<std::string> env = {"TERM=xterm-256color", "PATH=/usr/local/bin:/usr/bin:/bin",
                                  "HOME=" + (home.empty() ? std::string("/tmp") : home),
                                  "LANG=C.UTF-8"};
  // The sanitizer builds read their options from the environment.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  for (const std::string& item : extra) {
    std::string name = item.substr(0, item.find('='));
    std::erase_if(env, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
    if (name.size() < item.size()) env.push_back(item);  // a bare NAME only removes it
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// In the child, between fork and exec: only async-signal-safe calls.
void ResetSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void CloseInheritedDescriptors() {
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 1024; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

[[noreturn]] void ExecOrReport(char* const* argv, char* const* envp, int reportFd) {
  execve(argv[0], argv, envp);
  int code = errno;
  ssize_t ignored = write(reportFd, &code, sizeof code);
  (void)ignored;
  _exit(127);
}

// In the child: runs a session's body in place of a program. The exec
// report's pipe is closed first, so the test sees a start that succeeded.
[[noreturn]] void RunBody(const std::function<void()>& body, int reportFd) {
  close(reportFd);
  body();
  _exit(kBodyReturnedCode);
}

void ApplyLimits(const std::vector<ResourceLimit>& limits) {
  for (const ResourceLimit& limit : limits) {
    struct rlimit value = {limit.value, limit.value};
    setrlimit(limit.resource, &value);
  }
}

// Waits for the exec report: empty when the exec succeeded.
std::string ExecResult(int reportFd, const std::string& program) {
  int code = 0;
  ssize_t n;
  do {
    n = read(reportFd, &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  close(reportFd);
  if (n == static_cast<ssize_t>(sizeof code)) return "exec " + program + ": " + std::strerror(code);
  return "";
}

std::optional<std::string> ReadWhole(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fd);
  return out;
}

// "/proc/<pid>/<name>".
std::string ProcPath(pid_t pid, const std::string& name) {
  return "/proc/" + std::to_string(pid) + "/" + name;
}

ExitStatus Decode(int waitStatus) {
  ExitStatus status;
  if (WIFEXITED(waitStatus)) {
    status.exited = true;
    status.code = WEXITSTATUS(waitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    status.signal = WTERMSIG(waitStatus);
  }
  return status;
}

// In the child: stays as the session leader, as a shell does, and runs the
// program in a process group of its own in the terminal's foreground, so that
// the terminal's stop keys stop it. Tells the test the program's pid, then
// ends as the program ends.
[[noreturn]] void LeadSession(char* const* argv, char* const* envp, int reportFd, int pidFd,
                              const std::function<void()>& body) {
  int go[2];
  if (pipe(go) != 0) _exit(124);
  pid_t program = fork();
  if (program == 0) {
    setpgid(0, 0);
    char c;
    while (read(go[0], &c, 1) < 0 && errno == EINTR) {
    }
    close(go[0]);
    close(go[1]);
    if (body) RunBody(body, reportFd);
    ExecOrReport(argv, envp, reportFd);
  }
  if (program < 0) _exit(124);
  setpgid(program, program);
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(0, program);
  ssize_t ignored = write(pidFd, &program, sizeof program);
  (void)ignored;
  close(pidFd);
  close(reportFd);
  ignored = write(go[1], "g", 1);
  close(go[0]);
  close(go[1]);
  for (;;) {
    int waitStatus = 0;
    pid_t r = waitpid(program, &waitStatus, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) _exit(124);
    if (WIFEXITED(waitStatus)) _exit(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus)) {
      signal(WTERMSIG(waitStatus), SIG_DFL);
      kill(getpid(), WTERMSIG(waitStatus));
      _exit(128 + WTERMSIG(waitStatus));
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- session

PtySession::PtySession(const SessionOptions& options) : screen_(options.columns, options.rows) {
  if (options.argv.empty() && !options.body) {
    error_ = "no program";
    return;
  }
  struct winsize size = {static_cast<unsigned short>(options.rows),
                         static_cast<unsigned short>(options.columns), 0, 0};
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    error_ = std::string("openpty: ") + std::strerror(errno);
    return;
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  tcgetattr(slave_, &initialModes_);

  std::vector<std::string> argvStrings = options.argv;
  std::vector<std::string> envStrings = ChildEnvironment(options.extraEnv, options.cwd);
  std::vector<char*> argv = Pointers(argvStrings);
  std::vector<char*> envp = Pointers(envStrings);
  int report[2], pidPipe[2];
  if (pipe2(report, O_CLOEXEC) != 0 || pipe2(pidPipe, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }

  int stdinPipe[2] = {-1, -1};
  if (options.stdinData) {
    // Filled and closed before the fork: the child reads the bytes, then the end.
    if (options.stdinData->size() > 65536 || pipe2(stdinPipe, O_CLOEXEC) != 0 ||
        write(stdinPipe[1], options.stdinData->data(), options.stdinData->size()) !=
            static_cast<ssize_t>(options.stdinData->size())) {
      error_ = "cannot fill the standard input pipe";
      return;
    }
    close(stdinPipe[1]);
  }

  pid_ = fork();
  if (pid_ < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    for (int fd : {report[0], report[1], pidPipe[0], pidPipe[1], stdinPipe[0]}) close(fd);
    return;
  }
  if (pid_ == 0) {
    ResetSignals();
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    if (!options.stdoutPath.empty()) {
      int out = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) dup2(out, 1);
    }
    if (stdinPipe[0] >= 0) dup2(stdinPipe[0], 0);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.uid >= 0) {
      if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.gid)) != 0 ||
          setuid(static_cast<uid_t>(options.uid)) != 0) {
        _exit(125);
      }
    }
    ApplyLimits(options.limits);
    CloseInheritedDescriptors();
    if (options.jobControl) {
      LeadSession(argv.data(), envp.data(), report[1], pidPipe[1], options.body);
    }
    if (options.body) RunBody(options.body, report[1]);
    ExecOrReport(argv.data(), envp.data(), report[1]);
  }
  close(report[1]);
  close(pidPipe[1]);
  if (stdinPipe[0] >= 0) close(stdinPipe[0]);
  program_ = pid_;
  if (options.jobControl) {
    pid_t program = -1;
    ssize_t n;
    do {
      n = read(pidPipe[0], &program, sizeof program);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof program)) program_ = program;
  }
  close(pidPipe[0]);
  error_ = ExecResult(report[0], options.body ? std::string("the body") : options.argv[0]);
  if (!error_.empty()) Reap(true);
}

PtySession::~PtySession() {
  Continue();
  if (pid_ > 0 && !status_) {
    if (program_ != pid_) kill(program_, SIGKILL);
    kill(pid_, SIGKILL);
    Reap(true);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtySession::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ADD_FAILURE() << "write to the terminal: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool PtySession::ReadSome(std::chrono::milliseconds wait) {
  struct pollfd p = {master_, POLLIN, 0};
  int ready = poll(&p, 1, static_cast<int>(wait.count()));
  if (ready <= 0 || !(p.revents & POLLIN)) return false;
  char buffer[65536];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  output_.append(buffer, static_cast<size_t>(n));
  return true;
}

bool PtySession::FeedPending(const std::function<bool(const VtScreen&)>& done) {
  // The predicate is tried at every boundary between a run of text and a
  // control or sequence, so a picture that lasts only until the next
  // sequence of the same write is still seen.
  bool holds = done(screen_);
  while (!holds && fed_ < output_.size()) {
    screen_.Feed(std::string_view(output_).substr(fed_++, 1));
    bool boundary = fed_ == output_.size() ||
                    static_cast<unsigned char>(output_[fed_]) < 0x20 || output_[fed_] == 0x7F;
    if (boundary && screen_.Idle()) holds = done(screen_);
  }
  return holds;
}

void PtySession::Drain() {
  // The kernel hands a pty's output to the master side in a work item of its
  // own, but a poll or read of the master that finds nothing waits for that
  // work first: once the child's write(2) has returned, a poll with no wait
  // sees all it wrote.
  while (ReadSome(std::chrono::milliseconds(0))) {
  }
}

bool PtySession::ChildWaits() {
  Reap(false);
  if (!Ended()) {
    // A sleeping child's system call is in /proc: its number and arguments,
    // or "running". Held or stopped is as good as waiting.
    std::optional<std::string> stat = ReadWhole(ProcPath(program_, "stat"));
    size_t close = stat ? stat->rfind(')') : std::string::npos;
    char state = close != std::string::npos && close + 2 < stat->size() ? (*stat)[close + 2] : 'Z';
    if (state == 'S') {
      // A child that woke since its state was read shows "running" (or -1
      // outside a call): only a number read twice alike is a call it sleeps in.
      std::optional<std::string> text = ReadWhole(ProcPath(program_, "syscall"));
      if (!text || text->empty() || !std::isdigit(static_cast<unsigned char>((*text)[0]))) {
        return false;
      }
      std::optional<std::string> again = ReadWhole(ProcPath(program_, "syscall"));
      if (!again || *again != *text) return false;
      long number = std::strtol(text->c_str(), nullptr, 10);
      uint64_t args[6] = {};
      const char* p = text->c_str();
      char* end = nullptr;
      std::strtol(p, &end, 10);
      for (uint64_t& arg : args) {
        p = end;
        arg = std::strtoull(p, &end, 0);
      }
      // Waiting on a descriptor with no time limit, and all that was typed
      // has been read: nothing but a key (or a signal) moves it on.
      bool untimed = (number == kPollCall && static_cast<int32_t>(args[2]) == -1) ||
                     (number == SYS_ppoll && args[2] == 0) ||
                     (number == kSelectCall && args[4] == 0) ||
                     (number == SYS_pselect6 && args[4] == 0) || number == SYS_read;
      if (!untimed) return false;
      AwaitTyped();
      if (PendingInput() > 0) return false;
    } else if (state != 'T' && state != 't' && state != 'Z' && state != 'X') {
      return false;
    }
  }
  size_t before = output_.size();
  Drain();
  return output_.size() == before;
}

void PtySession::Reap(bool block) {
  if (pid_ <= 0 || status_) return;
  int waitStatus = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &waitStatus, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) status_ = Decode(waitStatus);
}

bool PtySession::WaitFor(const std::function<bool(const VtScreen&)>& done,
                         std::chrono::milliseconds timeout) {
  if (!Started()) return false;
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (FeedPending(done)) return true;
    if (Ended()) {
      Drain();
      return FeedPending(done);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (!ReadSome(std::min(left, kPollSlice))) Reap(false);
  }
}

bool PtySession::WaitForSettled(const std::function<bool(const VtScreen&)>& done,
                                std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !WaitFor(done, left)) return false;
    if (fed_ == output_.size() && ChildWaits()) return true;
    // The picture may move on: take in everything, give a busy child a
    // moment (less when it writes), then look again.
    FeedPending([](const VtScreen&) { return false; });
    ReadSome(kBusySlice);
  }
}

bool PtySession::WaitForText(std::string_view utf8, std::chrono::milliseconds timeout) {
  std::string text(utf8);
  return WaitFor([&](const VtScreen& s) { return s.Contains(text); }, timeout);
}

bool PtySession::WaitForTextAt(int column, int row, std::string_view utf8,
                               std::chrono::milliseconds timeout) {
  std::string text(utf8);
  int length = DisplayColumns(text);
  return WaitFor(
      [&](const VtScreen& s) {
        return row <= s.Rows() && column <= s.Columns() && s.Text(column, row, length) == text;
      },
      timeout);
}

void PtySession::WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  auto lastOutput = Clock::now();
  while (Clock::now() < deadline && Clock::now() - lastOutput < quiet) {
    if (ReadSome(kPollSlice)) {
      lastOutput = Clock::now();
    } else {
      Reap(false);
      if (Ended()) break;
    }
  }
  FeedPending([](const VtScreen&) { return false; });
}

std::optional<ExitStatus> PtySession::WaitForExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  auto deadline = Clock::now() + timeout;
  while (!Ended()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (!ReadSome(std::min(left, kPollSlice))) Reap(false);
  }
  if (Ended()) Drain();
  FeedPending([](const VtScreen&) { return false; });
  return status_;
}

void PtySession::Signal(int sig) {
  if (pid_ > 0 && !status_) kill(program_, sig);
}

bool PtySession::Freeze() {
  if (pid_ <= 0 || status_ || frozen_ != FreezeKind::kNone) return false;
  int waitStatus = 0;
  pid_t r = -1;
  // Preferably as a tracer: the child is held without SIGSTOP and SIGCONT, so
  // it never learns it was stopped (no resume handling, no flushed input).
  // Its system-call stops are told apart from its signals (HoldAt).
  if (ptrace(PTRACE_SEIZE, program_, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD)) ==
      0) {
    frozen_ = FreezeKind::kTraced;
    for (;;) {
      if (ptrace(PTRACE_INTERRUPT, program_, nullptr, nullptr) != 0) break;
      do {
        r = waitpid(program_, &waitStatus, __WALL);
      } while (r < 0 && errno == EINTR);
      if (r != program_ || !WIFSTOPPED(waitStatus)) break;
      if ((waitStatus >> 16) == PTRACE_EVENT_STOP) return Settle();
      // A signal arrived first: hand it on, then ask again.
      intptr_t sig = WSTOPSIG(waitStatus);
      ptrace(PTRACE_CONT, program_, nullptr, reinterpret_cast<void*>(sig));
    }
    frozen_ = FreezeKind::kNone;
    if (r == pid_ && !WIFSTOPPED(waitStatus)) status_ = Decode(waitStatus);
    return false;
  }
  if (program_ != pid_) return false;  // a stop signal would reach the leader's wait
  frozen_ = FreezeKind::kStopSignal;
  kill(pid_, SIGSTOP);
  do {
    r = waitpid(pid_, &waitStatus, WUNTRACED);
  } while (r < 0 && errno == EINTR);
  if (r == pid_ && WIFSTOPPED(waitStatus)) return Settle();
  frozen_ = FreezeKind::kNone;
  if (r == pid_) status_ = Decode(waitStatus);
  return false;
}

bool PtySession::WaitForStop(std::chrono::milliseconds timeout) {
  if (pid_ <= 0 || status_) return false;
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (program_ != pid_) {
      // Not our child: its state is in /proc.
      std::optional<std::string> stat =
          ReadWhole("/proc/" + std::to_string(program_) + "/stat");
      size_t close = stat ? stat->rfind(')') : std::string::npos;
      if (close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'T') {
        return Settle();
      }
      Reap(false);
      if (Ended()) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      ReadSome(std::min(left, std::chrono::milliseconds(5)));
      continue;
    }
    int waitStatus = 0;
    pid_t r = waitpid(pid_, &waitStatus, WUNTRACED | WNOHANG);
    if (r == pid_ && WIFSTOPPED(waitStatus)) return Settle();
    if (r == pid_) {
      status_ = Decode(waitStatus);
      return false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    ReadSome(std::min(left, std::chrono::milliseconds(5)));
  }
}

void PtySession::DrawOver(std::string_view bytes) {
  FeedPending([](const VtScreen&) { return false; });
  screen_.Feed(bytes);
}

bool PtySession::Settle() {
  Drain();
  FeedPending([](const VtScreen&) { return false; });
  return true;
}

bool PtySession::AwaitTraceStop(int& waitStatus, Clock::time_point deadline) {
  // SIGCHLD is blocked by the caller: it tells of the stop, and is waited for.
  sigset_t childSignal;
  sigemptyset(&childSignal);
  sigaddset(&childSignal, SIGCHLD);
  for (;;) {
    pid_t r = waitpid(program_, &waitStatus, __WALL | WNOHANG);
    if (r == program_) return true;
    if (r < 0 && errno != EINTR) return false;
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    Drain();  // a child at work may write more than the terminal holds
    auto slice = std::min<std::chrono::nanoseconds>(left, kPollSlice);
    struct timespec wait = {0, static_cast<long>(slice.count())};
    sigtimedwait(&childSignal, nullptr, &wait);
  }
}

bool PtySession::HoldAt(const std::function<bool(const VtScreen&, const SystemCall&)>& at,
                        std::chrono::milliseconds timeout) {
  if (frozen_ != FreezeKind::kTraced || status_) return false;
  auto deadline = Clock::now() + timeout;
  sigset_t childSignal, previous;
  sigemptyset(&childSignal);
  sigaddset(&childSignal, SIGCHLD);
  sigprocmask(SIG_BLOCK, &childSignal, &previous);
  bool held = false;
  int waitStatus = 0;
  intptr_t pass = 0;  // a signal that stopped the child, handed on as it goes on
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, program_, nullptr, reinterpret_cast<void*>(pass)) != 0) break;
    pass = 0;
    if (!AwaitTraceStop(waitStatus, deadline)) {
      // Out of time: held again where it is.
      ptrace(PTRACE_INTERRUPT, program_, nullptr, nullptr);
      pid_t r;
      do {
        r = waitpid(program_, &waitStatus, __WALL);
      } while (r < 0 && errno == EINTR);
      if (r == program_ && !WIFSTOPPED(waitStatus)) break;
      Settle();
      break;
    }
    if (!WIFSTOPPED(waitStatus)) break;  // it ended
    int sig = WSTOPSIG(waitStatus);
    if (sig == (SIGTRAP | 0x80)) {
      struct __ptrace_syscall_info info = {};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, program_, reinterpret_cast<void*>(sizeof info), &info) >
              0 &&
          info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        Settle();  // every earlier write has returned: the screen is all it wrote
        SystemCall call;
        call.number = static_cast<long>(info.entry.nr);
        for (size_t i = 0; i < call.args.size(); ++i) call.args[i] = info.entry.args[i];
        if (at(screen_, call)) {
          held = true;
          break;
        }
      }
    } else if ((waitStatus >> 16) != PTRACE_EVENT_STOP) {
      pass = sig;  // a signal on its way to the child
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (WIFEXITED(waitStatus) || WIFSIGNALED(waitStatus)) {
    frozen_ = FreezeKind::kNone;
    if (program_ == pid_) {
      status_ = Decode(waitStatus);
    } else {
      Reap(true);  // the session leader ends as the program ends
    }
    Drain();
  }
  return held;
}

bool PtySession::IsTerminal(long fd) const {
  struct stat of, terminal;
  return fd >= 0 && stat(ProcPath(program_, "fd/" + std::to_string(fd)).c_str(), &of) == 0 &&
         fstat(slave_, &terminal) == 0 && S_ISCHR(of.st_mode) && of.st_rdev == terminal.st_rdev;
}

bool PtySession::WritesToTerminal(const SystemCall& call) const {
  return (call.number == SYS_write || call.number == SYS_writev) &&
         IsTerminal(static_cast<long>(call.args[0]));
}

bool PtySession::LooksForKeys(const SystemCall& call) const {
  if (call.number == SYS_read) return IsTerminal(static_cast<long>(call.args[0]));
  if ((call.number != kPollCall && call.number != SYS_ppoll) || call.args[1] == 0) return false;
  struct pollfd first;
  struct iovec local = {&first, sizeof first};
  struct iovec remote = {reinterpret_cast<void*>(call.args[0]), sizeof first};
  if (process_vm_readv(program_, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(sizeof first)) {
    return false;
  }
  return (first.events & POLLIN) && IsTerminal(first.fd);
}

void PtySession::AwaitTyped() {
  // As on the way out: a poll of the terminal that finds nothing waiting
  // first waits for the kernel's hand-over of what was typed, which also
  // raises the signals of the keys that have one.
  struct pollfd p = {slave_, POLLIN, 0};
  while (poll(&p, 1, 0) < 0 && errno == EINTR) {
  }
}

bool PtySession::WaitForKeysRead(std::chrono::milliseconds timeout) {
  AwaitTyped();
  auto deadline = Clock::now() + timeout;
  while (PendingInput() > 0) {
    Reap(false);
    if (Ended() || Clock::now() >= deadline) return false;
    ReadSome(std::chrono::milliseconds(1));  // the child may be writing meanwhile
  }
  return true;
}

void PtySession::Continue() {
  if (pid_ <= 0 || status_) return;
  if (frozen_ == FreezeKind::kTraced) ptrace(PTRACE_DETACH, program_, nullptr, nullptr);
  if (frozen_ == FreezeKind::kStopSignal) kill(program_, SIGCONT);
  frozen_ = FreezeKind::kNone;
}

void PtySession::Resize(int columns, int rows) {
  FeedPending([](const VtScreen&) { return false; });
  struct winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(columns),
                         0, 0};
  ioctl(master_, TIOCSWINSZ, &size);
  screen_.Resize(columns, rows);
}

int PtySession::PendingInput() const {
  int count = 0;
  if (ioctl(slave_, FIONREAD, &count) != 0) return 0;
  return count;
}

termios PtySession::Modes() const {
  termios modes{};
  tcgetattr(slave_, &modes);
  return modes;
}

// ---------------------------------------------------------------- no terminal

PlainRun RunWithoutTerminal(const std::vector<std::string>& argv, const std::string& cwd,
                            std::string_view input, std::chrono::milliseconds timeout,
                            const std::vector<std::string>& extraEnv) {
  PlainRunOptions options;
  options.argv = argv;
  options.cwd = cwd;
  options.input = std::string(input);
  options.timeout = timeout;
  options.extraEnv = extraEnv;
  return RunWithoutTerminal(options);
}

PlainRun RunWithoutTerminal(const PlainRunOptions& options) {
  PlainRun run;
  const std::vector<std::string>& argvIn = options.argv;
  const std::string& cwd = options.cwd;
  std::string_view input = options.input;
  std::vector<std::string> argvStrings = argvIn;
  std::vector<std::string> envStrings = ChildEnvironment(options.extraEnv, cwd);
  std::vector<char*> argv = Pointers(argvStrings);
  std::vector<char*> envp = Pointers(envStrings);
  int in[2], out[2], err[2], report[2];
  if (argvIn.empty() || pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) ||
      pipe2(report, O_CLOEXEC)) {
    ADD_FAILURE() << "cannot set up the run";
    return run;
  }
  pid_t pid = fork();
  if (pid == 0) {
    ResetSignals();
    setsid();
    if (options.stdinKind == PlainInput::kPipe) dup2(in[0], 0);
    if (options.stdoutKind == PlainOutput::kPipe) dup2(out[1], 1);
    if (options.stdoutKind == PlainOutput::kFullDevice) {
      int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
      if (full < 0 || dup2(full, 1) != 1) _exit(126);
    }
    dup2(err[1], 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (options.stdinKind == PlainInput::kClosed) close(0);
    if (options.stdoutKind == PlainOutput::kClosed) close(1);
    CloseInheritedDescriptors();
    ExecOrReport(argv.data(), envp.data(), report[1]);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  close(report[1]);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(in[1]);
    close(out[0]);
    close(err[0]);
    close(report[0]);
    return run;
  }
  std::string problem = ExecResult(report[0], argvIn[0]);
  if (!problem.empty()) ADD_FAILURE() << problem;

  // Feed the input and collect both outputs until both are closed.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);
  std::string_view toSend = input;
  int inFd = in[1];
  if (toSend.empty()) {
    close(inFd);
    inFd = -1;
  }
  int outFd = out[0], errFd = err[0];
  auto deadline = Clock::now() + options.timeout;
  while (outFd >= 0 || errFd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    struct pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    if (poll(fds, 3, static_cast<int>(std::min(left, kPollSlice).count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? outFd : errFd;
      if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fd);
        fd = -1;
      }
    }
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(inFd, toSend.data(), toSend.size());
      if (n > 0) toSend.remove_prefix(static_cast<size_t>(n));
      if (toSend.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  for (int fd : {inFd, outFd, errFd}) {
    if (fd >= 0) close(fd);
  }
  // A child that closed its outputs may still run: it too has until the deadline.
  int waitStatus = 0;
  pid_t ended;
  while ((ended = waitpid(pid, &waitStatus, WNOHANG)) == 0 || (ended < 0 && errno == EINTR)) {
    if (!run.timedOut && Clock::now() >= deadline) {
      run.timedOut = true;
      kill(pid, SIGKILL);
    }
    poll(nullptr, 0, 1);
  }
  run.status = Decode(waitStatus);
  return run;
}

// ---------------------------------------------------------------- helpers

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace support
