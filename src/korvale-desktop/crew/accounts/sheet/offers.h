// Which agent programs can have accounts and how each may sign in, as the
// manifests in force say: an agent's `[account]` table names a folder
// variable (its own folder), an API key variable (a pool of keys) or a base
// address variable (another endpoint).
//
//   auto presets = accounts::account_presets(manifests);     // Claude Code, Codex, ...
//   if (accounts::offers(manifests, preset, CredentialKind::KeyPool)) ...
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/crew/manifests/manifests.h"
#include "model/agent.h"

namespace korvale_desktop::crew::accounts {

// The three kinds of credential, in the order of the form's chips.
enum class CredentialKind {
  OwnFolder,
  KeyPool,
  Endpoint,
};
inline constexpr CredentialKind kKinds[] = {CredentialKind::OwnFolder, CredentialKind::KeyPool,
                                            CredentialKind::Endpoint};

// "Its own folder", "API keys", "Another endpoint": the chip's text, also
// used in a default account name.
std::string_view chip_label(CredentialKind kind);

// Whether the preset's manifest offers the kind; a preset without a
// manifest offers none.
bool offers(const manifests::Manifests& manifests, const model::node::AgentPreset& preset, CredentialKind kind);

// The agent programs that can have accounts, in the order Claude Code,
// Codex, OpenCode, Grok, Antigravity, Copilot CLI, Gemini CLI, keeping those
// whose manifest offers at least one kind. Never the shell or a custom
// command.
std::vector<model::node::AgentPreset> account_presets(const manifests::Manifests& manifests);

// The agent a stored account names, as a row shows it: the display label of
// the offered preset with that id, else the stored id itself.
std::string agent_label(const std::vector<model::node::AgentPreset>& presets, std::string_view preset_id);

// The kind after the user picks `chosen`: the current one when the agent
// offers it, else the first it offers; unchanged when it offers none.
CredentialKind kind_for_agent(const manifests::Manifests& manifests, const model::node::AgentPreset& chosen,
                              CredentialKind current);
// The kind when the form opens: the current one when the agent offers it,
// else its own folder (also when that is not offered either).
CredentialKind kind_on_open(const manifests::Manifests& manifests, const model::node::AgentPreset& preset,
                            CredentialKind current);

}  // namespace korvale_desktop::crew::accounts
