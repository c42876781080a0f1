// What the end-to-end tests that need a display share: a child process
// ended with the test, a line read with a time limit, a program looked up
// in PATH, and an Xvfb server on a display number it picks itself.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;

// A child process ended (SIGTERM, then SIGKILL) when the test is done.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  ~Child() { stop(); }
  // `extra_env` entries ("NAME=value") replace this process's own.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, int stdout_fd,
             int stderr_fd = -1) {
    std::vector<std::string> env_store;
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      bool replaced = false;
      for (const auto& extra : extra_env) replaced = replaced || name_of(extra) == name_of(entry);
      if (!replaced) env_store.push_back(std::move(entry));
    }
    for (auto& e : extra_env) env_store.push_back(e);
    std::vector<char*> env, args;
    for (auto& e : env_store) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> argv_store = argv;
    for (auto& a : argv_store) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&fa, devnull, 0);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&fa, stdout_fd, 1);
    if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&fa, stderr_fd, 2);
    int rc = posix_spawn(&pid_, argv[0].c_str(), &fa, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(devnull);
    return rc == 0;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  pid_t pid() const { return pid_; }
  // The exit status once the child ended within `timeout` (-1 after a
  // signal); nothing while it still runs.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    for (auto deadline = Clock::now() + timeout;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  pid_t pid_ = -1;
};

// Reads one line from fd within the deadline.
inline std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (::poll(&p, 1, std::max(1, left)) <= 0) continue;
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

inline std::optional<std::string> which(const std::string& prog) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::filesystem::path candidate = std::filesystem::path(p.substr(start, end - start)) / prog;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// Starts Xvfb on a display it picks itself (it writes the number to a
// pipe); returns ":N".
inline std::optional<std::string> start_xvfb(Child& server, const std::string& xvfb) {
  int display_pipe[2];
  if (::pipe2(display_pipe, O_CLOEXEC) != 0) return std::nullopt;
  int display_fd = ::fcntl(display_pipe[1], F_DUPFD, 10);  // inherited: no CLOEXEC
  bool started = server.start(
      {xvfb, "-displayfd", std::to_string(display_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"},
      {}, -1);
  ::close(display_fd);
  ::close(display_pipe[1]);
  std::optional<std::string> number;
  if (started) number = read_line(display_pipe[0], std::chrono::seconds(20));
  ::close(display_pipe[0]);
  if (!number) return std::nullopt;
  return ":" + *number;
}

}  // namespace e2e
