// The layer's topology pushed to the host's bridge, with a revision that
// only grows and changes only when the topology does.
#include <chrono>

#include "app_core/bridge/topology.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"

namespace korvale_desktop::canvas::relaying {
namespace {

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

void Relaying::sync_bridge() {
  const auto& layer = deps_.layer;
  if (layer.workspace.empty()) return;
  // Taken afresh on every sync: a policy published since the last one
  // reaches the bridge with the next push.
  auto topology = app_core::bridge::layer_topology(document(), layer, std::nullopt);
  topology.forbid_raw_input = deps_.forbids_raw_input();

  std::uint64_t revision = last_revision_;
  if (!pushed_topology_ || !(*pushed_topology_ == topology)) {
    revision = app_core::bridge::next_revision(revision_counter_, now_ms());
  }
  revision_counter_ = revision;
  pushed_topology_ = topology;
  last_revision_ = revision;
  topology.revision = revision;
  const bool forbid_raw_input = topology.forbid_raw_input;
  deps_.home_calls.bridge_sync(std::move(topology));

  // Each attached machine's bridge gets the layer as seen from there, so
  // that the terminals running there are known to it. A machine served by
  // the home hub shares its bridge, which has the home topology already.
  for (const auto& [key, slot] : deps_.machines.slots()) {
    if (!slot.hub || slot.hub->id() == deps_.home.id()) continue;
    auto seen = app_core::bridge::layer_topology(document(), layer, key);
    seen.forbid_raw_input = forbid_raw_input;
    seen.revision = revision;
    slot.hub->bridge_sync(std::move(seen));
  }
}

void Relaying::resync_bridge() {
  pushed_topology_.reset();
  sync_bridge();
}

}  // namespace korvale_desktop::canvas::relaying
