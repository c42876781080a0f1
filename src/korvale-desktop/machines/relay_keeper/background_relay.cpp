#include "korvale-desktop/machines/relay_keeper/background_relay.h"

#include <algorithm>

#include "app_core/bridge/topology.h"
#include "platform/sys/time.h"

namespace korvale_desktop::machines::relay_keeper {

std::vector<Link> BackgroundRelay::links() const {
  std::vector<Link> out;
  out.reserve(hubs.size());
  for (const auto& [machine, hub] : hubs) out.push_back(link(hub));
  return out;
}

BackgroundRelay::Step BackgroundRelay::step(const std::vector<Link>& links, Clock::time_point now) const {
  if (!usable_for_relaying(home)) return Step::Wait;
  const auto any = [&](Link wanted) { return std::ranges::find(links, wanted) != links.end(); };
  if (any(Link::Linked)) return Step::Pass;
  if (any(Link::Connecting)) return Step::Renew;
  if (links.empty()) return Step::Drop;
  // A last sighting ahead of now cannot be measured from: kept.
  if (now >= last_linked && now - last_linked >= kGiveUpUnlinked) return Step::Drop;
  return Step::Renew;
}

bool BackgroundRelay::tick(std::uint64_t now_ms, Clock::time_point now) {
  if (git) {
    git->tick(hubs, now_ms);
    for (const auto& finished : git->take_finished()) {
      if (audit) audit(audit::Action::git_sync(canvas, finished.machine, finished.direction, finished.ok));
    }
  }
  if (resync->exchange(false) && topology) push_topologies(now_ms);

  const std::vector<Link> seen = links();
  if (std::ranges::find(seen, Link::Linked) != seen.end()) last_linked = now;
  std::map<std::string, const terminal_hub::TerminalHub*> relayed;
  for (const auto& [machine, hub] : hubs) relayed.emplace(machine, &hub);
  switch (step(seen, now)) {
    case Step::Pass:
      (void)lease_keeper.renew(home_port(home, key));
      notes.keep(home, key, relayed);
      offer_pass();
      return true;
    case Step::Renew:
      (void)lease_keeper.renew(home_port(home, key));
      notes.keep(home, key, relayed);
      return true;
    case Step::Drop:
      return false;
    case Step::Wait:
      return true;
  }
  return true;
}

void BackgroundRelay::carry_told(Clock::time_point now) {
  bool told = home.take_outbox_news(key);
  for (const auto& [machine, hub] : hubs) told = hub.take_outbox_news(key) || told;
  if (told && step(links(), now) == Step::Pass) offer_pass();
}

std::optional<terminal_hub::HubPort> BackgroundRelay::lease_port(Clock::time_point now) const {
  const Step next = step(links(), now);
  if (next == Step::Pass || next == Step::Renew) return home_port(home, key);
  return std::nullopt;
}

void BackgroundRelay::push_topologies(std::uint64_t now_ms) {
  revision = app_core::bridge::next_revision(revision, now_ms);
  host_wire::bridge::Topology own = *topology;
  own.revision = revision;
  home.bridge_sync(std::move(own));
  for (const auto& [hub, seen] : topologies) {
    host_wire::bridge::Topology copy = seen;
    copy.revision = revision;
    hub.bridge_sync(std::move(copy));
  }
}

void BackgroundRelay::offer_pass() {
  std::vector<LayerEntry> entries;
  entries.push_back({std::nullopt, home_port(home, key)});
  for (const auto& [machine, hub] : hubs) {
    if (usable_for_relaying(hub)) entries.push_back({machine, terminal_hub::HubPort(key, hub)});
  }
  std::optional<app_core::git_sync::SharedStamps> stamps;
  if (git) stamps = git->stamps();
  // While a pass runs, it runs once more after it ends.
  (void)passes.carry(
      [entries = std::move(entries), state = backoff, stamps = std::move(stamps), canvas = canvas, audit = audit,
       resync = resync]() mutable {
        const Pass pass = relay_pass(entries, *state, stamps ? &*stamps : nullptr, sys::now_ms());
        log_failures(pass);
        audit_crossings(pass.crossed, canvas, audit);
        if (left_waiting(pass)) resync->store(true);
      },
      PassCarrier::IfBusy::RunAfter);
}

}  // namespace korvale_desktop::machines::relay_keeper
