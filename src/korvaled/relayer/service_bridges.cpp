#include "korvaled/relayer/service_bridges.h"

#include "korvaled/bridges/bridges.h"
#include "korvaled/bridges/service_ports.h"

namespace korvaled::relayer {

namespace {

class ServiceBridges final : public LayerBridges {
 public:
  explicit ServiceBridges(std::shared_ptr<bridges::ServicePorts> ports) : ports_(std::move(ports)) {}

  std::vector<Plan> plans() override {
    std::vector<Plan> out;
    for (auto& stored : ports_->set().plans()) out.push_back({std::move(stored.layer), std::move(stored.plan)});
    return out;
  }
  std::optional<hb::Topology> stored_topology(const hb::LayerKey& layer) override {
    return ports_->set().stored_topology(layer);
  }
  std::expected<std::vector<hb::OutboxItem>, bridges::Error> outbox(const hb::LayerKey& layer) override {
    return ports_->set().outbox(layer);
  }
  std::set<std::string> awaited(const hb::LayerKey& layer) override { return ports_->set().awaited(layer); }
  std::expected<hb::ForwardOutcome, bridges::Error> forward(const hb::LayerKey& layer, const std::string& from_host,
                                                            const hb::OutboxItem& item) override {
    return ports_->set().forward(layer, from_host, item);
  }
  std::expected<void, bridges::Error> forward_ack(const hb::LayerKey& layer, const std::string& id) override {
    return ports_->set().forward_ack(layer, id);
  }
  std::expected<void, bridges::Error> forward_reject(const hb::LayerKey& layer, const std::string& id,
                                                     const std::string& reason) override {
    return ports_->set().forward_reject(layer, id, reason);
  }
  void set_machine_note(const hb::LayerKey& layer, const std::string& machine,
                        std::optional<std::string> note) override {
    ports_->set().set_machine_note(layer, machine, std::move(note));
  }
  void record(const audit::Action& action) override { ports_->set().record(action); }

 private:
  std::shared_ptr<bridges::ServicePorts> ports_;
};

}  // namespace

std::shared_ptr<LayerBridges> service_bridges(std::shared_ptr<bridges::ServicePorts> ports) {
  return std::make_shared<ServiceBridges>(std::move(ports));
}

}  // namespace korvaled::relayer
