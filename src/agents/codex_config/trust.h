#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// What the user's own Codex "config.toml" already decided: whether the
// launch's lifecycle hooks are trusted, and whether Codex picks its sandbox
// from the user's project trust. A text that does not parse decides nothing.
namespace agents::launch {

// The five hook events a launch wires, in the order they are checked.
inline constexpr std::string_view kLaunchHookEvents[] = {"user_prompt_submit", "permission_request", "post_tool_use",
                                                         "stop", "interrupt"};

// True when [hooks.state] holds a trust record (a non-empty trusted_hash)
// for each of the five launch hooks.
bool codex_hooks_trusted(std::string_view config_toml);

// True when nothing in the file takes the sandbox choice from Codex's
// project trust and the first entry for the launch folder (or, in a linked
// working tree, the main tree's root) has a trust level of "trusted" or
// "untrusted", or no entry names either folder (Codex asks at its start).
bool codex_sandbox_left_to_codex(std::string_view config_toml, const std::filesystem::path& launch_folder,
                                 const std::optional<std::filesystem::path>& main_root);

}  // namespace agents::launch
