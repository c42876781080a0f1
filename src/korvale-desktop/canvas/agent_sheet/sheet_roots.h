// Where an agent sheet's session finder looks: this computer's default
// transcript roots and, for an agent account with a folder of its own, the
// transcripts its agent keeps there.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "agents/accounts/account.h"
#include "korvale-desktop/crew/launch/environment.h"
#include "korvale-desktop/canvas/agent_sheet/session_finder.h"
#include "model/agent.h"

namespace korvale_desktop::canvas::agent_sheet {

// The roots a sheet of `preset` searches: the default ones, and the
// transcript folder of `account` (read from the accounts kept in
// `state_root`) when its credential is a folder of its own.
std::vector<TranscriptRoot> sheet_roots(const crew::launch::LaunchEnvironment& environment,
                                        const model::node::AgentPreset& preset,
                                        const std::optional<::agents::accounts::AgentAccount>& account,
                                        const std::optional<std::filesystem::path>& state_root);

}  // namespace korvale_desktop::canvas::agent_sheet
