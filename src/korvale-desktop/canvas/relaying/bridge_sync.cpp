// The layer's topology pushed to the host's bridge, with a revision that
// only grows and changes only when the topology does.
#include <chrono>

#include "app_core/bridge/topology.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/view_state.h"

namespace korvale_desktop::canvas {
namespace {

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

void CanvasView::sync_bridge() {
  if (layer_.workspace.empty()) return;
  Impl& s = *impl_;
  // Taken afresh on every sync: a policy published since the last one
  // reaches the bridge with the next push.
  auto topology = app_core::bridge::layer_topology(document(), layer_, std::nullopt);
  topology.forbid_raw_input = policy().forbids_raw_input();

  std::uint64_t revision = s.last_revision;
  if (!s.pushed_topology || !(*s.pushed_topology == topology)) {
    revision = app_core::bridge::next_revision(s.revision_counter, now_ms());
  }
  s.revision_counter = revision;
  s.pushed_topology = topology;
  s.last_revision = revision;
  topology.revision = revision;
  const bool forbid_raw_input = topology.forbid_raw_input;
  deps_->hub.bridge_sync(std::move(topology));

  // Each attached machine's bridge gets the layer as seen from there, so
  // that the terminals running there are known to it. A machine served by
  // the home hub shares its bridge, which has the home topology already.
  for (const auto& [key, slot] : machines_->slots()) {
    if (!slot.hub || slot.hub->handle() == deps_->hub.handle()) continue;
    auto seen = app_core::bridge::layer_topology(document(), layer_, key);
    seen.forbid_raw_input = forbid_raw_input;
    seen.revision = revision;
    slot.hub->bridge_sync(std::move(seen));
  }
}

}  // namespace korvale_desktop::canvas
