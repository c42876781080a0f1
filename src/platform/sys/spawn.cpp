#include "platform/sys/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/sys/pidfd.h"
#include "platform/sys/pipe.h"

extern char** environ;

namespace sys {

namespace {

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";
// Descriptors the child moves its inputs to before placing them on 0, 1 and 2,
// so that no dup2 overwrites another input still to be placed.
constexpr int kScratchFdFloor = 10;

// What the child reports through the error pipe when it cannot exec.
enum class Stage : int { Group, Stdio, Chdir, Exec };
struct FailureReport {
  Stage stage;
  int code;
};

// Everything the child needs, prepared before fork so that the child itself
// neither allocates nor locks.
struct ChildPlan {
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  std::vector<const char*> candidates;  // paths to try, in order
  const char* cwd = nullptr;
  ProcessGroup group = ProcessGroup::Inherit;
  int stdio[3] = {-1, -1, -1};  // -1: keep what the child inherited
  int report_fd = -1;
};

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Result<void> check_input(const Command& command) {
  auto bad = [](const char* what) { return std::unexpected(Error(EINVAL, std::string("spawn: ") + what)); };
  if (command.program.empty()) return bad("empty program name");
  if (has_nul(command.program)) return bad("program name contains a NUL byte");
  for (const auto& arg : command.args) {
    if (has_nul(arg)) return bad("argument contains a NUL byte");
  }
  for (const auto& [name, value] : command.env) {
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name)) {
      return bad("bad environment variable name");
    }
    if (has_nul(value)) return bad("environment value contains a NUL byte");
  }
  if (command.cwd && (command.cwd->empty() || has_nul(*command.cwd))) return bad("bad working directory");
  if (command.stdin_mode == StdinMode::Fd && command.stdin_fd < 0) return std::unexpected(Error(EBADF, "spawn stdin"));
  return {};
}

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> build_environment(const Command& command) {
  std::vector<std::string> out;
  if (command.inherit_env && environ != nullptr) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      const std::string_view name = name_of(text);
      if (command.env.contains(std::string(name))) continue;
      if (std::find(command.env_remove.begin(), command.env_remove.end(), name) != command.env_remove.end()) continue;
      out.emplace_back(text);
    }
  }
  for (const auto& [name, value] : command.env) out.push_back(name + "=" + value);
  return out;
}

// Like execvp: a name with a slash is used as it is, otherwise each PATH entry
// is tried in turn (an empty entry meaning the working directory).
std::vector<std::string> candidate_paths(const std::string& program, const std::vector<std::string>& env) {
  if (program.find('/') != std::string::npos) return {program};
  std::string_view path = kDefaultPath;
  for (const auto& entry : env) {
    if (name_of(entry) == "PATH") path = std::string_view(entry).substr(5);
  }
  std::vector<std::string> out;
  for (;;) {
    const size_t colon = path.find(':');
    std::string dir(path.substr(0, colon));
    if (dir.empty()) dir = ".";
    out.push_back(dir + "/" + program);
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return out;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

[[noreturn]] void report_and_exit(int report_fd, Stage stage, int code) {
  const FailureReport report{stage, code};
  // One small write to a pipe is atomic; nothing useful remains on failure.
  [[maybe_unused]] ssize_t ignored = ::write(report_fd, &report, sizeof report);
  ::_exit(127);
}

// Marks every descriptor from 3 up close-on-exec. The report pipe is already
// close-on-exec and must stay open until the exec itself.
void close_other_descriptors(int report_fd) {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  if (report_fd > 3) ::syscall(SYS_close_range, 3U, static_cast<unsigned>(report_fd - 1), 0U);
  if (::syscall(SYS_close_range, static_cast<unsigned>(report_fd + 1), ~0U, 0U) == 0) return;
  rlimit limit{};
  int top = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < static_cast<rlim_t>(top)) {
    top = static_cast<int>(limit.rlim_cur);
  }
  for (int fd = report_fd + 1; fd < top; ++fd) ::close(fd);
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void child_main(const ChildPlan& plan) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &default_action, nullptr);
  }

  int report_fd = ::fcntl(plan.report_fd, F_DUPFD_CLOEXEC, kScratchFdFloor);
  if (report_fd < 0) ::_exit(127);

  if (plan.group == ProcessGroup::NewSession && ::setsid() < 0) report_and_exit(report_fd, Stage::Group, errno);
  if (plan.group == ProcessGroup::NewGroup && ::setpgid(0, 0) < 0) report_and_exit(report_fd, Stage::Group, errno);

  int moved[3];
  for (int i = 0; i < 3; ++i) {
    moved[i] = -1;
    if (plan.stdio[i] < 0) continue;
    moved[i] = ::fcntl(plan.stdio[i], F_DUPFD_CLOEXEC, kScratchFdFloor);
    if (moved[i] < 0) report_and_exit(report_fd, Stage::Stdio, errno);
  }
  for (int i = 0; i < 3; ++i) {
    // dup2 onto a different number yields a copy without close-on-exec.
    if (moved[i] >= 0 && ::dup2(moved[i], i) < 0) report_and_exit(report_fd, Stage::Stdio, errno);
  }

  if (plan.cwd != nullptr && ::chdir(plan.cwd) < 0) report_and_exit(report_fd, Stage::Chdir, errno);

  close_other_descriptors(report_fd);

  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  int failure = ENOENT;
  bool saw_eacces = false;
  for (const char* path : plan.candidates) {
    ::execve(path, plan.argv, plan.envp);
    failure = errno;
    if (failure == EACCES) {
      saw_eacces = true;
    } else if (failure != ENOENT && failure != ENOTDIR) {
      break;
    }
  }
  report_and_exit(report_fd, Stage::Exec, saw_eacces && (failure == ENOENT || failure == ENOTDIR) ? EACCES : failure);
}

Error failure_error(const FailureReport& report, const Command& command) {
  switch (report.stage) {
    case Stage::Group:
      return Error(report.code, command.group == ProcessGroup::NewSession ? "setsid" : "setpgid");
    case Stage::Stdio:
      return Error(report.code, "spawn stdio");
    case Stage::Chdir:
      return Error(report.code, "chdir " + command.cwd.value_or(""));
    case Stage::Exec:
      break;
  }
  return Error(report.code, "exec " + command.program);
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The child's end of one standard stream: the descriptor to place there, or
// -1 to keep the inherited one. `ours` receives our end of a pipe.
Result<Fd> output_target(OutputMode mode, Fd& ours) {
  switch (mode) {
    case OutputMode::Capture: {
      auto pipe = make_pipe();
      if (!pipe) return std::unexpected(pipe.error());
      ours = std::move(pipe->read_end);
      return std::move(pipe->write_end);
    }
    case OutputMode::Null:
      return open_file("/dev/null", O_WRONLY);
    case OutputMode::Inherit:
      break;
  }
  return Fd();
}

}  // namespace

Result<SpawnedProcess> spawn_process(const Command& command) {
  if (auto ok = check_input(command); !ok) return std::unexpected(ok.error());

  std::vector<std::string> argv_strings;
  argv_strings.reserve(command.args.size() + 1);
  argv_strings.push_back(command.program);
  argv_strings.insert(argv_strings.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_strings = build_environment(command);
  std::vector<std::string> candidates = candidate_paths(command.program, env_strings);
  std::vector<char*> argv = pointers_to(argv_strings);
  std::vector<char*> envp = pointers_to(env_strings);

  SpawnedProcess spawned;
  Fd child_stdin;
  switch (command.stdin_mode) {
    case StdinMode::Null: {
      auto null = open_file("/dev/null", O_RDONLY);
      if (!null) return std::unexpected(null.error());
      child_stdin = std::move(*null);
      break;
    }
    case StdinMode::Pipe: {
      auto pipe = make_pipe();
      if (!pipe) return std::unexpected(pipe.error());
      child_stdin = std::move(pipe->read_end);
      spawned.stdin_pipe = std::move(pipe->write_end);
      break;
    }
    case StdinMode::Fd:
      break;
  }
  auto child_stdout = output_target(command.stdout_mode, spawned.stdout_pipe);
  if (!child_stdout) return std::unexpected(child_stdout.error());
  auto child_stderr = output_target(command.stderr_mode, spawned.stderr_pipe);
  if (!child_stderr) return std::unexpected(child_stderr.error());
  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());

  ChildPlan plan;
  plan.argv = argv.data();
  plan.envp = envp.data();
  for (const auto& path : candidates) plan.candidates.push_back(path.c_str());
  plan.cwd = command.cwd ? command.cwd->c_str() : nullptr;
  plan.group = command.group;
  plan.stdio[0] = command.stdin_mode == StdinMode::Fd ? command.stdin_fd : child_stdin.get();
  plan.stdio[1] = child_stdout->get();
  plan.stdio[2] = child_stderr->get();
  plan.report_fd = report->write_end.get();

  // With every signal blocked no handler of ours can run in the child before
  // it has put the default dispositions back.
  sigset_t all;
  sigset_t old_mask;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old_mask);
  const pid_t pid = ::fork();
  if (pid == 0) child_main(plan);
  const int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (pid < 0) return std::unexpected(Error(fork_errno, "fork"));

  report->write_end.reset();
  child_stdin.reset();
  child_stdout->reset();
  child_stderr->reset();

  FailureReport failure{};
  size_t got = 0;
  while (got < sizeof failure) {
    const ssize_t n = ::read(report->read_end.get(), reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  if (got == sizeof failure) {
    reap(pid);
    return std::unexpected(failure_error(failure, command));
  }
  if (got != 0) {
    reap(pid);
    return std::unexpected(Error(EIO, "spawn (short report from the child)"));
  }

  spawned.pid = pid;
  if (auto pidfd = pidfd_open(pid)) spawned.pidfd = std::move(*pidfd);
  return spawned;
}

}  // namespace sys
