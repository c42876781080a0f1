// The plans of the canvases not on show, read from their stored documents.
#include "korvale-desktop/workbench/upkeep/closed_plans.h"

#include <gtest/gtest.h>

#include "model/workspace_document.h"
#include "store/versioned.h"
#include "test_support/test_support.h"

namespace korvale_desktop::workbench {
namespace {

namespace relay = host_wire::relay;
using model::registry::VirtualCanvas;

// The key names the binding in the document and the plan, while the alias is the host that the
// policy and the target see. They differ so that a mix-up of the two shows.
model::HostBinding machine(std::string key, std::string alias) {
  model::HostBinding b;
  b.key = std::move(key);
  b.ssh.host_alias = std::move(alias);
  b.project_root = "/srv/app";
  return b;
}

// The first three fields copy `storage` before it is moved away, so the order matters. The canvas
// id "main" is the one `Rig::store` writes under.
VirtualCanvas canvas(std::string storage, std::vector<std::string> attached) {
  VirtualCanvas c;
  c.id = storage;
  c.name = storage;
  c.project_root = "/home/me/" + storage;
  c.storage_id = std::move(storage);
  c.storage_canvas_id = "main";
  c.attached_hosts = std::move(attached);
  return c;
}

// Owns what `ClosedPlanInputs` only refers to, so the references hold for the whole call. `root`
// is built from `dir`, which must therefore be declared first.
struct Rig {
  test_support::TempDir dir;
  store::StateRoot root{dir.path()};
  model::registry::WorkspaceGroupDocument registry;
  std::optional<VirtualCanvas> open;
  std::string in_background;
  bool forbid_raw_input = false;

  // Writes a document that holds nothing but host bindings, in the encoding `plan_of` loads, at
  // the path `root` gives for the canvas.
  void store(const std::string& storage, std::vector<model::HostBinding> hosts) {
    model::WorkspaceDocument doc;
    doc.hosts = std::move(hosts);
    auto bytes = store::versioned::encode(doc);
    ASSERT_TRUE(bytes);
    test_support::write_file(*root.workspace_document(storage, "main"), *bytes);
  }
  std::vector<ClosedPlan> plans() {
    // Refuses "box.example" alone. The policy may be local, as the plans come back by value before
    // it goes out of scope.
    const canvas::attach::AttachPolicy policy{.problem = std::nullopt,
                                              .check_host = [](std::string_view host) -> std::optional<std::string> {
                                                if (host == "box.example") return "box.example is not allowed";
                                                return std::nullopt;
                                              }};
    return closed_plans(
        {.registry = registry,
         .root = root,
         .open = open,
         .relayed_in_background = [this](std::string_view, std::string_view canvas) { return canvas == in_background; },
         .policy = policy,
         .target_of = [](const model::HostBinding& b, std::string_view) -> std::optional<relay::MachineTarget> {
           // Stands for a machine the host has no way to reach; any other binding gets an SSH
           // target made from its alias.
           if (b.key == "unreachable") return std::nullopt;
           return relay::target::Ssh{.host = b.ssh.host_alias, .server = "korvale-server"};
         },
         .desktop_id = "desk-1",
         .now_ms = 1234,
         .forbid_raw_input = forbid_raw_input});
  }
};

TEST(ClosedPlans, EveryLocalCanvasWithMachinesThatIsNotOnShowGetsItsPlan) {
  Rig rig;
  model::registry::VirtualWorkspace ws;
  ws.id = "ws";
  ws.name = "Work";
  auto relayed = canvas("s1", {"lab", "box"});
  // Of the two attached machines only "box" has its relaying turned off, so both values of
  // `unattended` come up in one plan.
  relayed.relay_off = {"box"};
  auto remote = canvas("s3", {"lab"});
  remote.remote_host = "far";
  model::registry::VirtualFolder folder;
  folder.id = "f";
  folder.canvases = {canvas("s5", {"lab"})};
  ws.canvases = {relayed, canvas("s2", {}), remote, canvas("s4", {"lab"}), canvas("s6", {"lab"})};
  ws.folders = {folder};
  rig.registry.virtual_workspaces = {ws};
  // A separate object with the same storage ids as the registry's s4, since the open canvas is
  // matched by ids.
  rig.open = canvas("s4", {"lab"});
  // The document has three bindings although the canvas lists two attached machines: the list only
  // decides whether the canvas is planned, and the plan's machines come from the document.
  rig.store("s1", {machine("lab", "lab.example"), machine("box", "box.example"), machine("unreachable", "x")});
  // These canvases get readable documents, so it is the filter that leaves them out and not a
  // failed load.
  for (const char* other : {"s2", "s3", "s4", "s5"}) rig.store(other, {machine("lab", "lab.example")});
  // s6 has no document yet.

  const auto plans = rig.plans();
  ASSERT_EQ(plans.size(), 1u) << "none for a canvas without machines, another machine's, the one on show, one in a "
                                 "folder or one without a document";
  EXPECT_EQ(plans[0].layer, (host_wire::bridge::LayerKey{"s1", "main", "base"}));
  EXPECT_EQ(plans[0].plan.desktop_id, "desk-1");
  // The revision is the `now_ms` that the rig passes in.
  EXPECT_EQ(plans[0].plan.last_revision, 1234u);
  ASSERT_EQ(plans[0].plan.machines.size(), 2u) << "a machine without a target is left out";
  const auto& lab = plans[0].plan.machines[0];
  EXPECT_EQ(lab.key, "lab");
  EXPECT_EQ(lab.state, relay::MachineReadiness{relay::readiness::Ready{}});
  EXPECT_TRUE(lab.unattended);
  EXPECT_EQ(lab.target, (relay::MachineTarget{relay::target::Ssh{.host = "lab.example", .server = "korvale-server"}}));
  // The refused machine stays in the plan with a paused state, unlike the one without a target,
  // which is dropped.
  const auto& box = plans[0].plan.machines[1];
  EXPECT_EQ(box.key, "box");
  EXPECT_TRUE(std::holds_alternative<relay::readiness::Paused>(box.state)) << "refused by the policy";
  EXPECT_FALSE(box.unattended) << "its relaying is off while the canvas is closed";
  EXPECT_FALSE(lab.topology.forbid_raw_input);

  // Only the flag changes, and the second call reads the same documents again, so any difference
  // comes from the policy's rule.
  rig.forbid_raw_input = true;
  const auto forbidding = rig.plans();
  // Guards the access to the first plan below.
  ASSERT_FALSE(forbidding.empty());
  for (const auto& planned : forbidding[0].plan.machines) {
    EXPECT_TRUE(planned.topology.forbid_raw_input) << planned.key << ": the policy's rule goes with the plan";
  }

  // s1 and s4 make two; naming s4 as relaying in the background then brings the count back to one.
  rig.open.reset();
  EXPECT_EQ(rig.plans().size(), 2u) << "with nothing on show, s4 too";
  rig.in_background = "s4";
  EXPECT_EQ(rig.plans().size(), 1u) << "a canvas shown before and relaying on keeps its view's plan";
}

// The machines' bridges take the plan's topologies under its revision, and
// the home bridge puts off every item stamped newer than its own layer: the
// home layer goes with the plan, under that same revision.
TEST(ClosedPlans, TheHomeLayerGoesWithThePlanUnderItsRevision) {
  Rig rig;
  model::registry::VirtualWorkspace ws;
  ws.id = "ws";
  ws.canvases = {canvas("s1", {"lab"})};
  rig.registry.virtual_workspaces = {ws};
  // Written by hand because `Rig::store` sets only the hosts, and this test needs nodes for the
  // topology to list.
  model::WorkspaceDocument doc;
  doc.hosts = {machine("lab", "lab.example")};
  for (const std::uint64_t id : {1, 2}) {
    model::StoredNode agent;
    agent.id = model::NodeId{id};
    agent.kind = model::NodeKind::Terminal;
    agent.title = id == 1 ? "A" : "B";
    // Node 2 sits on the machine "lab"; node 1 has no host and so belongs to the canvas's own.
    if (id == 2) agent.host = "lab";
    doc.nodes.push_back(agent);
  }
  // One above the highest id in use.
  doc.next_node_id = 3;
  auto bytes = store::versioned::encode(doc);
  ASSERT_TRUE(bytes);
  test_support::write_file(*rig.root.workspace_document("s1", "main"), *bytes);
  // Turned on because the inputs default to false, so the check on `home` shows that the rule was
  // carried over.
  rig.forbid_raw_input = true;

  const auto plans = rig.plans();
  ASSERT_EQ(plans.size(), 1u);
  const auto& home = plans[0].home;
  EXPECT_EQ(home.layer, plans[0].layer);
  // Compared with the plan and not with a number: what counts is that both carry the same
  // revision. The last check holds the machine's topology to it as well.
  EXPECT_EQ(home.revision, plans[0].plan.last_revision);
  EXPECT_TRUE(home.forbid_raw_input);
  ASSERT_EQ(home.agents.size(), 2u) << "both agents, the one on the machine named by its host";
  EXPECT_FALSE(home.agents[0].host);
  EXPECT_EQ(home.agents[1].host, "lab");
  // Guards the access to the only machine below.
  ASSERT_EQ(plans[0].plan.machines.size(), 1u);
  EXPECT_EQ(plans[0].plan.machines[0].topology.revision, home.revision);
}

}  // namespace
}  // namespace korvale_desktop::workbench
