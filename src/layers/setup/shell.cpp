#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "layers/setup/exit_words.h"
#include "layers/setup/setup.h"
#include "platform/sys/descendants.h"
#include "platform/sys/error.h"
#include "platform/sys/pidfd.h"
#include "platform/sys/spawn.h"
#include "platform/text/utf8.h"

namespace layers::setup {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPollEvery = std::chrono::milliseconds(100);

std::string system_text(int code) { return sys::Error::from_errno(code).text(); }

void sleep_monotonic(std::chrono::milliseconds span) {
  timespec until{};
  ::clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += static_cast<time_t>(span.count() / 1000);
  until.tv_nsec += static_cast<long>(span.count() % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// Standard output as it came, shared with its reader thread, which may
// outlive a call that failed.
struct Captured {
  std::string bytes;
  std::promise<void> ended;
};

std::thread start_reader(sys::Fd pipe, std::shared_ptr<Captured> into) {
  return std::thread([pipe = std::move(pipe), into = std::move(into)] {
    char chunk[65536];
    for (;;) {
      const ssize_t got = ::read(pipe.get(), chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      into->bytes.append(chunk, static_cast<size_t>(got));
    }
    into->ended.set_value();
  });
}

// After the shell's own end, what it left in the background may still hold
// standard output open (a server started with "&"): the output is complete
// when that lets go, or the time limit ends all the shell started. False
// when the output did not end in time.
bool output_ended(const sys::Descendants& started, pid_t shell, std::thread& reader, std::future<void>& ended,
                  Clock::time_point deadline) {
  if (ended.wait_until(deadline) == std::future_status::ready) {
    reader.join();
    return true;
  }
  started.end_all(shell);
  // Only with the process group as the last resort can something that left
  // it hold the output still: it is not waited for.
  if (ended.wait_for(std::chrono::seconds(2)) == std::future_status::ready) {
    reader.join();
  } else {
    reader.detach();
  }
  return false;
}

void reap_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string minutes_of(std::chrono::nanoseconds limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::minutes>(limit).count());
}

}  // namespace

std::expected<std::string, std::string> run_shell_within(std::string_view command, const fs::path& folder,
                                                         const EnvList& env, const fs::path& log, bool capture,
                                                         std::chrono::nanoseconds limit) {
  std::error_code ec;
  if (log.has_parent_path()) {
    fs::create_directories(log.parent_path(), ec);
    if (ec) return std::unexpected(system_text(ec.value()));
  }
  auto log_file = sys::open_file(log.string(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (!log_file) return std::unexpected(system_text(log_file.error().code()));

  sys::Command shell;
  shell.program = "/bin/sh";
  shell.args = {"-c", std::string(command)};
  shell.cwd = folder.string();
  for (const auto& [name, value] : env) shell.env[name] = value;
  // Kept together, so that a time-out ends everything it started, even
  // what left its process group.
  const sys::Descendants started = sys::Descendants::make();
  started.prepare(shell);
  shell.stdin_mode = sys::StdinMode::Null;
  shell.stdout_mode = capture ? sys::OutputMode::Capture : sys::OutputMode::Fd;
  shell.stdout_fd = log_file->get();
  shell.stderr_mode = sys::OutputMode::Fd;
  shell.stderr_fd = log_file->get();

  auto spawned = sys::spawn_process(shell);
  if (!spawned) return std::unexpected(fmt::format("could not start `{}`: {}", command, spawned.error().text()));
  const pid_t pid = spawned->pid;

  auto captured = std::make_shared<Captured>();
  std::future<void> output_end = captured->ended.get_future();
  std::thread reader;
  if (capture) reader = start_reader(std::move(spawned->stdout_pipe), captured);
  const auto too_long = [&] { return fmt::format("`{}` took longer than {} minutes", command, minutes_of(limit)); };

  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended < 0 && errno == EINTR) continue;
    if (ended < 0) {
      const int code = errno;
      if (reader.joinable()) reader.detach();
      return std::unexpected(system_text(code));
    }
    if (ended == pid) {
      if (status == 0) {
        if (reader.joinable() && !output_ended(started, pid, reader, output_end, deadline)) {
          return std::unexpected(too_long());
        }
        return text::lossy_utf8(captured->bytes);
      }
      if (reader.joinable()) reader.detach();
      return std::unexpected(fmt::format("`{}` failed ({}); see {}", command, exit_words(status), log.string()));
    }
    if (Clock::now() > deadline) {
      // All it started, then the shell reaped: no part of the command is
      // left running, and no zombie of ours stays behind.
      started.end_all(pid);
      reap_blocking(pid);
      if (reader.joinable()) reader.detach();
      return std::unexpected(too_long());
    }
    if (!spawned->pidfd.valid() || !sys::pidfd_wait_exit(spawned->pidfd.get(), kPollEvery)) sleep_monotonic(kPollEvery);
  }
}

std::expected<std::string, std::string> run_shell(std::string_view command, const fs::path& folder, const EnvList& env,
                                                  const fs::path& log, bool capture) {
  return run_shell_within(command, folder, env, log, capture, kSetupLimit);
}

std::optional<std::string> run_setup(std::string_view command, const fs::path& folder, const EnvList& env,
                                     const fs::path& log, std::chrono::nanoseconds limit) {
  auto ran = run_shell_within(command, folder, env, log, false, limit);
  if (!ran) return std::move(ran.error());
  return std::nullopt;
}

static std::string last_nonblank_line(std::string_view output) {
  while (!output.empty()) {
    const size_t cut = output.rfind('\n', output.size() - 1);
    std::string_view line = cut == std::string_view::npos ? output : output.substr(cut + 1);
    output = cut == std::string_view::npos ? std::string_view() : output.substr(0, cut);
    line = text::trim(line);
    if (!line.empty()) return std::string(line);
  }
  return {};
}

std::expected<std::string, std::string> run_capture(std::string_view command, const fs::path& folder,
                                                    const EnvList& env, const fs::path& log,
                                                    std::chrono::nanoseconds limit) {
  auto output = run_shell_within(command, folder, env, log, true, limit);
  if (!output) return output;
  std::string value = last_nonblank_line(*output);
  if (value.empty()) return std::unexpected(std::string("the command printed nothing"));
  return value;
}

}  // namespace layers::setup
