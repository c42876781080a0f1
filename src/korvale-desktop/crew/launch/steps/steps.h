#pragma once

#include <expected>
#include <filesystem>
#include <span>

#include "korvale-desktop/crew/launch/steps/draft.h"

// The steps of an agent launch, in the order they run (kLaunchSteps): each
// reads what the steps before it found in the draft and adds its own, or
// refuses. Every check that can refuse comes before anything is written for
// the agent, so a refused launch leaves no file behind.
namespace korvale_desktop::crew::launch {

using StepDone = std::expected<void, LaunchError>;
using LaunchStep = StepDone (*)(LaunchDraft&);

// ---- the agent (agent_steps.cpp)
// The node's agent kind (a shell without one) and its names.
StepDone take_kind(LaunchDraft& d);
// Refused while the remote configuration pauses the kind.
StepDone check_pause(LaunchDraft& d);
// The node's role, which may make it read-only or make it ask permissions.
StepDone apply_role(LaunchDraft& d);
// Where it runs; on this computer, the managed agent settings' limits.
StepDone check_managed_limits(LaunchDraft& d);
// The policies in force, asked before anything of the agent is looked up or
// written; reads the layers configuration to judge the sandbox as the
// launch will.
StepDone check_policies(LaunchDraft& d);
// The command-line tool of this computer and the kind's manifest.
StepDone find_tool_and_manifest(LaunchDraft& d);
// An agent whose wiring depends on its version waits for the versions
// probe to answer for it.
StepDone wait_for_version(LaunchDraft& d);
// The account the node names, its key read (or waited for).
StepDone take_account(LaunchDraft& d);
// Codex's home and configuration, and the user's own notify command.
StepDone find_codex_home(LaunchDraft& d);

// ---- the sandbox, the bridge and the hooks (bridge_steps.cpp)
// A layers configuration that did not read refuses now, in its own words.
StepDone check_layers_config(LaunchDraft& d);
// The project's sandbox setup as the user trusted it, also without a table.
StepDone check_sandbox_trust(LaunchDraft& d);
// In the container: the tool mounted at its place there and the layer's socket.
StepDone mount_sandbox_bridge(LaunchDraft& d);
// The hook port, when the installed agent speaks the HTTP hooks.
StepDone pick_hook_port(LaunchDraft& d);
// Codex's lifecycle hooks: once trusted, or offered once per home.
StepDone offer_lifecycle_hooks(LaunchDraft& d);
// The bridge plan for an agent that sandboxes itself, and the listening
// sockets that gate it.
StepDone plan_bridge(LaunchDraft& d);

// ---- the command (command_steps.cpp)
// A session the agent never wrote down starts afresh.
StepDone check_session_kept(LaunchDraft& d);
// The agents' homes and this terminal's own folder.
StepDone find_homes(LaunchDraft& d);
// The agent's command line and variables from its manifest.
StepDone build_command(LaunchDraft& d);
// Codex features the user's own arguments pick keep the bridge out.
StepDone withhold_bridge_for_features(LaunchDraft& d);
// The bridge's own address for the agent's sandbox.
StepDone give_bridge_address(LaunchDraft& d);
// Codex reads the home the bridge profile was checked against.
StepDone pin_codex_home(LaunchDraft& d);
// In the sandbox, the engine (or the tool's sandbox-run verb) runs it.
StepDone wrap_in_sandbox(LaunchDraft& d);
// The program, found before anything is written.
StepDone find_program(LaunchDraft& d);
// The files the agent needs, written once nothing can refuse the launch.
StepDone write_agent_files(LaunchDraft& d);
// This computer's wider PATH, outside the sandbox only.
StepDone widen_path(LaunchDraft& d);

inline constexpr LaunchStep kLaunchSteps[] = {
    take_kind,
    check_pause,
    apply_role,
    check_managed_limits,
    check_policies,
    find_tool_and_manifest,
    wait_for_version,
    take_account,
    find_codex_home,
    check_layers_config,
    check_sandbox_trust,
    mount_sandbox_bridge,
    pick_hook_port,
    offer_lifecycle_hooks,
    plan_bridge,
    check_session_kept,
    find_homes,
    build_command,
    withhold_bridge_for_features,
    give_bridge_address,
    pin_codex_home,
    wrap_in_sandbox,
    find_program,
    write_agent_files,
    widen_path,
};

// ---- shared by the steps (launch_for.cpp)
// One of the seven agent kinds: not a shell, not a custom command.
bool agent_kind(const model::node::AgentPreset& kind);
std::string text_of(const std::filesystem::path& path);
std::optional<std::string> value_of(std::span<const std::pair<std::string, std::string>> env, std::string_view name);

}  // namespace korvale_desktop::crew::launch
