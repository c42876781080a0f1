/*
 * Decides whether a planned machine may be relayed with by running a fixed chain of checks, in
 * which the first that fails gives the user its words and no value means eligible. The judging
 * entry point first records machines seen with agents, then hands that memory to the const chain,
 * which changes nothing itself.
 */
#include "korvaled/relayer/eligibility.h"

#include <fmt/format.h>

#include <algorithm>

#include "entitlement/effective.h"
#include "korvaled/relayer/link.h"

namespace korvaled::relayer {

namespace hb = host_wire::bridge;
namespace hr = host_wire::relay;

bool on_canvas(const hb::Topology& topology, const std::string& machine) {
  return std::any_of(topology.agents.begin(), topology.agents.end(),
                     [&](const hb::AgentPeer& agent) { return agent.host == machine; });
}

Eligibility::Eligibility(entitlement::managed::Loaded managed) : managed_(std::move(managed)) {
  entitlement::Effective rules;
  rules.managed = managed_.policy;
  forbids_raw_input_ = rules.forbids_raw_input();
}

std::optional<std::string> Eligibility::reason(const hr::PlannedMachine& machine,
                                               const std::optional<hb::Topology>& topology,
                                               std::uint64_t last_revision, bool had_agents, bool attended) const {
  const std::string name = display_name(machine.target);
  if (managed_.problem) return fmt::format("{} can't be relayed: {}", name, *managed_.problem);
  if (const auto* paused = std::get_if<hr::readiness::Paused>(&machine.state)) return paused->why;
  if (const auto* broken = std::get_if<hr::readiness::Broken>(&machine.state)) return broken->why;
  entitlement::Effective rules;
  rules.managed = managed_.policy;
  // Policy is matched on the bare host: a target of me@far on port 2222 is checked as far.
  if (auto refused = rules.check_attach_host(policy_host(machine.target))) return refused;
  if (!machine.unattended && !attended) {
    return fmt::format("Relaying while Korvale is closed is off for {}", machine.key);
  }
  // The command is built only to learn whether it can be, then dropped; nothing is started.
  if (auto command = transport_with(machine.target, std::nullopt); !command) return command.error();
  if (topology && on_canvas(*topology, machine.key)) return std::nullopt;
  // With agents seen before and last_revision 5, a topology at revision 6 without them reads as
  // removed, while one still at 5 falls through to the line below. A missing topology also counts
  // as removed.
  if (had_agents && (!topology || topology->revision > last_revision)) {
    return fmt::format("{} is not on this canvas any more", machine.key);
  }
  return fmt::format("no agents on {} yet", machine.key);
}

std::optional<std::string> Eligibility::judge(const std::string& endpoint, const hr::PlannedMachine& machine,
                                              const std::optional<hb::Topology>& topology,
                                              std::uint64_t last_revision, bool attended) {
  const std::pair<std::string, std::string> seen{endpoint, machine.key};
  // Pairs are only ever added, so a machine that loses its agents is still remembered as having
  // had them.
  if (topology && on_canvas(*topology, machine.key)) had_agents_.insert(seen);
  return reason(machine, topology, last_revision, had_agents_.contains(seen), attended);
}

}  // namespace korvaled::relayer
