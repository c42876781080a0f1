/*
 * Adds an account's own transcript folder to the default roots when that account belongs to the
 * sheet's program. The default roots are returned alone as soon as one condition for the account
 * fails, so the search still has somewhere to look.
 */
#include "korvale-desktop/canvas/agent_sheet/sheet_roots.h"

#include "korvale-desktop/crew/accounts/usage_roots.h"
#include "korvale-desktop/statistics/worker/live_scan.h"

namespace korvale_desktop::canvas::agent_sheet {

namespace fs = std::filesystem;

std::vector<TranscriptRoot> sheet_roots(const crew::launch::LaunchEnvironment& environment,
                                        const model::node::AgentPreset& preset,
                                        const std::optional<::agents::accounts::AgentAccount>& account,
                                        const std::optional<fs::path>& state_root) {
  std::vector<TranscriptRoot> roots = default_roots(environment);
  // An account of another program, or with keys or an endpoint, has no
  // transcripts of its own.
  if (!account || !state_root || account->preset != preset.key() ||
      !std::holds_alternative<::agents::accounts::OwnFolder>(account->credential)) {
    return roots;
  }
  const fs::path folder = crew::accounts::account_folder(*state_root, account->id);
  const auto root = korvale_desktop::statistics::worker::account_root(preset, folder, account->label);
  const auto kind = transcript_kind(preset);
  // Both are needed: the folder may yield no root, and a program may have no transcript kind. The
  // kind comes from the preset, and the account's root goes after the default ones.
  if (root && kind) roots.push_back({root->dir, *kind});
  return roots;
}

}  // namespace korvale_desktop::canvas::agent_sheet
