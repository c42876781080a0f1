#pragma once

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audit/action.h"
#include "host_wire/bridge.h"
#include "host_wire/relay.h"
#include "korvaled/bridges/error/error.h"

// What the relayer needs of this service's bridges: the stored relay plans
// and topologies, each layer's cross-machine items, machine notes and the
// audit log. Failures are the bridges' own errors.
namespace korvaled::relayer {

namespace hb = host_wire::bridge;

struct Plan {
  hb::LayerKey layer;
  host_wire::relay::RelayPlan plan;
};

class LayerBridges {
 public:
  virtual ~LayerBridges() = default;
  virtual std::vector<Plan> plans() = 0;
  virtual std::optional<hb::Topology> stored_topology(const hb::LayerKey& layer) = 0;
  virtual std::expected<std::vector<hb::OutboxItem>, bridges::Error> outbox(const hb::LayerKey& layer) = 0;
  // The machines whose answer to a task of the layer is still to come.
  virtual std::set<std::string> awaited(const hb::LayerKey& layer) = 0;
  virtual std::expected<hb::ForwardOutcome, bridges::Error> forward(const hb::LayerKey& layer,
                                                                    const std::string& from_host,
                                                                    const hb::OutboxItem& item) = 0;
  virtual std::expected<void, bridges::Error> forward_ack(const hb::LayerKey& layer, const std::string& id) = 0;
  virtual std::expected<void, bridges::Error> forward_reject(const hb::LayerKey& layer, const std::string& id,
                                                             const std::string& reason) = 0;
  virtual void set_machine_note(const hb::LayerKey& layer, const std::string& machine,
                                std::optional<std::string> note) = 0;
  virtual void record(const audit::Action& action) = 0;
};

}  // namespace korvaled::relayer
