// The machine facts of the relay plan, from a canvas's host bindings and
// what the canvas view knows of each machine.
#include "app_core/bridge/relay_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace app_core::relay_plan {
namespace {

using host_wire::relay::MachineTarget;
namespace readiness = host_wire::relay::readiness;
namespace target = host_wire::relay::target;

// Every key-dependent value comes from the key itself, so binding("lab") carries "lab.example",
// the same text lab_target spells out below.
model::HostBinding binding(std::string key) {
  return model::HostBinding{key, {key + ".example", std::nullopt, std::nullopt}, "/srv", std::nullopt};
}

// The map of known machines sorts its keys as gpu, lab, new, while the bindings run lab, gpu, old,
// new. The expected order lab, gpu, new can therefore come only from the bindings.
TEST(RelayPlanFacts, OnePerKnownMachineInBindingOrder) {
  const std::vector<model::HostBinding> hosts = {binding("lab"), binding("gpu"), binding("old"), binding("new")};
  const MachineTarget lab_target = target::Ssh{"lab.example", "me", 22, "/home/me/.korvale/bin/korvaled"};
  const std::map<std::string, KnownMachine> known = {
      {"lab", {lab_target, readiness::Ready{}}},
      {"gpu", {std::nullopt, readiness::Broken{"no ssh"}}},
      {"new", {target::Wsl{"Ubuntu", "korvaled"}, readiness::Paused{"signed out"}}},
  };
  // Being listed here is what makes "new" come out with unattended false, while "lab", which is
  // not listed, comes out true.
  const std::vector<std::string> relay_off = {"new"};
  // The map's default comparison takes only std::string keys, hence the temporary string made from
  // the view. An unknown key gives nullopt, which drops the machine from the facts.
  const auto lookup = [&](std::string_view key) -> std::optional<KnownMachine> {
    const auto found = known.find(std::string(key));
    if (found == known.end()) return std::nullopt;
    return found->second;
  };

  const std::vector<MachineFacts> facts = machine_facts(hosts, lookup, relay_off);
  // An assertion that stops the test, because the indexing below would read past the end of a
  // shorter vector.
  ASSERT_EQ(facts.size(), 3u);  // "old" has no machine state
  EXPECT_EQ(facts[0], (MachineFacts{"lab", readiness::Ready{}, lab_target, true}));
  EXPECT_EQ(facts[1].key, "gpu");
  // A known machine without a target still yields a fact; only the planning step below leaves it
  // out.
  EXPECT_FALSE(facts[1].target);
  EXPECT_EQ(facts[2].key, "new");
  EXPECT_FALSE(facts[2].unattended);
  EXPECT_EQ(facts[2].state, host_wire::relay::MachineReadiness(readiness::Paused{"signed out"}));

  // Only facts with a target whose machine is still attached are planned.
  const std::vector<model::HostBinding> after_detach = {binding("lab"), binding("gpu")};
  // Each condition removes one machine: "new" has a target but is no longer bound, "gpu" is bound
  // but has no target.
  const auto planned = plannable(facts, after_detach);
  ASSERT_EQ(planned.size(), 1u);
  EXPECT_EQ(planned[0].key, "lab");
}

TEST(RelayPlanBuild, OneEntryPerPlannableFactWithItsOwnTopology) {
  model::WorkspaceDocument doc = model::WorkspaceDocument::make({"w1", "Web", "/srv"});
  doc.hosts = {binding("lab"), binding("gpu")};
  for (uint64_t id : {1, 2, 3}) {
    model::StoredNode node;
    node.id = model::NodeId{id};
    node.title = "t" + std::to_string(id);
    doc.nodes.push_back(node);
  }
  // Node 1 keeps no host and so lives on this computer; node 2 is on lab and node 3 on gpu.
  doc.nodes[1].host = "lab";
  doc.nodes[2].host = "gpu";
  // Every agent wired to every other, so that each machine is told of all
  // three (a machine hears only of what its agents are wired to).
  doc.connections = {{1, model::NodeId{1}, model::NodeId{2}, model::ConnectionKind::Peer},
                     {2, model::NodeId{1}, model::NodeId{3}, model::ConnectionKind::Peer},
                     {3, model::NodeId{2}, model::NodeId{3}, model::ConnectionKind::Peer}};
  const MachineTarget lab_target = target::Wsl{"Ubuntu", "korvaled"};
  const MachineTarget gpu_target = target::StandIn{"/bin/korvaled", "/tmp/gpu"};
  // gpu stands before lab here but after it in doc.hosts, so the plan's order is seen to follow
  // the facts. Of the two "lab" entries only the one with a target may survive, paused or not.
  const std::vector<MachineFacts> facts = {
      {"gpu", readiness::Ready{}, gpu_target, false},
      {"old", readiness::Ready{}, lab_target, true},    // detached meanwhile
      {"lab", readiness::Ready{}, std::nullopt, true},  // no target yet, ready or not
      {"lab", readiness::Paused{"asleep"}, lab_target, true},
  };
  const host_wire::bridge::LayerKey layer{"w1", "main", "base"};
  // The 42 is expected both as the plan's last revision and as the revision of each machine's
  // topology.
  const host_wire::relay::RelayPlan plan = build(doc, layer, facts, "desk-1", 42, false);
  EXPECT_EQ(plan.desktop_id, "desk-1");
  EXPECT_EQ(plan.last_revision, 42u);
  ASSERT_EQ(plan.machines.size(), 2u);
  const host_wire::relay::PlannedMachine& gpu = plan.machines[0];
  EXPECT_EQ(gpu.key, "gpu");
  EXPECT_EQ(gpu.target, gpu_target);
  EXPECT_FALSE(gpu.unattended);
  EXPECT_EQ(gpu.topology.revision, 42u);
  EXPECT_EQ(gpu.topology.layer, layer);
  ASSERT_EQ(gpu.topology.agents.size(), 3u);
  // Seen from gpu, the hostless node 1 reads "local", node 2 keeps "lab", and node 3 has no host
  // because it is gpu's own.
  EXPECT_EQ(gpu.topology.agents[0].host, "local");
  EXPECT_EQ(gpu.topology.agents[1].host, "lab");
  EXPECT_EQ(gpu.topology.agents[2].host, std::nullopt);
  const host_wire::relay::PlannedMachine& lab = plan.machines[1];
  EXPECT_EQ(lab.state, host_wire::relay::MachineReadiness(readiness::Paused{"asleep"}));
  // From lab the roles swap: node 2 is now the one without a host and node 3 is named by its
  // machine.
  EXPECT_EQ(lab.topology.agents[1].host, std::nullopt);
  EXPECT_EQ(lab.topology.agents[2].host, "gpu");
  EXPECT_EQ(lab.topology.revision, 42u);
  EXPECT_FALSE(gpu.topology.forbid_raw_input);
  // Only the last argument differs from the call above, so the flag in every topology can come
  // from nothing else.
  for (const auto& machine : build(doc, layer, facts, "desk-1", 42, true).machines) {
    EXPECT_TRUE(machine.topology.forbid_raw_input) << machine.key << ": the policy's rule reaches every far bridge";
  }

  // The facts still hold targets; with no machine bound any more, none of them is planned.
  doc.hosts.clear();
  EXPECT_TRUE(build(doc, layer, facts, "desk-1", 1, false).machines.empty());
}

}  // namespace
}  // namespace app_core::relay_plan
