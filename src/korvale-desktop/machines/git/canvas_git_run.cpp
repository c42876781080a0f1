// One machine's sync run as the stamps start it: the machine's askpass
// token, if its env carries one, ties the run's password prompts to how its
// ssh steps went. The token and the env are never logged.
#include <algorithm>

#include "korvale-desktop/desk/askpass/broker.h"
#include "korvale-desktop/machines/git/canvas_git.h"

namespace korvale_desktop::machines::git {
namespace {

constexpr std::string_view kAskpassToken = "KORVALE_ASKPASS_TOKEN";

// ssh's own words when it refused the answers it was given.
bool refused_by_ssh(std::string_view error) {
  return error.find("Permission denied (") != std::string_view::npos ||
         error.find("Too many authentication failures") != std::string_view::npos;
}

}  // namespace

Askpass askpass_of(std::shared_ptr<const desk::askpass::AskpassServer> broker) {
  if (!broker) return {};
  return Askpass{
      .waiting = [broker](std::string_view token) { return broker->waiting(token); },
      .settle = [broker](std::string_view token, bool ok) { broker->settle(token, ok); },
  };
}

git_sync::SyncOptions settling_options(const git_sync::Remote& remote, const Askpass& askpass,
                                       std::chrono::nanoseconds time_limit) {
  git_sync::SyncOptions options;
  options.time_limit = time_limit;
  const auto token = std::ranges::find_if(remote.env, [](const auto& pair) { return pair.first == kAskpassToken; });
  if (token == remote.env.end()) return options;
  options.paused = std::make_shared<const ::layers::git::Paused>(
      [token = token->second, waiting = askpass.waiting] { return waiting && waiting(token); });
  options.reporter = std::make_shared<const git_sync::Reporter>(
      [token = token->second, settle = askpass.settle](const std::expected<void, std::string>& step) {
        if (!settle) return;
        if (step) {
          settle(token, true);
        } else if (refused_by_ssh(step.error())) {
          settle(token, false);
        }
      });
  return options;
}

git_sync::Report sync_and_settle(const std::filesystem::path& project, const std::string& machine,
                                 const git_sync::Remote& remote, const Askpass& askpass,
                                 const git_sync::Verdict& shared) {
  git_sync::SyncOptions options = settling_options(remote, askpass);
  options.before_transfer = shared;
  return git_sync::sync_machine_with(project, machine, remote, options);
}

}  // namespace korvale_desktop::machines::git
