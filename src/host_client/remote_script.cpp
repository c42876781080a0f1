/*
 * Runs one script through `sh`, on this machine, in a WSL distribution or over ssh, and turns each
 * way it can fail into a ClientError. `build` picks the command line for the kind of shell,
 * `run_script` spawns it and feeds it the input file through `copy_into`, and `failed_run` words a
 * bad exit. The pipe is written to its end before the child is waited for, and an upload error is
 * reported ahead of a time-out or an exit status.
 */
#include "host_client/remote_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "host_client/redial.h"
#include "platform/errors/try.h"
#include "platform/sys/process.h"
#include "platform/sys/sigpipe_guard.h"
#include "platform/text/utf8.h"

namespace host_client::remote {

namespace {

constexpr std::size_t kCopyChunk = 65'536;
// The scripts print a few lines; a far side that prints without end is cut.
constexpr std::size_t kOutputCap = 1 << 20;

// The command is ready to spawn; `program` is the bare tool name handed to `missing_tool` when the
// spawn fails.
struct Built {
  sys::Command command;
  std::string program;
};

std::expected<Built, ClientError> build(const HostShell& shell, std::string_view script) {
  struct Visit {
    std::string_view script;
    std::expected<Built, ClientError> operator()(const HostShell::Local& local) const {
      sys::Command command{.program = "sh", .args = {"-c", std::string(script)}};
      command.env["HOME"] = local.home.string();
      return Built{std::move(command), "sh"};
    }
    std::expected<Built, ClientError> operator()(const HostShell::Wsl& wsl) const {
      // A distribution name that does not pass ends here, before any process is started.
      if (auto bad = check_distro(wsl.distro)) return std::unexpected(*bad);
      sys::Command command{.program = "wsl.exe",
                           .args = {"--distribution", wsl.distro, "--exec", "sh", "-c", std::string(script)}};
      return Built{std::move(command), "wsl.exe"};
    }
    std::expected<Built, ClientError> operator()(const HostShell::Ssh& ssh) const {
      auto command = TRY(ssh_base(ssh.host, ssh.port, ssh.askpass));
      // These options must come before the `--` below, since ssh reads what follows the host as
      // the remote command. With ControlMaster=no this run uses the master's socket and does not
      // become a master itself.
      if (ssh.through)
        command.args.insert(command.args.end(),
                            {"-o", "ControlMaster=no", "-o", "ControlPath=" + ssh.through->string()});
      // Ends the options, so the next word is taken as the host even if it starts with a dash.
      command.args.emplace_back("--");
      command.args.emplace_back(ssh.host);
      // ssh sends one string that the far login shell parses again. The single quotes keep the
      // script one argument of `sh -c`, so the script must hold no single quote of its own. The
      // other two kinds pass it as a plain argument.
      command.args.push_back("sh -c '" + std::string(script) + "'");
      return Built{std::move(command), "ssh"};
    }
  };
  return std::visit(Visit{script}, shell.where);
}

// The whole file into the pipe; the error text on failure.
std::optional<std::string> copy_into(int from, sys::Fd to) {
  sys::SigpipeGuard guard;
  char buffer[kCopyChunk];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return sys::Error::last().text();
    if (got == 0) return std::nullopt;
    // A pipe may take less than it is offered: of 65536 bytes read, a write of 4096 leaves `put`
    // at 4096 and the next one offers 61440 from there.
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::write(to.get(), buffer + put, static_cast<std::size_t>(got - put));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (errno == EPIPE) guard.note_epipe();
        return sys::Error::last().text();
      }
      // Without this a write that makes no progress would loop for ever.
      if (n == 0) return std::string("the pipe took no bytes");
      put += n;
    }
  }
}

// ssh ends with 255 when it is ssh that failed (no connection, no sign-in),
// never the script on the host: its own words, not the host's.
constexpr int kSshFailed = 255;

// Known ssh troubles come first, as advice. Otherwise the run is a protocol error quoting the
// host, unless it went over ssh and ended with 255.
ClientError failed_run(const HostShell& shell, const sys::Output& out) {
  const std::string errors = ::text::lossy_utf8(out.stderr_data);
  if (auto advice = explain_ssh(errors)) return ClientError::host(*advice);
  const std::string said = redact_tokens(without_key_notes(errors));
  ClientError error = ClientError::protocol("the host said: " + said);
  if (const auto* ssh = std::get_if<HostShell::Ssh>(&shell.where); ssh && out.status.code == kSshFailed) {
    error = ClientError::host(fmt::format("ssh to {} failed: {}", ssh->host, said));
  }
  // The way there was open, whatever the far side printed.
  if (took_login(errors)) error.mark_after_login();
  return error;
}

}  // namespace

std::expected<std::string, ClientError> run_script(const HostShell& shell, std::string_view script,
                                                   const std::optional<std::filesystem::path>& input,
                                                   std::chrono::milliseconds limit) {
  auto built = build(shell, script);
  if (!built) return std::unexpected(built.error());
  sys::Command& command = built->command;
  command.stdin_mode = input ? sys::StdinMode::Pipe : sys::StdinMode::Null;
  command.output_cap = kOutputCap;
  // Its own group, so the time limit ends ssh and whatever it started.
  command.group = sys::ProcessGroup::NewGroup;
  command.timeout = limit;

  sys::Fd file;
  if (input) {
    // Opened before the spawn, so an unreadable input starts no process. O_CLOEXEC keeps the
    // descriptor out of the child.
    file = sys::Fd(::open(input->c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
      return std::unexpected(
          ClientError::protocol(fmt::format("{}: {}", ::text::lossy_utf8(input->string()), sys::Error::last().text())));
    }
  }

  auto child = sys::Child::spawn(command);
  if (!child) return std::unexpected(missing_tool(built->program, child.error(), shell.description()));

  std::optional<std::string> upload_error;
  if (input) upload_error = copy_into(file.get(), child->take_stdin());  // closed here: the script sees its end
  // The input is incomplete, so the script is not left to finish with it. The wait below still
  // follows, to collect the error output.
  if (upload_error) (void)child->kill();

  auto out = child->wait();
  if (!out) return std::unexpected(ClientError::protocol(out.error().text()));
  if (upload_error) {
    // A far side that went away mid-upload says why on its error output.
    const std::string errors = ::text::lossy_utf8(out->stderr_data);
    if (auto advice = explain_ssh(errors)) return std::unexpected(ClientError::host(*advice));
    const std::string said = redact_tokens(without_key_notes(errors));
    return std::unexpected(
        ClientError::protocol("uploading the server: " + *upload_error + (said.empty() ? "" : ": " + said)));
  }
  if (out->timed_out) {
    return std::unexpected(ClientError::protocol(fmt::format(
        "the host did not finish within {} s", std::chrono::duration_cast<std::chrono::seconds>(limit).count())));
  }
  if (!out->status.success()) return std::unexpected(failed_run(shell, *out));
  return ::text::lossy_utf8(out->stdout_data);
}

}  // namespace host_client::remote
