// The machine facts of the relay plan, from a canvas's host bindings and
// what the canvas view knows of each machine.
#include "app_core/relay_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace app_core::relay_plan {
namespace {

using host_wire::relay::MachineTarget;
namespace readiness = host_wire::relay::readiness;
namespace target = host_wire::relay::target;

model::HostBinding binding(std::string key) {
  return model::HostBinding{key, {key + ".example", std::nullopt, std::nullopt}, "/srv", std::nullopt};
}

TEST(RelayPlanFacts, OnePerKnownMachineInBindingOrder) {
  const std::vector<model::HostBinding> hosts = {binding("lab"), binding("gpu"), binding("old"), binding("new")};
  const MachineTarget lab_target = target::Ssh{"lab.example", "me", 22, "/home/me/.korvale/bin/korvaled"};
  const std::map<std::string, KnownMachine> known = {
      {"lab", {lab_target, readiness::Ready{}}},
      {"gpu", {std::nullopt, readiness::Broken{"no ssh"}}},
      {"new", {target::Wsl{"Ubuntu", "korvaled"}, readiness::Paused{"signed out"}}},
  };
  const std::vector<std::string> relay_off = {"new"};
  const auto lookup = [&](std::string_view key) -> std::optional<KnownMachine> {
    const auto found = known.find(std::string(key));
    if (found == known.end()) return std::nullopt;
    return found->second;
  };

  const std::vector<MachineFacts> facts = machine_facts(hosts, lookup, relay_off);
  ASSERT_EQ(facts.size(), 3u);  // "old" has no machine state
  EXPECT_EQ(facts[0], (MachineFacts{"lab", readiness::Ready{}, lab_target, true}));
  EXPECT_EQ(facts[1].key, "gpu");
  EXPECT_FALSE(facts[1].target);
  EXPECT_EQ(facts[2].key, "new");
  EXPECT_FALSE(facts[2].unattended);
  EXPECT_EQ(facts[2].state, host_wire::relay::MachineReadiness(readiness::Paused{"signed out"}));

  // Only facts with a target whose machine is still attached are planned.
  const std::vector<model::HostBinding> after_detach = {binding("lab"), binding("gpu")};
  const auto planned = plannable(facts, after_detach);
  ASSERT_EQ(planned.size(), 1u);
  EXPECT_EQ(planned[0].key, "lab");
}

}  // namespace
}  // namespace app_core::relay_plan
