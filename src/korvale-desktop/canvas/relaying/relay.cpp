// The view's own relaying between its machines: at every heartbeat the
// relay lease is renewed at the home host while some machine link exists,
// and a pass goes on the view's pass carrier while one is linked, one at a
// time; a host's word of a new item for another machine (here or on a
// machine) starts one at once, or right after the one that runs.
// While this desktop holds the lease, the home host's own relayer stands
// back; the audit log tells the crossings of either apart by `by`.
#include <algorithm>
#include <utility>
#include <map>
#include <optional>
#include <vector>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/canvas/view_state.h"
#include "korvale-desktop/machines/relay_keeper/background_relay.h"
#include "app_core/bridge/topology.h"
#include "platform/sys/time.h"

namespace korvale_desktop::canvas {
namespace {

// A machine the canvas may use and has a hub for: one to relay with.
bool relays_with(const MachineSlot& slot) {
  return slot.hub && std::holds_alternative<attach::state::Allowed>(slot.state);
}

}  // namespace

void CanvasView::relay_tick(bool told) {
  Impl& s = *impl_;
  const auto& slots = machines_->slots();
  if (slots.empty() || layer_.workspace.empty() || session_.read_only) return;
  const machines::terminal_hub::TerminalHub& home = deps_->hub;
  if (!machines::relay_keeper::usable_for_relaying(home)) return;

  std::vector<machines::relay_keeper::LayerEntry> entries;
  entries.push_back({std::nullopt, machines::relay_keeper::home_port(home, layer_)});
  bool linked = false;
  bool any_link = false;
  for (const auto& [key, slot] : slots) {
    if (!relays_with(slot)) continue;
    any_link = true;
    linked = linked || machines::relay_keeper::link(*slot.hub) == machines::relay_keeper::Link::Linked;
    if (machines::relay_keeper::usable_for_relaying(*slot.hub)) entries.push_back({key, machines::terminal_hub::HubPort(layer_, *slot.hub)});
  }
  if (!any_link) return;

  if (!s.lease_keeper) s.lease_keeper.emplace();
  (void)s.lease_keeper->renew(entries.front().port);
  if (!linked) return;
  std::optional<app_core::git_sync::SharedStamps> stamps;
  if (const auto& git = machines_->git()) stamps = git->stamps();
  // A heartbeat's pass is skipped while one runs; an item a host told of
  // since that one read its outbox goes right after it.
  const auto if_busy = told ? machines::relay_keeper::PassCarrier::IfBusy::RunAfter
                            : machines::relay_keeper::PassCarrier::IfBusy::Skip;
  (void)s.passes.carry(
      [entries = std::move(entries), state = s.relay_state, stamps = std::move(stamps), to_ui = to_ui()]() mutable {
        auto pass = machines::relay_keeper::relay_pass(entries, *state, stamps ? &*stamps : nullptr, sys::now_ms());
        to_ui([pass = std::move(pass)](CanvasView& view) { Impl::relay_finished(view, pass); });
      },
      if_busy);
}

void CanvasView::Impl::relay_finished(CanvasView& view, const machines::relay_keeper::Pass& pass) {
  Impl& s = *view.impl_;
  machines::relay_keeper::log_failures(pass);
  // Items left waiting may be waiting for a bridge that lost the layer's
  // topology: it goes again, with a new revision.
  if (machines::relay_keeper::left_waiting(pass)) {
    s.pushed_topology.reset();
    view.sync_bridge();
  }
  machines::relay_keeper::audit_crossings(pass.crossed, view.canvas_key_, view.deps_->audit);
  s.in_flight.record(pass.crossed);
  if (pass.moved + pass.rejected != 0) view.redraw();
}

std::optional<machines::terminal_hub::HubPort> CanvasView::relay_lease_port() const {
  if (layer_.workspace.empty() || session_.read_only || !machines::relay_keeper::usable_for_relaying(deps_->hub)) {
    return std::nullopt;
  }
  if (!std::ranges::any_of(machines_->slots(), [](const auto& entry) { return relays_with(entry.second); })) {
    return std::nullopt;
  }
  return machines::relay_keeper::home_port(deps_->hub, layer_);
}

std::optional<machines::relay_keeper::BackgroundRelay> CanvasView::take_background_relay() {
  Impl& s = *impl_;
  if (layer_.workspace.empty() || session_.read_only) return std::nullopt;
  std::map<std::string, machines::terminal_hub::TerminalHub> hubs;
  for (const auto& [key, slot] : machines_->slots()) {
    if (relays_with(slot)) hubs.emplace(key, *slot.hub);
  }
  if (hubs.empty()) return std::nullopt;

  if (!s.lease_keeper) s.lease_keeper.emplace();
  machines::relay_keeper::BackgroundRelay relay{.lease_keeper = *s.lease_keeper,
                                      .key = layer_,
                                      .canvas = canvas_key_,
                                      .topology = s.pushed_topology,
                                      .home = deps_->hub,
                                      .backoff = s.relay_state,
                                      .hubs = std::move(hubs),
                                      .revision = s.last_revision,
                                      .audit = deps_->audit};
  // What sync_bridge last gave each machine's own bridge.
  const bool forbid_raw_input = s.pushed_topology && s.pushed_topology->forbid_raw_input;
  for (const auto& [key, slot] : machines_->slots()) {
    if (!slot.hub || slot.hub->handle() == deps_->hub.handle()) continue;
    auto seen = app_core::bridge::layer_topology(document(), layer_, key);
    seen.forbid_raw_input = forbid_raw_input;
    relay.topologies.emplace_back(*slot.hub, std::move(seen));
  }
  relay.git = machines_->hand_over();
  return relay;
}

}  // namespace korvale_desktop::canvas
