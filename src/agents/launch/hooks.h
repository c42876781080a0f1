#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The hooks through which each kind of agent reports its turns to the canvas:
// settings texts, configuration overrides and the files written beside a
// launch. Every hook does nothing outside Korvale's own terminals: the
// command forms run only when the terminal names the tool
// (KORVALE_BRIDGE_CLI) or pass "--if-bridged", and the HTTP form carries the
// terminal's own peer token.
//
//   args.push_back("--settings");
//   args.push_back(port ? claude_http_hook_settings(*port) : claude_hook_settings());
//
// Texts are compact JSON or TOML, byte for byte what the agents are given.
namespace agents::launch {

// Claude Code's "--settings" value running the tool for every event.
std::string claude_hook_settings();
// The same with the events after SessionStart posted to the host service's
// hook endpoint on `port`.
std::string claude_http_hook_settings(std::uint16_t port);

// Codex's "notify=[...]" override running the tool's codex-notify verb,
// chaining the user's own notify command after it.
std::string codex_tool_notify(std::string_view cli, std::span<const std::string> user_notify);
// The override for another machine, whose tool path is unknown here: a shell
// finds the tool through the terminal's variable.
std::string codex_host_notify();
// The user's own notify command in the text of a Codex config.toml; empty
// when there is none, when it is not an array of strings, when the text
// does not parse, or when it already is a launch's own chain.
std::vector<std::string> codex_user_notify(std::string_view config_toml);
// Ten arguments, "-c" and a hooks override for each lifecycle event.
std::vector<std::string> codex_hook_overrides();

// Grok's "hooks/korvale-session.json".
std::string grok_hook_file(std::string_view cli);

// The Copilot plugin folder's "plugin.json" and "hooks.json".
std::string_view copilot_plugin_manifest();
std::string copilot_hook_file(std::string_view cli);

// The Gemini extension folder's "gemini-extension.json" and "hooks/hooks.json".
std::string_view gemini_extension_manifest();
std::string gemini_hook_file_for(std::string_view cli);

}  // namespace agents::launch
