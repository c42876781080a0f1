#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usage/sample/sample.h"

// The transcript roots: the folders below which each agent writes its
// transcripts. Pure functions; safe from any thread.
namespace usage::scan {

struct Root {
  Agent agent = Agent::ClaudeCode;
  std::filesystem::path dir;           // searched recursively
  std::optional<std::string> account;  // the agent account; absent for the default roots

  friend bool operator==(const Root&, const Root&) = default;
};

// Reads one environment variable; nothing when it is unset. Callers hand
// down the environment they read at start-up (or a terminal's).
using EnvReader = std::function<std::optional<std::string>(std::string_view)>;

// The default roots below `home`, in agent order (Claude Code homes, Codex,
// Gemini CLI, Copilot CLI), kept only when the folder exists (a link to a
// folder counts). Variable values are trimmed and a blank one counts as
// unset; an empty or relative item of CLAUDE_CONFIG_DIR, a relative
// variable value and a relative home give no root, so no root ever depends
// on the working folder.
std::vector<Root> default_roots(const std::filesystem::path& home, const EnvReader& env);

// The Gemini CLI transcript folder of a base folder: base/.gemini/tmp.
std::filesystem::path gemini_logs(const std::filesystem::path& base);

}  // namespace usage::scan
