// The agent launch: a draft of it taken through its steps (steps.h) in the
// order they must run; the first refusal ends it, and nothing is written
// for a refused launch.
#include "korvale-desktop/crew/launch/launch_for.h"

#include "korvale-desktop/crew/launch/steps/steps.h"
#include "korvale-desktop/crew/launch/launch_memory.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::crew::launch {
bool LaunchMemory::codex_hooks_offered_before(const std::filesystem::path& home) {
  std::lock_guard hold(mutex_);
  return codex_hooks_offered_.contains(home);
}

bool LaunchMemory::offer_codex_hooks(const std::filesystem::path& home) {
  std::lock_guard hold(mutex_);
  return codex_hooks_offered_.insert(home).second;
}

// Shell, a custom command and a plain terminal are not among the seven
// agent kinds; the test is by kind, not by the manifests in force.
bool agent_kind(const model::node::AgentPreset& kind) {
  return !std::holds_alternative<model::node::preset::Shell>(kind) && !kind.is_custom();
}

std::string text_of(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

std::optional<std::string> value_of(std::span<const std::pair<std::string, std::string>> env, std::string_view name) {
  for (const auto& [key, value] : env) {
    if (key == name) return value;
  }
  return std::nullopt;
}

bool runs_in_sandbox(const model::workspace::WorkspaceDocument& document, const model::StoredNode& node) {
  if (!node.agent_preset || !agent_kind(*node.agent_preset)) return false;
  if (document.remote_binding || node.host) return false;
  auto config = layers::setup::load_config(document.workspace.project_root);
  return config && config->sandbox.has_value();
}

std::expected<AgentCommand, LaunchError> launch_for(const model::workspace::WorkspaceDocument& document,
                                                    const model::StoredNode& node, std::string_view peer_id,
                                                    const BridgeParts& parts, const LaunchContext& context) {
  LaunchDraft draft{.document = document, .node = node, .peer_id = peer_id, .parts = parts, .context = context};
  for (const LaunchStep step : kLaunchSteps) {
    if (auto done = step(draft); !done) return std::unexpected(std::move(done.error()));
  }
  return std::move(draft.command);
}

}  // namespace korvale_desktop::crew::launch
