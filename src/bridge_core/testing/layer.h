#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge_core/bridge.h"
#include "bridge_core/testing/fake_host.h"
#include "bridge_core/testing/fixtures.h"
#include "bridge_wire/envelope.h"

// One layer's bridge with a fake host, every agent of the topology
// registered with its token and its terminal running. Requests go through
// Bridge::handle as the server would send them, and after each, what the
// store noted as changed must turn the tasks before into the tasks after
// (a change it did not note would never be saved).
namespace bridge_core_testing {

namespace bw = bridge_wire;

class Layer {
 public:
  explicit Layer(hw::Topology topology, std::string session = "s1");

  FakeHost host;
  bridge_core::Bridge bridge;
  // Off for benchmarks: the check copies the tasks at every call.
  bool check_changes = true;

  bw::WireRequest request(uint64_t node, bw::WireCommand command) const;
  // Bridge::handle for a request of this terminal; `held`, the task held for
  // the connection it comes on.
  bridge_core::Outcome call(uint64_t node, bw::WireCommand command, const bridge_core::Bridge::Handed* held = nullptr);
  // The same, for a command answered at once.
  bw::WireResponse answer(uint64_t node, bw::WireCommand command, const bridge_core::Bridge::Handed* held = nullptr);
  // The node's program is back at its ready prompt, and has been long
  // enough to be typed into (the clock moves on).
  void at_prompt(uint64_t node);
  // The id of a task sent with send_task; fails the test when it was refused.
  std::string send(uint64_t from, std::string to, std::string prompt,
                   std::optional<bw::TaskContract> contract = std::nullopt);
};

// "code: message" of an error response, or "" for any other response.
std::string error_text(const bw::WireResponse& response);

}  // namespace bridge_core_testing
