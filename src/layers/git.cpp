#include "layers/git.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/sys/pidfd.h"
#include "platform/sys/spawn.h"
#include "platform/text/utf8.h"
#include "pty/tree.h"

namespace layers::git {

namespace {

constexpr size_t kChunk = 65536;

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) {
    if (!out.empty()) out.push_back(' ');
    out += arg;
  }
  return out;
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

// What one pipe reader collects. Shared with its thread, which may outlive
// the run when the run stops without waiting for it.
struct Collected {
  std::string bytes;
};

// What to do with output past a limit: stop the command (output_bytes), or
// keep reading and drop it (output_capped).
enum class PastLimit { Stop, Drop };

struct Limit {
  uint64_t bytes = 0;
  PastLimit past = PastLimit::Stop;
};

// Reads the pipe to its end, then closes it. With a limit that stops, it
// ends once more than `limit` bytes came, raising `overflow`; with one that
// drops, it keeps the first `limit` bytes, raises `overflow` and reads on.
std::thread start_reader(sys::Fd pipe, std::shared_ptr<Collected> into, std::optional<Limit> limit,
                         std::shared_ptr<std::atomic<bool>> overflow) {
  return std::thread([pipe = std::move(pipe), into = std::move(into), limit, overflow = std::move(overflow)]() mutable {
    std::string chunk(kChunk, '\0');
    for (;;) {
      const ssize_t got = ::read(pipe.get(), chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      const std::string_view piece(chunk.data(), static_cast<size_t>(got));
      if (limit && limit->past == PastLimit::Drop) {
        const uint64_t room = limit->bytes - std::min<uint64_t>(limit->bytes, into->bytes.size());
        into->bytes.append(piece.substr(0, static_cast<size_t>(std::min<uint64_t>(room, piece.size()))));
        if (piece.size() > room) overflow->store(true);
        continue;
      }
      into->bytes.append(piece);
      if (limit && into->bytes.size() > limit->bytes) {
        overflow->store(true);
        break;
      }
    }
    pipe.reset();
  });
}

// The raw end of one run.
struct Raw {
  std::string out;
  std::string err;
  int status = 0;  // as waitpid reports it
  bool truncated = false;
};
struct OverLimit {
  size_t read = 0;
};
using Failure = std::variant<GitError, OverLimit>;

void sleep_monotonic(std::chrono::milliseconds span) {
  timespec until{};
  ::clock_gettime(CLOCK_MONOTONIC, &until);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
  until.tv_sec += static_cast<time_t>(ns / 1000000000);
  until.tv_nsec += static_cast<long>(ns % 1000000000);
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void kill_child(const sys::SpawnedProcess& child) {
  if (child.pidfd.valid() && sys::pidfd_send_signal(child.pidfd.get(), SIGKILL)) return;
  ::kill(child.pid, SIGKILL);
}

void reap_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::expected<Raw, Failure> exec(const Git& git, const std::vector<std::string>& args, std::optional<Limit> limit) {
  sys::Command command;
  command.program = git.program;
  command.args = args;
  command.cwd = git.dir.string();
  for (const auto& [name, value] : kFixedEnv) command.env[name] = value;
  if (!git.user_config) {
    for (const auto& [name, value] : kNoConfigEnv) command.env[name] = value;
  }
  for (const auto& [name, value] : git.extra_env) command.env[name] = value;
  command.group = git.own_group ? sys::ProcessGroup::NewSession : sys::ProcessGroup::Inherit;
  command.stdin_mode = sys::StdinMode::Null;
  command.stdout_mode = sys::OutputMode::Capture;
  command.stderr_mode = sys::OutputMode::Capture;

  auto spawned = sys::spawn_process(command);
  if (!spawned) {
    return std::unexpected(
        GitError{joined(args), fmt::format("could not run {}: {}", git.program, spawned.error().text())});
  }
  sys::SpawnedProcess child = std::move(*spawned);
  pty::tree::ProcessTree tree =
      git.own_group ? pty::tree::ProcessTree::contain_std(child.pid) : pty::tree::ProcessTree();

  auto overflow = std::make_shared<std::atomic<bool>>(false);
  auto out = std::make_shared<Collected>();
  auto err = std::make_shared<Collected>();
  std::thread out_reader = start_reader(std::move(child.stdout_pipe), out, limit, overflow);
  std::thread err_reader = start_reader(std::move(child.stderr_pipe), err, std::nullopt, overflow);

  // Waiting on the process's handle returns the moment it ends, so a quick
  // command costs what it takes, not a whole polling step; without one
  // (an old kernel, a sandbox) the loop sleeps its step.
  auto handle = sys::pidfd_open(child.pid);

  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + git.timeout;
  auto previous = Clock::now();
  for (;;) {
    const auto sample = Clock::now();
    if (git.paused && *git.paused && (*git.paused)() && sample > previous) deadline += sample - previous;
    previous = sample;
    const bool dropping = limit && limit->past == PastLimit::Drop;
    const bool over = !dropping && overflow->load();

    int status = 0;
    const pid_t ended = ::waitpid(child.pid, &status, WNOHANG);
    if (ended < 0 && errno == EINTR) continue;
    if (ended < 0) {
      const int code = errno;
      out_reader.detach();
      err_reader.detach();
      tree.kill();
      return std::unexpected(GitError{joined(args), std::error_code(code, std::system_category()).message()});
    }
    if (ended == child.pid) {
      std::move(tree).release();
      out_reader.join();
      err_reader.join();
      if (!dropping && overflow->load()) return std::unexpected(OverLimit{out->bytes.size()});
      return Raw{std::move(out->bytes), std::move(err->bytes), status, overflow->load()};
    }
    if (over || sample > deadline) {
      tree.kill();
      kill_child(child);
      reap_blocking(child.pid);
      err_reader.detach();
      if (over) {
        out_reader.join();
        return std::unexpected(OverLimit{out->bytes.size()});
      }
      out_reader.detach();
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(git.timeout).count();
      return std::unexpected(GitError{joined(args), fmt::format("timed out after {} s", seconds)});
    }
    if (!handle || !sys::pidfd_wait_exit(handle->get(), kPollEvery)) sleep_monotonic(kPollEvery);
  }
}

GitError as_git_error(Failure failure, const std::vector<std::string>& args) {
  if (auto* error = std::get_if<GitError>(&failure)) return std::move(*error);
  // Only output_bytes sets a limit, and it handles this case itself.
  return GitError{joined(args), "printed more than it may"};
}

}  // namespace

std::string GitError::text() const { return fmt::format("git {} failed: {}", command, detail); }

std::string BytesError::text() const {
  if (const auto* error = std::get_if<GitError>(this)) return error->text();
  return fmt::format("git printed more than {} bytes", std::get<TooLarge>(*this).limit);
}

Git Git::env(std::string name, std::string value) && {
  extra_env.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

Git Git::env(std::string name, std::string value) const& {
  Git copy = *this;
  return std::move(copy).env(std::move(name), std::move(value));
}

namespace {

GitOutput decoded(const Raw& raw) {
  GitOutput result;
  result.stdout_text = text::lossy_utf8(raw.out);
  result.stderr_text = text::lossy_utf8(raw.err);
  if (WIFEXITED(raw.status)) result.code = WEXITSTATUS(raw.status);
  result.success = result.code == 0;
  result.truncated = raw.truncated;
  return result;
}

}  // namespace

std::expected<GitOutput, GitError> Git::output(const std::vector<std::string>& args) const {
  auto raw = exec(*this, args, std::nullopt);
  if (!raw) return std::unexpected(as_git_error(std::move(raw.error()), args));
  return decoded(*raw);
}

std::expected<GitOutput, GitError> Git::output_capped(const std::vector<std::string>& args, uint64_t cap) const {
  auto raw = exec(*this, args, Limit{cap, PastLimit::Drop});
  if (!raw) return std::unexpected(as_git_error(std::move(raw.error()), args));
  return decoded(*raw);
}

std::expected<std::string, GitError> Git::run(const std::vector<std::string>& args) const {
  auto result = output(args);
  if (!result) return std::unexpected(std::move(result.error()));
  if (!result->success) return std::unexpected(GitError{joined(args), trimmed(result->stderr_text)});
  return trimmed(result->stdout_text);
}

bool Git::ok(const std::vector<std::string>& args) const {
  auto result = output(args);
  return result && result->success;
}

std::expected<std::string, BytesError> Git::output_bytes(const std::vector<std::string>& args, uint64_t limit) const {
  auto raw = exec(*this, args, Limit{limit, PastLimit::Stop});
  if (!raw) {
    if (std::holds_alternative<OverLimit>(raw.error())) return std::unexpected(TooLarge{limit});
    return std::unexpected(std::get<GitError>(std::move(raw.error())));
  }
  if (WIFEXITED(raw->status) && WEXITSTATUS(raw->status) == 0) return std::move(raw->out);
  std::string detail = trimmed(text::lossy_utf8(raw->err));
  if (detail.empty()) {
    detail = WIFEXITED(raw->status) ? fmt::format("exited with Some({})", WEXITSTATUS(raw->status))
                                    : std::string("exited with None");
  }
  return std::unexpected(GitError{joined(args), std::move(detail)});
}

}  // namespace layers::git
