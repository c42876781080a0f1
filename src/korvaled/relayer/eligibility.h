#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "entitlement/managed/loaded.h"
#include "host_wire/bridge.h"
#include "host_wire/relay.h"

// Whether a planned machine may be relayed with, and why not: by the
// organisation's policy, the plan's own state, the transport and whether the
// layer has agents there. It keeps which machines of each layer had agents,
// so that a newer canvas without them reads as taking the machine off it.
namespace korvaled::relayer {

// Whether the topology has an agent on that machine.
bool on_canvas(const host_wire::bridge::Topology& topology, const std::string& machine);

class Eligibility {
 public:
  explicit Eligibility(entitlement::managed::Loaded managed);

  // Why the machine is not relayed with, or nothing when it is eligible.
  // `had_agents`: agents were seen there on the layer before, so a newer
  // canvas without them took the machine off it (otherwise it has none
  // yet, as when it was just attached). `attended`: a desktop attends the
  // layer, so a machine whose relaying while Korvale is closed is off is
  // relayed with too.
  std::optional<std::string> reason(const host_wire::relay::PlannedMachine& machine,
                                    const std::optional<host_wire::bridge::Topology>& topology,
                                    std::uint64_t last_revision, bool had_agents = false, bool attended = false) const;

  // The reason for the machine of the layer at `endpoint`, after noting
  // whether the topology has agents there.
  std::optional<std::string> judge(const std::string& endpoint, const host_wire::relay::PlannedMachine& machine,
                                   const std::optional<host_wire::bridge::Topology>& topology,
                                   std::uint64_t last_revision, bool attended);

  // The organisation forbids raw input to agents: far bridges are told so.
  bool forbids_raw_input() const { return forbids_raw_input_; }

 private:
  entitlement::managed::Loaded managed_;
  bool forbids_raw_input_ = false;
  // (endpoint, machine) pairs whose layer had agents on the machine.
  std::set<std::pair<std::string, std::string>> had_agents_;
};

}  // namespace korvaled::relayer
