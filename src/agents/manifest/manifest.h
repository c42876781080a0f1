#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Agent manifests: one TOML document per kind of agent says which program to
// start, which of its options Korvale manages, how a session is resumed,
// which keystrokes answer its approval prompts, which variables carry an
// account, how its sandbox is widened for the bridge and how it is
// installed. Flags, models and guards are data so they can change without
// code.
//
//   auto manifests = agents::manifest::built_in();
//   if (!manifests) log(manifests.error().text());
//   auto own = agents::manifest::parse("my_agent", toml_text);
//
// Install commands are offered to the user as text; nothing here or above
// ever runs them.
namespace agents::manifest {

// How role and orchestrator instructions reach the agent.
struct FlagInstructions {
  std::string flag;  // the instructions text follows this option
  friend bool operator==(const FlagInstructions&, const FlagInstructions&) = default;
};
struct CodexConfigInstructions {  // passed as one of the agent's configuration values
  friend bool operator==(const CodexConfigInstructions&, const CodexConfigInstructions&) = default;
};
struct DirInstructions {
  std::string env;  // the variable that receives the instructions folder
  friend bool operator==(const DirInstructions&, const DirInstructions&) = default;
};
struct NoInstructions {
  friend bool operator==(const NoInstructions&, const NoInstructions&) = default;
};
using InstructionStyle = std::variant<FlagInstructions, CodexConfigInstructions, DirInstructions, NoInstructions>;

// Which hook wiring of the launch builder the agent gets.
enum class HookStyle { ClaudeSettings, CodexNotify, GrokFile, CopilotPlugin, GeminiExtension, None };

struct SessionArgs {
  std::vector<std::string> pick;       // open the agent's own session picker
  std::vector<std::string> resume;     // resume session {id}
  std::vector<std::string> first;      // start a new session under the id {id} Korvale chose
  std::vector<std::string> continue_;  // continue the most recent session ("continue")
  friend bool operator==(const SessionArgs&, const SessionArgs&) = default;
};

// The exact characters typed into the terminal to accept or decline.
struct Approval {
  std::string approve;
  std::string deny;
  friend bool operator==(const Approval&, const Approval&) = default;
};

// The variables through which an account reaches the agent.
struct AccountVars {
  std::vector<std::string> config_dir;  // "NAME" or "NAME=sub-folder"
  std::optional<std::string> api_key;
  std::optional<std::string> base_url;
  std::optional<std::string> token;
  std::vector<std::string> clear;
  friend bool operator==(const AccountVars&, const AccountVars&) = default;
};

struct Install {
  std::optional<std::string> windows;
  std::optional<std::string> unix;
  std::optional<std::string> docs;
  friend bool operator==(const Install&, const Install&) = default;
};

struct Manifest {
  std::string id;
  std::string label;
  std::string program;
  std::string model_flag;
  std::string skip_flag;
  std::vector<std::string> models;
  InstructionStyle instructions;
  HookStyle hooks = HookStyle::None;
  std::vector<std::string> reserved;
  std::vector<std::string> blocked_subcommands;
  SessionArgs session;
  std::optional<Approval> approval;
  // Arguments that let Korvale's own tool run without the program's own
  // check, given to every launch but a read-only one (which has its own).
  // "{own_tool_policy}" in them stands for the path of a file the launch
  // writes with `own_tool_policy` in it (a program that takes such rules
  // only from a file); where no file can be written first, they are left out.
  std::vector<std::string> own_tool_allowed;
  std::optional<std::string> own_tool_policy;
  std::vector<std::string> read_only;
  std::vector<std::string> read_only_windows;
  bool read_only_windows_no_store_powershell = false;
  AccountVars account;
  std::optional<std::string> http_hooks_from;
  std::optional<std::string> lifecycle_hooks_from;
  std::optional<std::string> bridge_sandbox_from;
  std::optional<std::string> bridge_sandbox_until;
  std::string bridge_profile;
  std::vector<std::string> bridge_sandbox;
  std::vector<std::string> read_only_bridge_sandbox;
  std::optional<std::string> bridge_sandbox_linux_from;
  std::optional<std::string> bridge_sandbox_linux_until;
  std::vector<std::string> bridge_sandbox_linux;
  std::vector<std::string> read_only_bridge_sandbox_linux;
  std::vector<std::string> sandbox_choices;
  Install install;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// Why a manifest was refused, under the name it was read as.
struct ManifestError {
  std::string name;
  std::string message;
  // "manifest {name} is invalid: {message}"
  std::string text() const;
  friend bool operator==(const ManifestError&, const ManifestError&) = default;
};

// Reads the TOML text into a manifest, then validates it under `name`. A
// syntax error, a duplicate key, a wrong type, a missing required key or an
// unknown style is refused with the reader's description; keys not named
// above are ignored.
std::expected<Manifest, ManifestError> parse(std::string_view name, std::string_view toml_text);

// The checks of a manifest, in a fixed order; the first failure comes back.
std::expected<void, ManifestError> validate(std::string_view name, const Manifest& manifest);

// A variable name as manifests may give one: non-empty, no leading digit,
// only "A"-"Z", "0"-"9" and "_".
bool env_name(std::string_view text);

// The seven built-in manifests, in the order "claude_code", "codex",
// "open_code", "grok", "antigravity", "copilot_cli", "gemini_cli"; the first
// that fails stops the list.
std::expected<std::vector<Manifest>, ManifestError> built_in();

// The built-in TOML texts with their names, in the order above.
struct BuiltInText {
  std::string_view name;
  std::string_view toml;
};
const std::vector<BuiltInText>& built_in_texts();

}  // namespace agents::manifest
