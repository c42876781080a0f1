// The launch's middle steps: the project's sandbox as the user trusts it,
// and how the agent reaches the bridge and the hooks from where it runs.
#include "agents/codex_config/trust.h"
#include "bridge_net/endpoint_name.h"
#include "diag/logging.h"
#include "korvale-desktop/crew/launch/codex_bridge/listeners.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/local_files.h"
#include "korvale-desktop/crew/launch/steps/steps.h"
#include "korvale-desktop/crew/sandbox_trust/sandbox_trust.h"

namespace korvale_desktop::crew::launch {
namespace {

constexpr std::string_view kLog = "korvale_desktop::crew::launch";

std::optional<std::filesystem::path> existing_folder(const std::string& root) {
  if (root.empty()) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) return std::nullopt;
  return std::filesystem::path(root);
}

}  // namespace

// Of the configuration only the `sandbox` table counts here.
StepDone check_layers_config(LaunchDraft& d) {
  if (!d.layers) return d.refuse(d.layers.error().text());
  d.project = std::filesystem::path(d.document.workspace.project_root);
  return {};
}

// Switching the sandbox off is a change of setup like any other.
StepDone check_sandbox_trust(LaunchDraft& d) {
  if (d.remote || !agent_kind(d.kind) || !d.context.state_root) return {};
  const std::optional<sandbox::DockerProfile> profile = d.sandboxed ? d.layers->sandbox : std::nullopt;
  auto trusted = sandbox_trust::check(*d.context.state_root, d.project, sandbox::setup_fingerprint(d.project, profile),
                                      sandbox::passes_host_values(profile));
  if (!trusted) return d.refuse(trusted.error().text());
  return {};
}

StepDone mount_sandbox_bridge(LaunchDraft& d) {
  if (!d.sandboxed) return {};
  if (!d.cli) {
    diag::warn(kLog, "no Linux korvale CLI ships with this build: sandboxed agents run without the bridge");
  } else if (d.context.state_root) {
    d.sandbox_bridge = sandbox::BridgeAccess{
        .cli = *d.cli,
        .endpoint =
            sandbox::BridgeAccess::Socket{local_files::socket_folder(*d.context.state_root) /
                                          bridge_net::endpoint_name(d.parts.workspace, d.parts.canvas, d.parts.layer)}};
    d.cli = std::string(sandbox::kCliInside);
  }
  // Without the bridge the tool is not mounted: a host path means nothing inside.
  if (!d.sandbox_bridge) d.cli.reset();
  return {};
}

StepDone pick_hook_port(LaunchDraft& d) {
  if (!d.remote && !d.sandboxed && d.manifest && d.manifest->http_hooks_from && d.context.state_root &&
      d.context.programs->installed_from(d.manifest->program, d.manifest->http_hooks_from)) {
    d.hook_port = local_files::hook_port(*d.context.state_root);
  }
  return {};
}

// Codex asks the user to trust the hooks it is offered, so they are offered
// once per home; the offer is taken only by a launch that starts, not by
// this build of it.
StepDone offer_lifecycle_hooks(LaunchDraft& d) {
  if (d.remote || d.sandboxed || !d.manifest || !d.manifest->lifecycle_hooks_from || !d.codex_folder ||
      !d.context.programs->installed_from(d.manifest->program, d.manifest->lifecycle_hooks_from)) {
    return {};
  }
  if (agents::launch::codex_hooks_trusted(d.codex_config)) {
    d.lifecycle_hooks = true;
  } else if (!d.options.read_only && !d.context.memory->codex_hooks_offered_before(*d.codex_folder)) {
    d.lifecycle_hooks = true;
    d.hooks_offered_home = *d.codex_folder;
  }
  return {};
}

StepDone plan_bridge(LaunchDraft& d) {
  if (!d.manifest) return {};
  // The project's main checkout costs a git run: asked once, when needed.
  std::optional<std::optional<std::filesystem::path>> main_root;
  const auto main_root_of = [&](const std::filesystem::path& folder) {
    if (!main_root) main_root = main_worktree_root(folder);
    return *main_root;
  };
  const agents::launch::CodexHome no_home{agents::launch::CodexHome::Unverified{}};
  d.plan = bridge_plan(
      BridgePlanInput{.manifest = *d.manifest,
                      .programs = *d.context.programs,
                      .remote = d.remote,
                      .in_container = d.sandboxed,
                      .user_config = d.codex_config,
                      .document = d.document,
                      .codex_home = d.codex_home ? *d.codex_home : no_home,
                      .codex_home_folder = d.codex_folder ? std::optional(text_of(*d.codex_folder)) : std::nullopt,
                      .parts = d.parts,
                      .state_root = d.context.state_root,
                      .etc_codex = d.context.etc / "codex",
                      .main_root = main_root_of},
      d.notice);
  if (d.plan && d.codex) {
    if (auto project = existing_folder(d.document.workspace.project_root)) {
      d.sandbox_left_to_codex =
          agents::launch::codex_sandbox_left_to_codex(d.codex_config, *project, main_root_of(*project));
    }
  }
  if (d.plan && (d.options.read_only || d.sandbox_left_to_codex)) {
    auto gate = check_listeners();
    if (gate.unavailable) {
      diag::warn(kLog, "listening sockets unread: Codex's sandbox isn't let in to the bridge");
      d.plan.reset();
    } else if (gate.refusal) {
      d.notice = LaunchNotice{LaunchNotice::Kind::BridgeWithheld, std::move(*gate.refusal)};
      d.plan.reset();
    } else {
      d.open_ports = std::move(gate.open_ports);
    }
  }
  return {};
}

}  // namespace korvale_desktop::crew::launch
