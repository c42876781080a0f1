/*
 * Works out where an own-folder account keeps its files and, for an agent whose transcripts can be
 * read, adds that place to the roots shared with the usage scan.
 */
#include "korvale-desktop/crew/accounts/usage_roots.h"

#include <mutex>

#include "korvale-desktop/statistics/worker/live_scan.h"
#include "model/agent.h"

namespace korvale_desktop::crew::accounts {

std::filesystem::path account_folder(const std::filesystem::path& state_root, std::string_view account_id) {
  return state_root / "accounts" / account_id;
}

void watch_usage(const std::filesystem::path& state_root, const agents::accounts::AgentAccount& account,
                 statistics::worker::AccountRoots* roots) {
  if (roots == nullptr || !std::holds_alternative<agents::accounts::OwnFolder>(account.credential)) return;
  for (const model::node::AgentPreset& preset : model::node::AgentPreset::built_in()) {
    if (preset.key() != account.preset) continue;
    auto root = statistics::worker::account_root(preset, account_folder(state_root, account.id), account.label);
    if (!root) return;
    // The root is built before the lock is taken, so the list shared with the scan is held for the
    // append alone.
    std::lock_guard lock(roots->mutex);
    roots->roots.push_back(std::move(*root));
    return;
  }
}

}  // namespace korvale_desktop::crew::accounts
