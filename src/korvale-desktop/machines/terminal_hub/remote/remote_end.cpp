// Ending a remote machine's service: over a fresh transport when it does
// not answer (`--end-service` and its answer line), or over the live
// connection when the hub replaces an out-of-date one.
#include <fmt/format.h>

#include "diag/logging.h"
#include "host_client/remote_end.h"
#include "korvale-desktop/desk/askpass/broker.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace remote = host_client::remote;
namespace end = host_client::remote::end;
namespace launcher = host_client::launcher;
namespace outcome = restart_service::end_outcome;
using restart_service::EndOutcome;
using namespace std::chrono_literals;

constexpr auto kEndLimit = 60s;
constexpr auto kCloseWait = 10s;

// The ssh and WSL builders can fail with a ClientError, which is turned into its text so that all
// three kinds of target share one error type.
std::expected<sys::Command, std::string> end_command(const RemoteTarget& target, const RemoteEnv& askpass,
                                                     std::optional<std::uint32_t> pid) {
  auto texts = [](std::expected<sys::Command, ClientError> built) -> std::expected<sys::Command, std::string> {
    if (!built) return std::unexpected(built.error().text());
    return std::move(*built);
  };
  if (const auto* ssh = std::get_if<remote_target::Ssh>(&target)) {
    return texts(end::end_service_command(ssh->host, ssh->port, ssh->server, askpass, pid));
  }
  if (const auto* wsl = std::get_if<remote_target::Wsl>(&target)) {
    return texts(end::wsl_end_service_command(wsl->distro, wsl->server, pid));
  }
  // The one kind left; std::get would throw for a new kind of target that has no branch above.
  const auto& stand_in = std::get<remote_target::StandIn>(target);
  return end::local_end_service_command(stand_in.program, stand_in.state_dir, pid);
}

}  // namespace

// Makes one end run and sorts what came of it. An unexpected result means the run could not be
// made at all (no target yet, no command, a run that failed); whatever a finished or timed-out run
// showed is an EndOutcome. Without a pid the far service is only named, and the pid of that
// Running line then ends it in a second run.
RemoteEndResult remote_end_run(Inner& inner, std::string_view label, const RemoteEnv& askpass,
                               std::optional<std::uint32_t> pid) {
  // A copy, so the new reason holds for this run only and the caller's environment keeps its own.
  RemoteEnv asking = askpass;
  std::shared_ptr<std::function<bool()>> hold;
  const auto served = inner.remote.copy();
  if (asking) {
    asking->reason = fmt::format("Restarting Korvale's terminal service on {}", label);
    if (auto broker = served ? served->broker : nullptr) {
      // The callback owns the broker and a copy of the token, so it stays valid even if the hub's
      // remote settings are replaced during the run. Without askpass or a broker, hold stays null.
      hold = std::make_shared<std::function<bool()>>(
          [broker = std::move(broker), token = asking->token] { return broker->waiting(token); });
    }
  }
  const auto target = inner.provisioned_target.copy();
  if (!target) {
    return std::unexpected(fmt::format(
        "Korvale hasn't reached its server on {0} yet, so it can't restart the service there. End korvaled on {0} by "
        "hand.",
        label));
  }
  auto command = end_command(*target, asking, pid);
  if (!command) return std::unexpected(command.error());
  auto run = end::run_end(std::move(*command), target->ssh(), hold, kEndLimit);
  if (!run) return std::unexpected(run.error().text());
  if (run->timed_out) return EndOutcome{outcome::TimedOut{}};

  // An answer line counts only when the exit status agrees: 1 for a refusal, 0 for any other line.
  // So "ended" with status 1 is Failed, and so is "refused" with status 0 or a run that didn't
  // exit by itself.
  if (auto line = end::last_end_line(run->stdout_text)) {
    const int wanted = line->refused() ? 1 : 0;
    if (run->exited && run->code == wanted) return EndOutcome{outcome::Line{std::move(*line)}};
    return EndOutcome{outcome::Failed{}};
  }
  // Only a run without an answer line gets here, so stderr has to explain it: first as trouble of
  // ssh itself, then as a server that doesn't know the flag.
  if (auto advice = remote::explain_ssh(run->stderr_text)) return EndOutcome{outcome::Host{std::move(*advice)}};
  if (run->stderr_text.find("unknown argument --end-service") != std::string::npos) {
    return EndOutcome{outcome::TooOld{}};
  }
  return EndOutcome{outcome::Failed{}};
}

// An error's text is passed on unchanged. The pid is used only for a server too old to end itself,
// where the user has to end that process by hand.
std::string end_remote_text(const RemoteEndResult& result, std::string_view label, std::uint32_t pid) {
  const std::string on = fmt::format(" on {}", label);
  const auto failed = fmt::format("Korvale couldn't check the terminal service{}, so it ended nothing.", on);
  if (!result) return result.error();
  if (const auto* line = std::get_if<outcome::Line>(&*result)) {
    if (std::holds_alternative<end::Ended>(line->line)) return fmt::format("The terminal service{} was restarted", on);
    if (std::holds_alternative<end::NotRunning>(line->line)) {
      return fmt::format("The terminal service{} had already stopped; starting a new one", on);
    }
    if (const auto* refused = std::get_if<end::Refused>(&line->line)) {
      return restart_service::refusal_text(*refused, label);
    }
    return failed;  // still running: nothing was ended
  }
  if (const auto* host = std::get_if<outcome::Host>(&*result)) return host->text;
  if (std::holds_alternative<outcome::TooOld>(*result)) {
    return fmt::format("{0}'s Korvale server can't restart its service. End process {1} on {0}, or update Korvale there.",
                       label, pid);
  }
  // Unlike the failed text, this one can't say that nothing was ended: the far side may have acted
  // before the time ran out.
  if (std::holds_alternative<outcome::TimedOut>(*result)) {
    return fmt::format("Korvale couldn't tell whether the terminal service on {} was restarted. It's connecting again.",
                       label);
  }
  return failed;
}

// The state is set and the wake sent before the run, because the run blocks this thread while the
// far side is asked. Each result becomes a notice, errors included, but only an outcome is logged.
// The restarting flag is still set on return, even when nothing was ended.
void end_remote(Inner& inner, std::string_view label, const RemoteEnv& askpass, std::uint32_t pid) {
  inner.local_service.set(service_probe::NotRunning{});
  inner.restarting.store(true);
  inner.state.set(hub_state::Starting{});
  inner.wake();
  const auto result = remote_end_run(inner, label, askpass, pid);
  if (result) diag::info(kLog, "remote terminal service end", {{"pid", pid}, {"outcome", result->word()}});
  tell(inner, end_remote_text(result, label, pid));
}

// True means the host took the request, not that it is gone: a transport still open after
// kCloseWait is only logged. A failed request and a refusal both give false.
bool stop_server(const HostClient& client, bool force, host_client::remote::TransportGuard& transport) {
  auto reply = launcher::request_shutdown(client, !force);
  if (!reply) {
    diag::warn(kLog, "could not stop the host's terminal service", {{"error", reply.error().text()}});
    return false;
  }
  if (std::holds_alternative<launcher::Refused>(*reply)) return false;
  if (!transport.wait_closed(kCloseWait)) diag::warn(kLog, "the host's terminal service did not stop in time");
  return true;
}

}  // namespace korvale_desktop::machines::terminal_hub
