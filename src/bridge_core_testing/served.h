#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "bridge_core_testing/fake_host.h"
#include "bridge_core_testing/fixtures.h"
#include "bridge_core_testing/line_client.h"
#include "bridge_net/server.h"
#include "test_support/test_support.h"

// A bridge server on a real socket in a fresh folder, over a fake host:
// every agent of the topology registered and running. Saves are recorded.
namespace bridge_core_testing {

class Served {
 public:
  explicit Served(hw::Topology topology, bridge_net::server::Limits limits = {});
  ~Served();

  test_support::TempDir dir;
  FakeHost* host = nullptr;  // owned by the bridge's state
  std::shared_ptr<bridge_net::server::Shared> shared;
  std::unique_ptr<bridge_net::server::BridgeServer> server;

  LineClient client() const;
  size_t saves() const;
  // The next saves fail with this text (none: they work again).
  void fail_saves(std::optional<std::string> error);

 private:
  struct Saves {
    std::mutex mutex;
    size_t count = 0;
    std::optional<std::string> failure;
  };
  std::shared_ptr<Saves> saves_ = std::make_shared<Saves>();
};

}  // namespace bridge_core_testing
