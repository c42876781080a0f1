#include "settings_sync/sync_state.h"

#include "platform/json/json.h"

namespace account::sync {

SyncState read_state(std::string_view text) {
  auto state = json::read<SyncState>(text);
  return state ? std::move(*state) : SyncState{};
}

std::string write_state(const SyncState& state) { return json::write_pretty(state); }

}  // namespace account::sync
