#include "korvaled/relayer/crossing.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "diag/logging.h"
#include "korvaled/relayer/relay_ports.h"

namespace korvaled::relayer {

namespace {

constexpr std::string_view kTarget = "korvaled::relayer";

}  // namespace

Crossed Crossing::cross(const hb::LayerKey& layer, const std::string& endpoint, std::span<const Carrier> carriers,
                        std::span<const Planned> planned, std::vector<Failure>& failed, Clock::time_point now) {
  std::vector<LinkPort> link_ports;
  link_ports.reserve(carriers.size());
  for (const auto& carrier : carriers) link_ports.emplace_back(layer, carrier.client);
  LocalPort local(layer, endpoint, *bridges_, *leases_);
  std::vector<relay::PortEntry> port_list;
  port_list.push_back({std::nullopt, &local});
  for (std::size_t i = 0; i < carriers.size(); ++i) port_list.push_back({carriers[i].machine, &link_ports[i]});
  // Stamped by the desktop that attends the layer, unstamped for one
  // that syncs no git, and as not synced while nobody attends it.
  NotSynced not_synced;
  relay::NoStamp plain;
  std::optional<DeskStamps> desk;
  relay::Stamper* stamper = &not_synced;
  if (const auto attended = attendance_ ? attendance_->attended(layer) : std::nullopt) {
    if (attended->stamps) {
      stamper = &desk.emplace(*attendance_, layer, unanswered_[endpoint]);
    } else {
      stamper = &plain;
    }
  }
  const relay::Pass report = relay::relay_once_stamped(port_list, backoffs_[endpoint], *stamper, relay_clock(now));
  for (const auto& crossed : report.crossed) {
    audits_.record(audit::Action::cross_host_task(
        fmt::format("{}:{}", layer.workspace, layer.canvas), crossed.id, crossed.from.value_or("local"),
        crossed.to.value_or("local"), crossed.kind == relay::CrossedKind::Result, std::string("service")));
  }
  for (const auto& problem : report.problems) {
    if (!problem.host) continue;
    const auto it = std::find_if(planned.begin(), planned.end(),
                                 [&](const Planned& entry) { return entry.machine->key == *problem.host; });
    if (it != planned.end()) failed.emplace_back(it->key, problem.message);
  }
  if (report.elsewhere != 0) {
    diag::debug(kTarget, "items left for the home that sent their tasks", {{"items", std::to_string(report.elsewhere)}});
  }
  Crossed outcome{.failed = report.failed != 0};
  for (std::size_t i = 0; i < carriers.size(); ++i) {
    if (link_ports[i].carried()) outcome.carried.push_back(carriers[i].key);
  }
  return outcome;
}

std::uint64_t Crossing::relay_clock(Clock::time_point now) const {
  if (now <= started_) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - started_).count();
  if (ms < 0) return 0;
  const auto elapsed = static_cast<std::uint64_t>(ms);
  const std::uint64_t scale = std::max<std::uint32_t>(clock_scale_, 1);
  if (elapsed > std::numeric_limits<std::uint64_t>::max() / scale) return std::numeric_limits<std::uint64_t>::max();
  return elapsed * scale;
}

}  // namespace korvaled::relayer
