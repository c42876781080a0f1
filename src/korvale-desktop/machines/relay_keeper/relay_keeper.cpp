/*
 * Connects the hubs of the desktop to the relay logic in `bridge_core`. `link` sorts a hub by how
 * far it can be used, and `relay_pass` claims the lease, wraps each entry's port in an adapter and
 * lets `relay_once_stamped` move the items. The resulting `Pass` then feeds the rest: its
 * crossings go to `audit_crossings`, its problems to `log_failures`, and its counts tell
 * `left_waiting` whether another pass has work to do.
 */
#include "korvale-desktop/machines/relay_keeper/relay_keeper.h"

#include <vector>

#include "diag/logging.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"

namespace korvale_desktop::machines::relay_keeper {
namespace {

namespace relay = bridge_core::relay;
constexpr std::string_view kLog = "relay";

// A hub's relay port as the pass reads it.
class HubRelayPort final : public relay::RelayPort {
 public:
  // Keeps a reference only, so the entry that owns the port must outlive the adapter; in
  // `relay_pass` the caller's span sees to that for the length of the call.
  explicit HubRelayPort(const terminal_hub::HubPort& port) : port_(port) {}

  std::expected<std::vector<host_wire::bridge::OutboxItem>, std::string> outbox() override { return port_.outbox(); }
  std::expected<host_wire::bridge::ForwardOutcome, std::string> forward(const std::string& from_host,
                                                                        host_wire::bridge::OutboxItem item) override {
    return port_.forward(from_host, std::move(item));
  }
  std::expected<void, std::string> ack(const std::string& id) override { return port_.ack(id); }
  std::expected<void, std::string> reject(const std::string& id, const std::string& reason) override {
    return port_.reject(id, reason);
  }
  bool still_mine() override { return port_.still_mine(); }

 private:
  const terminal_hub::HubPort& port_;
};

}  // namespace

// Starting and failed are told from the state alone. For what remains the flags decide: a
// connected hub that is read only, or whose host offers no federation, comes out as `Unlinked`.
Link link(const terminal_hub::TerminalHub& hub) {
  const auto state = hub.state();
  if (std::holds_alternative<terminal_hub::hub_state::Starting>(state)) return Link::Connecting;
  if (std::holds_alternative<terminal_hub::hub_state::Failed>(state)) return Link::Lost;
  // Read again: the connection may have ended in between.
  return usable_for_relaying(hub) ? Link::Linked : Link::Unlinked;
}

bool usable_for_relaying(const terminal_hub::TerminalHub& hub) {
  return hub.state().connected() && !hub.shared().read_only.load() && hub.shared().federation.load();
}

terminal_hub::HubPort home_port(const terminal_hub::TerminalHub& hub, const host_wire::bridge::LayerKey& key) {
  return terminal_hub::HubPort(key, hub);
}

Pass relay_pass(std::span<const LayerEntry> entries, RelayState& state, relay::Stamper* stamps, std::uint64_t now_ms) {
  if (entries.empty()) return {};
  // The first entry has to be the home host's, since the lease is claimed there. Claiming can wait
  // on the network, so it is done before the lock on `state` is taken.
  const auto claimed = entries.front().port.claim();
  if (!claimed) {
    Pass failed;
    failed.problems.push_back({std::nullopt, claimed.error()});
    return failed;
  }
  // Another desktop holds the lease. The pass carries no problem, so `log_failures` writes nothing
  // for it.
  if (!*claimed) return {};

  // `list` below keeps pointers into this vector, so it is filled completely first and must not
  // grow afterwards, as a reallocation would leave them dangling.
  std::vector<HubRelayPort> ports;
  ports.reserve(entries.size());
  for (const LayerEntry& entry : entries) ports.emplace_back(entry.port);
  std::vector<relay::PortEntry> list;
  list.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) list.push_back({entries[i].machine, &ports[i]});
  relay::NoStamp none;
  // The backoff is handed to the pass to work on, so the lock stays until the pass returns; a
  // second pass on the same state waits here.
  std::lock_guard lock(state.mutex);
  return relay::relay_once_stamped(list, state.backoff, stamps != nullptr ? *stamps : none, now_ms);
}

void audit_crossings(std::span<const relay::Crossed> crossed, std::string_view canvas,
                     const std::function<void(audit::Action)>& audit) {
  if (!audit) return;
  // As the host service's relayer writes them: `result` tells a result
  // coming back from a task going out.
  for (const relay::Crossed& item : crossed) {
    // An end without a machine name is this computer: a task from home to "lab" is recorded as
    // going from "local" to "lab".
    audit(audit::Action::cross_host_task(canvas, item.id, item.from.value_or("local"), item.to.value_or("local"),
                                         item.kind == relay::CrossedKind::Result, std::string_view("desktop")));
  }
}

void log_failures(const Pass& pass) {
  for (const relay::Problem& problem : pass.problems) {
    diag::debug(kLog, "relay", {{"machine", problem.host.value_or("this PC")}, {"error", problem.message}});
  }
  // `left_waiting` takes these items off the failed and deferred ones: with 1 failed, 2 deferred
  // and 3 elsewhere, nothing is left waiting.
  if (pass.elsewhere != 0) diag::debug(kLog, "items left for the home that sent their tasks", {{"items", pass.elsewhere}});
}

// One kept for another home waits for that home, not for a topology.
bool left_waiting(const Pass& pass) { return pass.failed + pass.deferred - pass.elsewhere != 0; }

}  // namespace korvale_desktop::machines::relay_keeper
