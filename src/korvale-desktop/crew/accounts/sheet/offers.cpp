/*
 * Reads from the manifests which agents can have accounts and by which kinds. offers holds the
 * rule, one variable of the agent's table for each kind, and account_presets, kind_for_agent and
 * kind_on_open all ask it. Nothing is remembered between calls, so an answer holds only for the
 * manifests passed in.
 */
#include "korvale-desktop/crew/accounts/sheet/offers.h"

namespace korvale_desktop::crew::accounts {

std::string_view chip_label(CredentialKind kind) {
  switch (kind) {
    case CredentialKind::OwnFolder: return "Its own folder";
    case CredentialKind::KeyPool: return "API keys";
    case CredentialKind::Endpoint: return "Another endpoint";
  }
  return {};
}

bool offers(const manifests::Manifests& manifests, const model::node::AgentPreset& preset, CredentialKind kind) {
  // Comes before the lookup by key, so a custom command can't be given the table of an agent with
  // the same key.
  if (preset.is_custom()) return false;
  const agents::manifest::Manifest* manifest = manifests::find(manifests, preset.key());
  if (manifest == nullptr) return false;
  const agents::manifest::AccountVars& vars = manifest->account;
  switch (kind) {
    case CredentialKind::OwnFolder: return !vars.config_dir.empty();
    case CredentialKind::KeyPool: return vars.api_key.has_value();
    case CredentialKind::Endpoint: return vars.base_url.has_value();
  }
  return false;
}

std::vector<model::node::AgentPreset> account_presets(const manifests::Manifests& manifests) {
  std::vector<model::node::AgentPreset> out;
  for (const model::node::AgentPreset& preset : model::node::AgentPreset::built_in()) {
    // Skipped by its type, so a shell manifest that names a folder variable still adds no entry.
    if (std::holds_alternative<model::node::preset::Shell>(preset)) continue;
    for (CredentialKind kind : kKinds) {
      if (offers(manifests, preset, kind)) {
        out.push_back(preset);
        // One kind is enough; without the break an agent with two kinds would be listed twice.
        break;
      }
    }
  }
  return out;
}


std::string agent_label(const std::vector<model::node::AgentPreset>& presets, std::string_view preset_id) {
  for (const auto& preset : presets) {
    if (preset.key() == preset_id) return std::string(preset.label());
  }
  return std::string(preset_id);
}

CredentialKind kind_for_agent(const manifests::Manifests& manifests, const model::node::AgentPreset& chosen,
                              CredentialKind current) {
  if (offers(manifests, chosen, current)) return current;
  // Goes in chip order: an agent with a pool and an endpoint but no folder gets the pool.
  for (CredentialKind kind : kKinds) {
    if (offers(manifests, chosen, kind)) return kind;
  }
  return current;
}

CredentialKind kind_on_open(const manifests::Manifests& manifests, const model::node::AgentPreset& preset,
                            CredentialKind current) {
  return offers(manifests, preset, current) ? current : CredentialKind::OwnFolder;
}

}  // namespace korvale_desktop::crew::accounts
