#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bridge_core/crossing/relay.h"
#include "host_client/host_client.h"
#include "korvaled/relayer/layer_bridges.h"
#include "korvaled/server/relay_lease.h"

// The relay pass's ports in the host service: this service's own bridge of
// a layer, and the far service's bridge of the same layer over a link.
namespace korvaled::relayer {

namespace relay = bridge_core::relay;

// Added to every task and result the service carries: it cannot sync git.
inline constexpr std::string_view kNotSyncedLine =
    "Git was not synced (Korvale relayed this while the canvas was closed); run `korvale sync` once it is open in "
    "Korvale.";

class LocalPort final : public relay::RelayPort {
 public:
  LocalPort(hb::LayerKey layer, std::string endpoint, LayerBridges& bridges,
            server::relay_lease::RelayLeases& leases)
      : layer_(std::move(layer)), endpoint_(std::move(endpoint)), bridges_(bridges), leases_(leases) {}

  std::expected<std::vector<hb::OutboxItem>, std::string> outbox() override;
  std::expected<hb::ForwardOutcome, std::string> forward(const std::string& from_host, hb::OutboxItem item) override;
  std::expected<void, std::string> ack(const std::string& id) override;
  std::expected<void, std::string> reject(const std::string& id, const std::string& reason) override;
  // False while a desktop's grant runs or a desktop's claim waits.
  bool still_mine() override;

 private:
  hb::LayerKey layer_;
  std::string endpoint_;
  LayerBridges& bridges_;
  server::relay_lease::RelayLeases& leases_;
};

class LinkPort final : public relay::RelayPort {
 public:
  LinkPort(hb::LayerKey layer, std::shared_ptr<host_client::client::HostClient> client)
      : layer_(std::move(layer)), client_(std::move(client)) {}

  std::expected<std::vector<hb::OutboxItem>, std::string> outbox() override;
  std::expected<hb::ForwardOutcome, std::string> forward(const std::string& from_host, hb::OutboxItem item) override;
  std::expected<void, std::string> ack(const std::string& id) override;
  std::expected<void, std::string> reject(const std::string& id, const std::string& reason) override;
  bool still_mine() override { return true; }

  // Something crossed through this port in the pass, or waits in the far
  // outbox: the link is in use.
  bool carried() const { return carried_; }

 private:
  hb::LayerKey layer_;
  std::shared_ptr<host_client::client::HostClient> client_;
  bool carried_ = false;
};

class NotSynced final : public relay::Stamper {
 public:
  relay::Stamp stamp(std::string_view, const std::optional<std::string>&, const std::optional<std::string>&,
                     uint64_t) override {
    return relay::stamp::Text{std::string(kNotSyncedLine)};
  }
  void keep(std::span<const std::string>) override {}
};

}  // namespace korvaled::relayer
