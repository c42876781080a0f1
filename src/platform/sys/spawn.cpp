#include "platform/sys/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/errors/try.h"
#include "platform/sys/fork_exec.h"
#include "platform/sys/pidfd.h"
#include "platform/sys/pipe.h"

extern char** environ;

namespace sys {

namespace {

using fork_exec::kScratchFdFloor;

constexpr int kMaxExtraFds = 4;

// The steps the child reports when one fails.
enum Stage : int {
  kCgroup,
  kNamespace,
  kGroup,
  kStdio,
  kChdir,
  kExec
};

// Everything the child needs, prepared before fork so that the child itself
// neither allocates nor locks.
struct ChildPlan {
  const fork_exec::Program* program = nullptr;
  const char* cwd = nullptr;
  ProcessGroup group = ProcessGroup::Inherit;
  int cgroup_procs_fd = -1;
  bool own_pid_namespace = false;
  int stdio[3] = {-1, -1, -1};  // -1: keep what the child inherited
  int extra[kMaxExtraFds] = {-1, -1, -1, -1};
  int extra_count = 0;
  int umask = -1;  // -1: keep ours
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
  if (command.stdout_mode == OutputMode::Fd && command.stdout_fd < 0)
    return std::unexpected(Error(EBADF, "spawn stdout"));
  if (command.stderr_mode == OutputMode::Fd && command.stderr_fd < 0)
    return std::unexpected(Error(EBADF, "spawn stderr"));
  if (command.extra_fds.size() > kMaxExtraFds) return bad("too many extra descriptors");
  for (const int fd : command.extra_fds) {
    if (fd < 0) return std::unexpected(Error(EBADF, "spawn extra descriptor"));
  }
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

// The child's exit as its own: the same code, or death by the same signal.
[[noreturn]] void exit_as(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    ::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::kill(::getpid(), sig);
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

// Every descriptor but `keep` closed.
void close_all_but(int keep) {
  if (keep > 0) ::close_range(0, static_cast<unsigned>(keep) - 1, 0);
  ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
}

// The wait status of `pid`, reaping whatever else ends meanwhile (orphans
// come to a namespace's first process).
int wait_status_of(long pid) {
  for (;;) {
    int status = 0;
    const long got = ::syscall(SYS_wait4, -1, &status, 0, nullptr);
    if (got == pid) return status;
    if (got < 0 && errno != EINTR) return 127 << 8;
  }
}

// In a PID namespace of its own the program runs as the second process,
// below a first one that stays only to hand its exit on: when that first
// one ends, or dies because this process died, the kernel ends everything
// in the namespace. The first one cannot die by a signal it sends itself,
// so it hands the program's wait status over a pipe to this process, which
// stays outside (holding nothing else open) and ends as the program did.
// Raw system calls: the fork and wait wrappers of a sanitizer may take
// locks another thread of the parent held at fork.
void enter_pid_namespace(int report_fd) {
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) < 0) fork_exec::fail(report_fd, kNamespace, errno);
  if (::unshare(CLONE_NEWPID) < 0) fork_exec::fail(report_fd, kNamespace, errno);
  const long first = ::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0);
  if (first < 0) fork_exec::fail(report_fd, kNamespace, errno);
  if (first > 0) {
    close_all_but(status_pipe[0]);
    const int own = wait_status_of(first);
    int handed = 0;
    exit_as(::read(status_pipe[0], &handed, sizeof handed) == sizeof handed ? handed : own);
  }
  // Our caller kills the process outside only once the program runs (spawn
  // returns after the exec), so the death signal is always in place.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) < 0) fork_exec::fail(report_fd, kNamespace, errno);
  const long program = ::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0);
  if (program < 0) fork_exec::fail(report_fd, kNamespace, errno);
  if (program > 0) {
    close_all_but(status_pipe[1]);
    const int status = wait_status_of(program);
    [[maybe_unused]] const ssize_t sent = ::write(status_pipe[1], &status, sizeof status);
    ::_exit(0);
  }
  ::close(status_pipe[0]);
  ::close(status_pipe[1]);
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void child_main(const void* arg) {
  const ChildPlan& plan = *static_cast<const ChildPlan*>(arg);
  fork_exec::reset_signals();
  const int report_fd = fork_exec::move_report_fd(plan.report_fd);

  // "0" moves the writer itself, before it can start anything.
  if (plan.cgroup_procs_fd >= 0 && ::write(plan.cgroup_procs_fd, "0", 1) != 1) {
    fork_exec::fail(report_fd, kCgroup, errno);
  }
  if (plan.own_pid_namespace) enter_pid_namespace(report_fd);

  if (plan.group == ProcessGroup::NewSession && ::setsid() < 0) fork_exec::fail(report_fd, kGroup, errno);
  if (plan.group == ProcessGroup::NewGroup && ::setpgid(0, 0) < 0) fork_exec::fail(report_fd, kGroup, errno);

  // Every source moves above the targets first, so that no dup2 overwrites
  // a descriptor still to be placed.
  const int count = 3 + plan.extra_count;
  int moved[3 + kMaxExtraFds];
  for (int i = 0; i < count; ++i) {
    const int source = i < 3 ? plan.stdio[i] : plan.extra[i - 3];
    moved[i] = -1;
    if (source < 0) continue;
    moved[i] = ::fcntl(source, F_DUPFD_CLOEXEC, kScratchFdFloor);
    if (moved[i] < 0) fork_exec::fail(report_fd, kStdio, errno);
  }
  for (int i = 0; i < count; ++i) {
    // dup2 onto a different number yields a copy without close-on-exec.
    if (moved[i] >= 0 && ::dup2(moved[i], i) < 0) fork_exec::fail(report_fd, kStdio, errno);
  }
  if (plan.umask >= 0) ::umask(static_cast<mode_t>(plan.umask));

  if (plan.cwd != nullptr && ::chdir(plan.cwd) < 0) fork_exec::fail(report_fd, kChdir, errno);

  fork_exec::exec(*plan.program, report_fd, kExec, 3 + plan.extra_count);
}

Error failure_error(const fork_exec::Failure& report, const Command& command) {
  switch (report.stage) {
    case kCgroup:
      return Error(report.code, "join the cgroup");
    case kNamespace:
      return Error(report.code, "a PID namespace of its own");
    case kGroup:
      return Error(report.code, command.group == ProcessGroup::NewSession ? "setsid" : "setpgid");
    case kStdio:
      return Error(report.code, "spawn stdio");
    case kChdir:
      return Error(report.code, "chdir " + command.cwd.value_or(""));
    default:
      break;
  }
  return Error(report.code, "exec " + command.program);
}

// The child's end of one standard stream: the descriptor to place there, or
// -1 to keep the inherited one. `ours` receives our end of a pipe; a
// borrowed descriptor is copied, so the caller keeps its own.
Result<Fd> output_target(OutputMode mode, int borrowed, Fd& ours) {
  switch (mode) {
    case OutputMode::Capture: {
      auto pipe = TRY(make_pipe());
      ours = std::move(pipe.read_end);
      return std::move(pipe.write_end);
    }
    case OutputMode::Null:
      return open_file("/dev/null", O_WRONLY);
    case OutputMode::Fd: {
      const int copy = ::fcntl(borrowed, F_DUPFD_CLOEXEC, 0);
      if (copy < 0) return std::unexpected(Error::last("spawn dup"));
      return Fd(copy);
    }
    case OutputMode::Inherit:
      break;
  }
  return Fd();
}

}  // namespace

Result<SpawnedProcess> spawn_process(const Command& command) {
  TRY(check_input(command));

  std::vector<std::string> argv_strings;
  argv_strings.reserve(command.args.size() + 1);
  argv_strings.push_back(command.program);
  argv_strings.insert(argv_strings.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_strings = build_environment(command);
  std::optional<std::string_view> path;
  for (const auto& entry : env_strings) {
    if (name_of(entry) == "PATH") path = std::string_view(entry).substr(5);
  }
  const fork_exec::Program program(command.program, std::move(argv_strings), std::move(env_strings), path);

  SpawnedProcess spawned;
  Fd child_stdin;
  switch (command.stdin_mode) {
    case StdinMode::Null: {
      auto null = TRY(open_file("/dev/null", O_RDONLY));
      child_stdin = std::move(null);
      break;
    }
    case StdinMode::Pipe: {
      auto pipe = TRY(make_pipe());
      child_stdin = std::move(pipe.read_end);
      spawned.stdin_pipe = std::move(pipe.write_end);
      break;
    }
    case StdinMode::Fd:
      break;
  }
  auto child_stdout = TRY(output_target(command.stdout_mode, command.stdout_fd, spawned.stdout_pipe));
  auto child_stderr = TRY(output_target(command.stderr_mode, command.stderr_fd, spawned.stderr_pipe));
  auto report = TRY(make_pipe());

  ChildPlan plan;
  plan.program = &program;
  plan.cwd = command.cwd ? command.cwd->c_str() : nullptr;
  plan.group = command.group;
  plan.cgroup_procs_fd = command.cgroup_procs_fd;
  plan.own_pid_namespace = command.own_pid_namespace;
  plan.stdio[0] = command.stdin_mode == StdinMode::Fd ? command.stdin_fd : child_stdin.get();
  plan.stdio[1] = child_stdout.get();
  plan.stdio[2] = child_stderr.get();
  plan.report_fd = report.write_end.get();
  for (const int fd : command.extra_fds) plan.extra[plan.extra_count++] = fd;
  if (command.umask) plan.umask = static_cast<int>(*command.umask & 0777);

  auto forked = TRY(fork_exec::fork_child(&child_main, &plan));
  const pid_t pid = forked;

  report.write_end.reset();
  child_stdin.reset();
  child_stdout.reset();
  child_stderr.reset();

  auto failure = fork_exec::read_failure(report.read_end.get());
  if (!failure || *failure) {
    fork_exec::reap(pid);
    if (!failure) return std::unexpected(failure.error());
    return std::unexpected(failure_error(**failure, command));
  }

  spawned.pid = pid;
  if (auto pidfd = pidfd_open(pid)) spawned.pidfd = std::move(*pidfd);
  return spawned;
}

}  // namespace sys
