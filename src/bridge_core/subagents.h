#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An agent's own tooling may start a sub-agent for work that an agent wired
// to it on the canvas should do. For such a hook event the bridge supplies
// a refusal that tells the agent to hand the work over instead.
namespace bridge_core::subagents {

// `payload` is the JSON an agent's hook posted; `names` the display names of
// the agents connected to it. The refusal text when a "PreToolUse" event of
// the tool "Task" or "Agent" names one of them as a whole word in its
// description or name (generic names such as "Codex 2" or "Terminal 14"
// never count); nothing otherwise, and nothing for any malformed payload.
std::optional<std::string> refusal(std::string_view payload, const std::vector<std::string>& names);

}  // namespace bridge_core::subagents
