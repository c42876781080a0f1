#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "bridge_core/testing/fake_host.h"
#include "bridge_core/testing/fixtures.h"
#include "bridge_core/testing/line_client.h"
#include "bridge_net/server.h"
#include "test_support/test_support.h"

// A bridge server on a real socket in a fresh folder, over a fake host:
// every agent of the topology registered and running. Saves are recorded
// and applied to a copy of the tasks, which must always match the bridge's
// own after a save: a change the store did not note would be missing there.
namespace bridge_net_testing {

namespace hw = host_wire::bridge;
using bridge_core_testing::FakeHost;
using bridge_core_testing::LineClient;

class Served {
 public:
  explicit Served(hw::Topology topology, bridge_net::server::Limits limits = {});
  ~Served();

  test_support::TempDir dir;
  FakeHost* host = nullptr;  // owned by the bridge's state
  std::shared_ptr<bridge_net::server::Shared> shared;
  std::unique_ptr<bridge_net::server::BridgeServer> server;

  LineClient client() const;
  // Saves that wrote a change, and those asked to reach the disk at once.
  size_t saves() const;
  size_t durable_saves() const;
  // The tasks as the saves so far left them.
  bridge_core::tasks::TaskStore saved() const;
  // The next saves fail with this text (none: they work again).
  void fail_saves(std::optional<std::string> error);

 private:
  struct Saves {
    mutable std::mutex mutex;
    size_t count = 0;
    size_t durable = 0;
    bridge_core::tasks::TaskStore copy;
    std::optional<std::string> failure;
  };
  std::shared_ptr<Saves> saves_ = std::make_shared<Saves>();
};

}  // namespace bridge_net_testing
