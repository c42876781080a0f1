/*
 * Starts a program by fork and execve and lets the parent learn why when that fails. Program
 * builds the argument, environment and candidate arrays in its constructor, so exec has no memory
 * to allocate in the child. A failure crosses the report pipe as one Failure; a successful exec
 * closes the child's end instead, and read_failure takes the end of file as success. Signals stay
 * blocked from fork_child until exec clears the mask.
 */
#include "platform/sys/fork_exec.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sys::fork_exec {
namespace {

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// The pointers lead into the strings' own buffers, so the vector must not grow or change while
// they are in use. The null at the end is what execve stops at.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Marks every descriptor from `first` up close-on-exec. The report pipe is
// already close-on-exec and must stay open until the exec itself.
void close_other_descriptors(int report_fd, int first) {
  const auto from = static_cast<unsigned>(first);
  if (::syscall(SYS_close_range, from, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Where marking is refused, the descriptors are closed outright around the pipe: with first 3
  // and the pipe at 10, this closes 3 to 9 and the next call 11 and up.
  if (report_fd > first) ::syscall(SYS_close_range, from, static_cast<unsigned>(report_fd - 1), 0U);
  if (::syscall(SYS_close_range, static_cast<unsigned>(report_fd + 1), ~0U, 0U) == 0) return;
  rlimit limit{};
  int top = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < static_cast<rlim_t>(top)) {
    top = static_cast<int>(limit.rlim_cur);
  }
  for (int fd = report_fd + 1; fd < top; ++fd) ::close(fd);
}

}  // namespace

std::vector<std::string> candidates(const std::string& program, std::optional<std::string_view> path) {
  if (program.find('/') != std::string::npos) return {program};
  std::string_view rest = path.value_or(kDefaultPath);
  std::vector<std::string> out;
  for (;;) {
    const size_t colon = rest.find(':');
    std::string candidate(rest.substr(0, colon));
    // An empty element means the current folder: "/bin::/usr" with program x gives "/bin/x", "./x"
    // and "/usr/x".
    if (candidate.empty()) candidate.push_back('.');
    candidate.append("/").append(program);
    out.push_back(std::move(candidate));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return out;
}

Program::Program(const std::string& program, std::vector<std::string> argv, std::vector<std::string> env,
                 std::optional<std::string_view> path)
    : argv_strings_(std::move(argv)),
      env_strings_(std::move(env)),
      candidate_strings_(fork_exec::candidates(program, path)) {
  argv_ = c_strings(argv_strings_);
  envp_ = c_strings(env_strings_);
  for (const auto& c : candidate_strings_) candidates_.push_back(c.c_str());
}

void reset_signals() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  // execve resets handlers but keeps ignored signals ignored, so a SIGPIPE ignored by the parent
  // would stay so in the program. SIGKILL and SIGSTOP cannot be changed.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &default_action, nullptr);
  }
}

int move_report_fd(int report_fd) {
  // Takes the lowest free number at or above the floor, out of reach of a dup2 onto a lower one.
  // The old number stays open too.
  const int moved = ::fcntl(report_fd, F_DUPFD_CLOEXEC, kScratchFdFloor);
  if (moved < 0) ::_exit(127);
  return moved;
}

void fail(int report_fd, int stage, int code) {
  const Failure report{stage, code};
  // One small write to a pipe is atomic; nothing useful remains on failure.
  [[maybe_unused]] ssize_t ignored = ::write(report_fd, &report, sizeof report);
  ::_exit(127);
}

void exec(const Program& program, int report_fd, int exec_stage, int first_closed) {
  close_other_descriptors(report_fd, first_closed);
  // The mask survives execve; without this the program would start with every signal fork_child
  // blocked still blocked.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  int failure = ENOENT;
  bool saw_eacces = false;
  for (const char* path : program.candidates()) {
    ::execve(path, program.argv(), program.envp());
    failure = errno;
    if (failure == EACCES) {
      saw_eacces = true;
    } else if (failure != ENOENT && failure != ENOTDIR) {
      // Other errors end the search at once, so a later ENOENT cannot hide them.
      break;
    }
  }
  // As execvp: a file found but not executable says more than a later miss.
  fail(report_fd, exec_stage, saw_eacces && (failure == ENOENT || failure == ENOTDIR) ? EACCES : failure);
}

Result<pid_t> fork_child(void (*child)(const void*), const void* arg) {
  sigset_t all;
  sigset_t old_mask;
  sigfillset(&all);
  // Blocked across the fork so that no handler of the parent runs in the child.
  pthread_sigmask(SIG_SETMASK, &all, &old_mask);
  const pid_t pid = ::fork();
  if (pid == 0) {
    child(arg);
    ::_exit(127);  // the child function never returns; this is a safety net
  }
  // Saved first: once the mask is restored, a pending signal's handler may run and change errno.
  const int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (pid < 0) return std::unexpected(Error(fork_errno, "fork"));
  return pid;
}

Result<std::optional<Failure>> read_failure(int report_read_fd) {
  Failure failure{};
  size_t got = 0;
  // A read may return only part of the struct, so it is collected until full.
  while (got < sizeof failure) {
    const ssize_t n = ::read(report_read_fd, reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  if (got == sizeof failure) return failure;
  if (got != 0) return std::unexpected(Error(EIO, "spawn (short report from the child)"));
  return std::nullopt;
}

void reap(pid_t pid) {
  // Only EINTR repeats the call; a pid that is not our child returns at once.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace sys::fork_exec
