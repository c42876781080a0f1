// The launch's first steps: which agent, whether anything refuses it before
// its own files are looked at, and its tool, account and Codex home.
#include <fmt/format.h>

#include "agents/codex_config/home.h"
#include "agents/launch/hooks.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/local_files.h"
#include "korvale-desktop/crew/launch/steps/steps.h"
#include "korvale-desktop/crew/policy/policy.h"

namespace korvale_desktop::crew::launch {

namespace preset = model::node::preset;

// Uses the label, so take_kind has to run before a step that may refuse.
std::unexpected<LaunchError> LaunchDraft::refuse(std::string_view reason) const {
  return std::unexpected(LaunchError::refused(fmt::format("{} can't start: {}", label, reason)));
}

std::unexpected<LaunchError> LaunchDraft::sandbox_refusal(std::string_view reason) const {
  return std::unexpected(LaunchError::refused(fmt::format("{} can't start in its sandbox: {}", label, reason)));
}

// A node without a preset is launched as a shell. The label and name set here go into later
// messages and into the pause, policy and manifest lookups.
StepDone take_kind(LaunchDraft& d) {
  d.kind = d.node.agent_preset.value_or(model::node::AgentPreset{preset::Shell{}});
  d.label = std::string(d.kind.label());
  d.name = std::string(d.kind.key());
  return {};
}

StepDone check_pause(LaunchDraft& d) {
  // Without loaded manifests nothing counts as paused.
  if (auto reason = d.context.manifests ? d.context.manifests->paused(d.name) : std::nullopt) {
    return std::unexpected(LaunchError::refused(fmt::format("{} is paused: {}", d.label, *reason)));
  }
  return {};
}

StepDone apply_role(LaunchDraft& d) {
  // The role changes the draft's options, not the node's own settings. Without a role they stay
  // just as the node has them.
  d.options = d.node.agent_launch;
  if (!d.node.agent_role) return {};
  const auto library = d.context.role_library ? d.context.role_library()
                                              : std::vector<agents::roles::AgentRole>{};
  d.role = agents::roles::resolve(*d.node.agent_role, library);
  // A role can only tighten the options. A node that skips permissions loses that under a
  // read-only role, under a role that asks for permissions, or when the node is read-only itself.
  if (d.role->rules.read_only) {
    d.options.read_only = true;
    d.options.skip_permissions = false;
  } else if (d.options.read_only || d.role->rules.ask_permissions) {
    d.options.skip_permissions = false;
  }
  return {};
}

StepDone check_managed_limits(LaunchDraft& d) {
  d.remote = d.document.remote_binding.has_value() || d.node.host.has_value();
  // The limits are read from this machine's files, so a launch on another host leaves d.limits
  // unfilled and goes unchecked here.
  if (d.remote) return {};
  d.limits = agents::native::read_from(d.context.etc / "claude-code", d.context.etc / "codex");
  if (auto refusal = agents::native::check(d.kind, d.options, d.limits)) return d.refuse(*refusal);
  return {};
}

// A refused launch leaves no account folder, key record, hook or
// instruction file behind. A configuration that does not load counts as
// no sandbox here, and is refused in its own words further on when the
// policy lets it through.
StepDone check_policies(LaunchDraft& d) {
  // Runs before the shell returns early, so d.layers and d.sandboxed are set for shells too.
  d.layers = layers::setup::load_config(d.document.workspace.project_root);
  d.sandboxed = !d.remote && agent_kind(d.kind) && d.layers && d.layers->sandbox.has_value();
  if (std::holds_alternative<preset::Shell>(d.kind)) return {};
  const auto& in_force = d.context.policy;
  if (in_force) {
    // A policy that reports a problem refuses the launch outright. With no policy object at all, a
    // default Effective is checked instead.
    if (const auto& problem = in_force->problem()) return d.refuse(*problem);
  }
  const entitlement::Effective policy = in_force ? in_force->effective() : entitlement::Effective{};
  // Read-only wins over skipping permissions. This matters for a node without a role, where
  // apply_role returned early and both options may still be set.
  if (auto refusal = policy.check_launch({.model = d.node.agent_model,
                                          .preset = d.name,
                                          .skip_permissions = d.options.skip_permissions && !d.options.read_only,
                                          .sandboxed = d.sandboxed})) {
    return d.refuse(*refusal);
  }
  return {};
}

StepDone find_tool_and_manifest(LaunchDraft& d) {
  d.cli = d.remote ? std::nullopt : d.context.programs->cli_path();
  d.manifests = manifests::manifests_of(d.context.manifests.get());
  // Looked up by the name from take_kind. The result may be empty, and the next two steps then do
  // nothing.
  d.manifest = manifests::find(d.manifests, d.name);
  return {};
}

StepDone wait_for_version(LaunchDraft& d) {
  if (d.remote || !d.manifest) return {};
  const auto& m = *d.manifest;
  const bool by_version = m.http_hooks_from || m.lifecycle_hooks_from || m.bridge_sandbox_from ||
                          m.bridge_sandbox_linux_from;
  // A manifest with none of the four version fields never waits, since its wiring does not depend
  // on the version.
  if (!by_version || d.context.programs->version_settled(m.program)) return {};
  // Not found along the path in force: the launch waits for the look along
  // the login shell's PATH as a missing program (find_program), and its
  // version is probed along that path before it goes.
  if (!d.context.programs->resolve_launch(m.program)) return {};
  // The kind is Waiting and not a refusal, so a caller can tell a launch that may still go from
  // one that was turned down.
  return std::unexpected(
      LaunchError{LaunchError::Kind::Waiting, fmt::format("Waiting: finding which {} is installed", m.label)});
}

StepDone take_account(LaunchDraft& d) {
  if (!d.node.agent_account_id || !d.manifest) return {};
  if (!d.context.accounts) return d.refuse("accounts are not loaded");
  auto part = d.context.accounts->account_part(*d.manifest, *d.node.agent_account_id, d.peer_id, d.remote);
  if (!part) {
    // Passed on as it is, because refuse() would turn the waiting error into a refusal.
    if (part.error().waiting()) return std::unexpected(part.error());
    return d.refuse(part.error().text);
  }
  d.account = std::move(*part);
  return {};
}

StepDone find_codex_home(LaunchDraft& d) {
  const LaunchEnvironment& env = d.context.environment;
  d.codex = std::holds_alternative<preset::Codex>(d.kind);
  if (d.codex) {
    // The login value starts as not consulted, and stays so for remote launches or when the login
    // environment is switched off. Unavailable is a different state: it would be consulted, but
    // there is no state root to read it from.
    agents::launch::LoginCodexHome login{agents::launch::LoginCodexHome::NotConsulted{}};
    if (!d.remote && !env.no_login_env) {
      login = d.context.state_root ? local_files::login_codex_home(*d.context.state_root)
                                   : agents::launch::LoginCodexHome{agents::launch::LoginCodexHome::Unavailable{}};
    }
    // Reads CODEX_HOME from the account's variables, so take_account must have run first. The
    // folder and the config text below both follow from this choice.
    d.codex_home =
        agents::launch::codex_home_for_terminal(value_of(d.account.set, "CODEX_HOME"), login, env.codex_home, env.home);
    d.codex_folder = local_files::folder_of(*d.codex_home);
    d.codex_config = local_files::codex_config_text(d.codex_folder);
  }
  // For other agents the config text is empty, so a Codex setting does not reach them.
  d.user_notify = agents::launch::codex_user_notify(d.codex ? d.codex_config : "");
  return {};
}

}  // namespace korvale_desktop::crew::launch
