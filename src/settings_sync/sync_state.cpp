/*
 * Reads and writes the round's memory; both ways set kStateVersion, so a state written back skips
 * the upgrade of older forms.
 */
#include "settings_sync/sync_state.h"

#include "platform/json/json.h"
#include "settings_sync/sync_key.h"

namespace settings_sync {

SyncState read_state(std::string_view text, std::uint64_t now_ms) {
  auto read = json::read<SyncState>(text);
  SyncState state = read ? std::move(*read) : SyncState{};
  if (!state.schema_version || *state.schema_version < kStateVersion) {
    for (auto& [name, agreed] : state.docs) {
      agreed.sealed_ms = plausible_stamp(agreed.updated_ms, now_ms);
      // Past kStampedSince yet not plausible means too far ahead of the clock; a smaller number
      // stays, without a sealed stamp.
      if (!agreed.sealed_ms && agreed.updated_ms > kStampedSince) agreed.updated_ms = 0;
    }
  }
  state.schema_version = kStateVersion;
  return state;
}

std::string write_state(const SyncState& state) {
  SyncState written = state;
  written.schema_version = kStateVersion;
  return json::write_pretty(written);
}

}  // namespace settings_sync
