// Each canvas layer's topology, pushed to the host whose bridge enforces
// it. The hub records what it pushed and whether the host took it: a
// topology counts as pushed only once accepted, so a failed push goes out
// again at the next sync instead of leaving the bridge with old rights.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app_core/bridge/bridge.h"
#include "diag/logging.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"

namespace korvale_desktop::machines::terminal_hub {

namespace bridge = host_wire::bridge;

void HostCalls::forget_topologies(std::string_view workspace, std::string_view canvas) const {
  inner_->topologies.with([&](auto& topologies) {
    std::erase_if(topologies, [&](const auto& entry) {
      return entry.first.workspace == workspace && entry.first.canvas == canvas;
    });
  });
}

void HostCalls::bridge_sync(bridge::Topology topology) const {
  const bool send = inner_->topologies.with([&](auto& topologies) {
    auto it = topologies.find(topology.layer);
    if (it != topologies.end() && it->second.topology == topology &&
        it->second.push != RecordedTopology::Push::Failed) {
      return false;
    }
    topologies.insert_or_assign(topology.layer, RecordedTopology{topology, RecordedTopology::Push::Pending});
    return true;
  });
  if (send) send_job(*inner_, job::BridgeSync{std::move(topology)});
}

void push_recorded_again(Inner& inner) {
  std::vector<bridge::Topology> recorded;
  inner.topologies.with([&](auto& topologies) {
    for (auto& [layer, record] : topologies) {
      record.push = RecordedTopology::Push::Pending;
      recorded.push_back(record.topology);
    }
  });
  for (auto& topology : recorded) send_job(inner, job::BridgeSync{std::move(topology)});
}

PushOutcome push_topology(const HostClient& client, bridge::Topology topology) {
  if (!client.has_capability("bridge")) return {.accepted = true};  // nothing to push to
  if (!client.has_capability("bridge_federation")) {
    const auto machines = app_core::bridge::foreign_machines(topology);
    if (!machines.empty()) {
      const std::string names = fmt::format("{}", fmt::join(machines, ", "));
      diag::info(kLog, "peers on other machines left out: update Korvale on " + names, {{"machines", names}});
    }
    topology = app_core::bridge::without_foreign(std::move(topology));
  }
  const std::string canvas = topology.layer.canvas;
  auto synced = client.bridge_sync(std::move(topology));
  if (!synced) {
    diag::warn(kLog, "bridge topology not synced", {{"error", synced.error().text()}, {"canvas", canvas}});
    // Without an answer (no connection, a time-out) the hub's state says so
    // already; a host another desktop drives, its read-only banner, which
    // names the machine.
    const auto& answer = synced.error().host_error();
    if (!answer || answer->message == host_wire::kReadOnly) return {.accepted = false};
    return {.accepted = false, .refusal = answer->message};
  }
  diag::debug(kLog, "bridge topology synced", {{"endpoint", *synced}, {"canvas", canvas}});
  return {.accepted = true};
}

std::string bridge_refusal_text(std::string_view refusal) {
  constexpr std::string_view kPrefix = "bridge: ";
  if (refusal.starts_with(kPrefix)) refusal.remove_prefix(kPrefix.size());
  return fmt::format(
      "The agents' bridge of this canvas didn't start ({}): korvale and the agents' hooks do nothing in its "
      "terminals until it does",
      refusal);
}

void push_and_record(Inner& inner, const HostClient& client, bridge::Topology topology) {
  const bridge::Topology pushed = topology;
  const PushOutcome outcome = push_topology(client, std::move(topology));
  inner.topologies.with([&](auto& topologies) {
    auto it = topologies.find(pushed.layer);
    // A newer topology recorded meanwhile keeps its own state.
    if (it == topologies.end() || !(it->second.topology == pushed)) return;
    it->second.push = outcome.accepted ? RecordedTopology::Push::Accepted : RecordedTopology::Push::Failed;
  });
  // A failed push goes out again at every sync: the user hears of a
  // refusal once, and again only when its reason changes.
  // A refusal told before is taken back once the host takes the topology
  // (a desktop that took the host over is no longer read-only), or when a
  // new reason replaces it.
  std::optional<std::string> stale;
  const bool news = inner.bridge_refusals.with([&](auto& told) {
    if (!outcome.refusal) {
      if (auto it = told.find(pushed.layer); outcome.accepted && it != told.end()) {
        stale = it->second;
        told.erase(it);
      }
      return false;
    }
    auto [it, first] = told.try_emplace(pushed.layer, *outcome.refusal);
    if (!first && it->second == *outcome.refusal) return false;
    if (!first) stale = it->second;
    it->second = *outcome.refusal;
    return true;
  });
  if (stale) withdraw(inner, bridge_refusal_text(*stale));
  if (news) tell(inner, bridge_refusal_text(*outcome.refusal));
}

}  // namespace korvale_desktop::machines::terminal_hub
