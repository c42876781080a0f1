/*
 * Walks the built-in presets and looks each one up by its key, so the result keeps the list's
 * order and a kind without a manifest shortens it, where scan() lists such a kind as false.
 */
#include "korvale-desktop/crew/launch/installed/agent_programs.h"

#include "korvale-desktop/crew/manifests/manifests.h"

namespace korvale_desktop::crew::launch {

std::vector<std::pair<model::node::AgentPreset, std::string>> agent_programs(const manifests::Manifests& manifests) {
  std::vector<std::pair<model::node::AgentPreset, std::string>> programs;
  for (const auto& preset : model::node::AgentPreset::built_in()) {
    if (std::holds_alternative<model::node::preset::Shell>(preset)) continue;
    if (const auto* manifest = manifests::find(manifests, preset.key())) programs.emplace_back(preset, manifest->program);
  }
  return programs;
}

}  // namespace korvale_desktop::crew::launch
