// The view's own relaying between its machines: at every heartbeat the
// relay lease is renewed at the home host while some machine link exists,
// and a pass goes on the view's pass carrier while one is linked, one at a
// time; a host's word of a new item for another machine (here or on a
// machine) starts one at once, or right after the one that runs.
// While this desktop holds the lease, the home host's own relayer stands
// back; the audit log tells the crossings of either apart by `by`.
#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "app_core/bridge/topology.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/machines/relay_keeper/background_relay.h"
#include "platform/sys/time.h"

namespace korvale_desktop::canvas::relaying {
namespace {

// A machine the canvas may use and has a hub for: one to relay with.
bool relays_with(const MachineSlot& slot) {
  return slot.hub && std::holds_alternative<attach::state::Allowed>(slot.state);
}

}  // namespace

Relaying::Relaying(RelayingDeps deps) : deps_(std::move(deps)) {}

Relaying::~Relaying() = default;

void Relaying::relay_tick(bool told) {
  const auto& slots = deps_.machines.slots();
  const auto& layer = deps_.layer;
  if (slots.empty() || layer.workspace.empty() || deps_.session.read_only) return;
  const machines::terminal_hub::TerminalHub& home = deps_.home;
  if (!machines::relay_keeper::usable_for_relaying(home)) return;

  std::vector<machines::relay_keeper::LayerEntry> entries;
  entries.push_back({std::nullopt, machines::relay_keeper::home_port(home, layer)});
  bool linked = false;
  bool any_link = false;
  std::map<std::string, const machines::terminal_hub::TerminalHub*> relayed;
  for (const auto& [key, slot] : slots) {
    if (!relays_with(slot)) continue;
    any_link = true;
    relayed.emplace(key, &*slot.hub);
    linked = linked || machines::relay_keeper::link(*slot.hub) == machines::relay_keeper::Link::Linked;
    if (machines::relay_keeper::usable_for_relaying(*slot.hub))
      entries.push_back({key, machines::terminal_hub::HubPort(layer, *slot.hub)});
  }
  if (!any_link) return;

  if (!lease_keeper_) lease_keeper_.emplace();
  (void)lease_keeper_->renew(entries.front().port);
  // The service stands back while this view holds the lease: the agents
  // hear from here why a machine's tasks wait.
  notes_.keep(home, layer, relayed, unreached_);
  if (!linked) return;
  std::optional<app_core::git_sync::SharedStamps> stamps;
  if (const auto& git = deps_.machines.git()) stamps = git->stamps();
  // A heartbeat's pass is skipped while one runs; an item a host told of
  // since that one read its outbox goes right after it.
  const auto if_busy =
      told ? machines::relay_keeper::PassCarrier::IfBusy::RunAfter : machines::relay_keeper::PassCarrier::IfBusy::Skip;
  (void)passes_.carry(
      [entries = std::move(entries), state = relay_state_, stamps = std::move(stamps), to_ui = deps_.to_ui(),
       this]() mutable {
        auto pass = machines::relay_keeper::relay_pass(entries, *state, stamps ? &*stamps : nullptr, sys::now_ms());
        to_ui([this, pass = std::move(pass)] { relay_finished(pass); });
      },
      if_busy);
}

void Relaying::relay_finished(const machines::relay_keeper::Pass& pass) {
  machines::relay_keeper::log_failures(pass);
  unreached_.clear();
  for (const auto& problem : pass.problems) {
    if (problem.host) unreached_.insert(*problem.host);
  }
  // Items left waiting may be waiting for a bridge that lost the layer's
  // topology: it goes again, with a new revision.
  if (machines::relay_keeper::left_waiting(pass)) resync_bridge();
  machines::relay_keeper::audit_crossings(pass.crossed, deps_.canvas_key, deps_.audit);
  in_flight_.record(pass.crossed);
  if (pass.moved + pass.rejected != 0 && deps_.redraw) deps_.redraw();
}

std::optional<machines::terminal_hub::HubPort> Relaying::relay_lease_port() const {
  if (deps_.layer.workspace.empty() || deps_.session.read_only ||
      !machines::relay_keeper::usable_for_relaying(deps_.home)) {
    return std::nullopt;
  }
  if (!std::ranges::any_of(deps_.machines.slots(), [](const auto& entry) { return relays_with(entry.second); })) {
    return std::nullopt;
  }
  return machines::relay_keeper::home_port(deps_.home, deps_.layer);
}

std::optional<machines::relay_keeper::BackgroundRelay> Relaying::take_background_relay() {
  if (deps_.layer.workspace.empty() || deps_.session.read_only) return std::nullopt;
  std::map<std::string, machines::terminal_hub::TerminalHub> hubs;
  for (const auto& [key, slot] : deps_.machines.slots()) {
    if (relays_with(slot)) hubs.emplace(key, *slot.hub);
  }
  if (hubs.empty()) return std::nullopt;

  if (!lease_keeper_) lease_keeper_.emplace();
  machines::relay_keeper::BackgroundRelay relay{.lease_keeper = *lease_keeper_,
                                                .key = deps_.layer,
                                                .canvas = deps_.canvas_key,
                                                .topology = pushed_topology_,
                                                .home = deps_.home,
                                                .backoff = relay_state_,
                                                .hubs = std::move(hubs),
                                                .revision = last_revision_,
                                                .audit = deps_.audit,
                                                .notes = notes_};
  // What sync_bridge last gave each machine's own bridge.
  const bool forbid_raw_input = pushed_topology_ && pushed_topology_->forbid_raw_input;
  for (const auto& [key, slot] : deps_.machines.slots()) {
    if (!slot.hub || slot.hub->handle() == deps_.home.handle()) continue;
    auto seen = app_core::bridge::layer_topology(document(), deps_.layer, key);
    seen.forbid_raw_input = forbid_raw_input;
    relay.topologies.emplace_back(*slot.hub, std::move(seen));
  }
  relay.git = deps_.machines.hand_over();
  return relay;
}

}  // namespace korvale_desktop::canvas::relaying
