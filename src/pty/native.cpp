#include "pty/native.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/sys/fork_exec.h"
#include "platform/sys/pidfd.h"


namespace pty::native {

namespace {

// The steps the child reports when one fails.
enum Stage : int {
  kSession,
  kTerminal,
  kChdir,
  kExec
};

// Everything the child needs, prepared before fork: the child neither
// allocates nor locks.
struct ChildPlan {
  const sys::fork_exec::Program* program = nullptr;
  const char* cwd = nullptr;
  int slave = -1;
  int report_fd = -1;
};

// Between fork and exec: async-signal-safe calls only.
[[noreturn]] void child_main(const void* arg) {
  namespace fx = sys::fork_exec;
  const ChildPlan& plan = *static_cast<const ChildPlan*>(arg);
  fx::reset_signals();
  const int report_fd = fx::move_report_fd(plan.report_fd);

  if (::setsid() < 0) fx::fail(report_fd, kSession, errno);
  if (::ioctl(plan.slave, TIOCSCTTY, 0) < 0) fx::fail(report_fd, kTerminal, errno);
  for (int i = 0; i < 3; ++i) {
    if (::dup2(plan.slave, i) < 0) fx::fail(report_fd, kTerminal, errno);
  }
  if (plan.cwd != nullptr && ::chdir(plan.cwd) < 0) fx::fail(report_fd, kChdir, errno);
  fx::exec(*plan.program, report_fd, kExec);
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string check_input(const std::string& program, const CommandLine& command) {
  if (program.empty()) return "empty program name";
  if (has_nul(program)) return "program name contains a NUL byte";
  for (const auto& arg : command.args) {
    if (has_nul(arg)) return "argument contains a NUL byte";
  }
  for (const auto& [name, value] : command.env) {
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name)) return "bad environment variable name";
    if (has_nul(value)) return "environment value contains a NUL byte";
  }
  return {};
}

sys::Error spawn_error(const sys::fork_exec::Failure& report, const std::string& program, const char* cwd) {
  switch (report.stage) {
    case kSession:
      return sys::Error(report.code, "setsid");
    case kTerminal:
      return sys::Error(report.code, "attach the terminal");
    case kChdir:
      return sys::Error(report.code, std::string("chdir ") + (cwd != nullptr ? cwd : ""));
    default:
      break;
  }
  return sys::Error(report.code, "exec " + program);
}

}  // namespace

sys::Result<Pair> open_pair(std::uint16_t rows, std::uint16_t cols) {
  Pair pair;
  pair.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.master.valid()) return std::unexpected(sys::Error::last("posix_openpt"));
  if (::grantpt(pair.master.get()) != 0) return std::unexpected(sys::Error::last("grantpt"));
  if (::unlockpt(pair.master.get()) != 0) return std::unexpected(sys::Error::last("unlockpt"));
  char name[128] = {};
  if (const int rc = ::ptsname_r(pair.master.get(), name, sizeof name); rc != 0) {
    return std::unexpected(sys::Error(rc, "ptsname"));
  }
  pair.slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.slave.valid()) return std::unexpected(sys::Error::last(std::string("open ") + name));
  if (auto sized = resize(pair.master.get(), rows, cols); !sized) return std::unexpected(sized.error());
  return pair;
}

sys::Result<void> resize(int master, std::uint16_t rows, std::uint16_t cols) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  if (::ioctl(master, TIOCSWINSZ, &size) != 0) return std::unexpected(sys::Error::last("resize the terminal"));
  return {};
}

sys::Result<pid_t> foreground_group(int master) {
  const pid_t group = ::tcgetpgrp(master);
  if (group < 0) return std::unexpected(sys::Error::last("read the terminal's foreground process group"));
  return group;
}

Account account(const Environment& inherited) {
  Account out;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    if (found->pw_shell != nullptr) out.shell = found->pw_shell;
    if (found->pw_dir != nullptr) out.home = found->pw_dir;
  }
  const auto given = [&](const char* name) -> std::string {
    const auto found = inherited.find(name);
    return found == inherited.end() ? std::string() : found->second;
  };
  if (out.shell.empty()) out.shell = given("SHELL");
  if (out.shell.empty()) out.shell = "/bin/sh";
  if (out.home.empty()) out.home = given("HOME");
  if (out.home.empty()) out.home = "/";
  return out;
}

Environment base_environment(const Environment& inherited) {
  Environment env = inherited;
  env["SHELL"] = account(inherited).shell;
  return env;
}

sys::Result<Child> spawn(const CommandLine& command, int slave) {
  // The child's own SHELL and HOME stand in for a password entry without them.
  const Account user = account(command.env);
  const std::string program = command.program.value_or(user.shell);
  if (auto bad = check_input(program, command); !bad.empty()) return std::unexpected(sys::Error::invalid_input(bad));

  std::vector<std::string> argv_strings;
  if (command.program && !command.login) {
    argv_strings.push_back(program);
  } else {
    const size_t slash = program.rfind('/');
    argv_strings.push_back("-" + (slash == std::string::npos ? program : program.substr(slash + 1)));
  }
  if (command.program) argv_strings.insert(argv_strings.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_strings;
  env_strings.reserve(command.env.size());
  for (const auto& [name, value] : command.env) env_strings.push_back(name + "=" + value);
  std::optional<std::string_view> path;
  if (const auto it = command.env.find("PATH"); it != command.env.end()) path = it->second;
  const sys::fork_exec::Program launch(program, std::move(argv_strings), std::move(env_strings), path);
  const std::string cwd = command.cwd && is_folder(*command.cwd) ? *command.cwd : user.home;

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(sys::Error::last("pipe"));
  sys::Fd report_read(report[0]);
  sys::Fd report_write(report[1]);

  ChildPlan plan;
  plan.program = &launch;
  plan.cwd = cwd.c_str();
  plan.slave = slave;
  plan.report_fd = report_write.get();

  auto forked = sys::fork_exec::fork_child(&child_main, &plan);
  if (!forked) return std::unexpected(forked.error());
  const pid_t pid = *forked;

  report_write.reset();
  auto failure = sys::fork_exec::read_failure(report_read.get());
  if (!failure || *failure) {
    sys::fork_exec::reap(pid);
    if (!failure) return std::unexpected(failure.error());
    return std::unexpected(spawn_error(**failure, program, plan.cwd));
  }

  Child child;
  child.pid = pid;
  if (auto fd = sys::pidfd_open(pid)) child.pidfd = std::move(*fd);
  return child;
}

namespace {

Exit exit_of(int status) {
  if (WIFEXITED(status)) return Exit{static_cast<std::uint32_t>(WEXITSTATUS(status)), false};
  return Exit{1, true};
}

}  // namespace

sys::Result<Exit> wait(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, 0);
    if (got == pid) break;
    if (got < 0 && errno == EINTR) continue;
    return std::unexpected(sys::Error::last("wait for the child"));
  }
  return exit_of(status);
}

sys::Result<std::optional<Exit>> wait_now(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return exit_of(status);
    if (got == 0) return std::optional<Exit>();
    if (errno == EINTR) continue;
    return std::unexpected(sys::Error::last("wait for the child"));
  }
}

sys::Result<void> signal(const Child& child, int sig) {
  // Never a broadcast or a group: kill(0 or -1) would reach far more.
  if (child.pid <= 0) return std::unexpected(sys::Error(ESRCH, "kill"));
  if (child.pidfd.valid()) return sys::pidfd_send_signal(child.pidfd.get(), sig);
  if (::kill(child.pid, sig) != 0) return std::unexpected(sys::Error::last("kill"));
  return {};
}

void send_end_of_input(int master) {
  termios settings{};
  char bytes[2] = {'\n', 0x04};
  if (::tcgetattr(master, &settings) == 0) bytes[1] = static_cast<char>(settings.c_cc[VEOF]);
  // Never wait for a child that stopped reading: two bytes fit or are dropped.
  pollfd ready{master, POLLOUT, 0};
  if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
  [[maybe_unused]] ssize_t ignored = ::write(master, bytes, sizeof bytes);
}

}  // namespace pty::native
