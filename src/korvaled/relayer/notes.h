#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "korvaled/relayer/audit_sink.h"
#include "korvaled/relayer/eligibility.h"
#include "korvaled/relayer/layer_bridges.h"
#include "korvaled/relayer/pass_state.h"

// Why a planned machine's items wait, told to the layer's bridge so that
// its agents' senders hear it: the machine's refusal (eligibility.h), or
// why its link is down. It keeps the last verdict per machine, so that a
// refusal is audited once until its reason changes, and which machines
// carry a note, so that one is taken back when another desktop relays.
namespace korvaled::relayer {

class Notes {
 public:
  Notes(entitlement::managed::Loaded managed, std::shared_ptr<LayerBridges> bridges, AuditSink audits);

  const Eligibility& eligibility() const { return eligibility_; }

  // The machine's refusal, or nothing when it is relayed with: audited when
  // it is new, and noted on the machine.
  std::optional<std::string> judge(const hb::LayerKey& layer, const std::string& endpoint,
                                   const host_wire::relay::PlannedMachine& machine,
                                   const std::optional<hb::Topology>& topology, std::uint64_t last_revision,
                                   bool attended);
  // A desktop relays the layer: a note left on the machine is taken back.
  void take_back(const hb::LayerKey& layer, const std::string& endpoint, const std::string& machine);
  // Each machine of the pass is noted with why its link is down, or not at
  // all. The caller holds the slots' locks.
  void tell(const hb::LayerKey& layer, const std::string& endpoint, std::span<const Planned> planned);

 private:
  void journal(const std::string& endpoint, const host_wire::relay::PlannedMachine& machine,
               const std::optional<std::string>& why);

  Eligibility eligibility_;
  std::shared_ptr<LayerBridges> bridges_;
  AuditSink audits_;
  // By (endpoint, machine): the last verdict.
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> verdicts_;
  // The (endpoint, machine) pairs a note stands on.
  std::set<std::pair<std::string, std::string>> noted_;
};

}  // namespace korvaled::relayer
