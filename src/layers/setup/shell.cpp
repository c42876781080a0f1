#include <fcntl.h>

#include <system_error>


#include "layers/setup/exit_words.h"
#include "layers/setup/setup.h"
#include "platform/sys/descendants.h"
#include "platform/sys/error.h"
#include "platform/sys/folders.h"
#include "platform/sys/process.h"
#include "platform/text/utf8.h"

namespace layers::setup {

namespace {

namespace fs = std::filesystem;
constexpr auto kPollEvery = std::chrono::milliseconds(100);

using Command = LayerError::Command;

LayerError unprepared(std::string text) { return LayerError::command(Command{Command::Kind::Unprepared, {}, std::move(text), {}}); }

LayerError system_error(int code) { return unprepared(sys::Error::from_errno(code).text()); }

std::string minutes_of(std::chrono::nanoseconds limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::minutes>(limit).count());
}

}  // namespace

std::expected<std::string, LayerError> run_shell_within(std::string_view command, const fs::path& folder,
                                                        const EnvList& env, const fs::path& log, bool capture,
                                                        std::chrono::nanoseconds limit) {
  if (log.has_parent_path()) {
    if (auto made = sys::make_folders(log.parent_path(), sys::kPrivateFolderMode); !made) {
      return std::unexpected(unprepared(made.error().text()));
    }
  }
  auto log_file = sys::open_file(log.string(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (!log_file) return std::unexpected(system_error(log_file.error().code()));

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

  // After the shell's own end, what it left in the background may still
  // hold standard output open (a server started with "&"): the output is
  // complete when that lets go, or the time limit ends all it started.
  shell.timeout = std::chrono::ceil<std::chrono::milliseconds>(limit);

  auto spawned = sys::Child::spawn(shell);
  const auto ended = [&](Command::Kind kind, std::string detail, std::string shown_log = {}) {
    return LayerError::command(Command{kind, std::string(command), std::move(detail), std::move(shown_log)});
  };
  if (!spawned) return std::unexpected(ended(Command::Kind::NotStarted, spawned.error().text()));
  sys::Child& child = *spawned;
  const pid_t pid = child.pid();
  const auto too_long = [&] { return ended(Command::Kind::TooLong, minutes_of(limit)); };
  const auto failed = [&](const sys::ExitStatus& status) {
    return ended(Command::Kind::Failed, exit_words(status), log.string());
  };

  for (;;) {
    auto done = child.wait_for(kPollEvery);
    if (!done) return std::unexpected(system_error(done.error().code()));
    if (*done) {
      const sys::Output& output = **done;
      if (output.timed_out) {
        // All it started, what left its process group included: no part
        // of the command is left running.
        started.end_all(pid);
        return std::unexpected(too_long());
      }
      if (!output.status.success()) return std::unexpected(failed(output.status));
      return text::lossy_utf8(output.stdout_data);
    }
    // Killed at its limit, its readers not done yet: the same as above.
    if (child.timed_out()) {
      started.end_all(pid);
      child.run_on();
      return std::unexpected(too_long());
    }
    // A failed shell is not waited for past its end: what it left running
    // goes on, its output read and dropped.
    if (const auto status = child.exit_status(); status && !status->success()) {
      child.run_on();
      return std::unexpected(failed(*status));
    }
  }
}

std::expected<std::string, LayerError> run_shell(std::string_view command, const fs::path& folder, const EnvList& env,
                                                 const fs::path& log, bool capture) {
  return run_shell_within(command, folder, env, log, capture, kSetupLimit);
}

std::optional<std::string> run_setup(std::string_view command, const fs::path& folder, const EnvList& env,
                                     const fs::path& log, std::chrono::nanoseconds limit) {
  auto ran = run_shell_within(command, folder, env, log, false, limit);
  if (!ran) return ran.error().text();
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

std::expected<std::string, LayerError> run_capture(std::string_view command, const fs::path& folder,
                                                   const EnvList& env, const fs::path& log,
                                                   std::chrono::nanoseconds limit) {
  auto output = run_shell_within(command, folder, env, log, true, limit);
  if (!output) return output;
  std::string value = last_nonblank_line(*output);
  if (value.empty()) return std::unexpected(LayerError::command(Command{Command::Kind::Silent, std::string(command), {}, {}}));
  return value;
}

}  // namespace layers::setup
