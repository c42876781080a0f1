// The canvas's machine table: the slots built from the document's host
// bindings, and the lookups of the hub that serves a node or a peer.
#include "korvale-desktop/canvas/machines/machine_slots.h"

#include <gtest/gtest.h>

#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas {
namespace {

using model::NodeKind;
using machines::terminal_hub::TerminalHub;
using test_support::TempDir;
namespace state = attach::state;

// A hub with no worker; its receiver is kept so that its jobs are not
// dropped.
struct Hub {
  TerminalHub hub;
  machines::terminal_hub::JobReceiver jobs;
  static Hub make() {
    auto [hub, jobs] = TerminalHub::inner("/nonexistent-state", "desk-test", {});
    return Hub{std::move(hub), std::move(jobs)};
  }
};

model::StoredNode node(std::uint64_t id, NodeKind kind, std::optional<std::string> host) {
  model::StoredNode n;
  n.id = NodeId{id};
  n.kind = kind;
  n.title = "node " + std::to_string(id);
  n.width = 480;
  n.height = 440;
  n.host = std::move(host);
  n.draft = true;  // nothing starts
  return n;
}

model::HostBinding binding(std::string key, std::string host, std::string root) {
  model::HostBinding b;
  b.key = std::move(key);
  b.ssh.host_alias = std::move(host);
  b.project_root = std::move(root);
  return b;
}

std::shared_ptr<CanvasView> view_of(const TempDir& temp, model::WorkspaceDocument document, const TerminalHub& home) {
  OpenedDocument opened{std::move(document), temp / "S.json", false};
  const auto entry = korvale_desktop::testing::main_canvas_entry("S");
  return CanvasView::create(std::move(opened), entry, ViewDeps{.hub = home});
}

bool same(const std::optional<TerminalHub>& a, const TerminalHub& b) { return a && a->id() == b.id(); }

TEST(MachineSlots, EachBindingGetsItsSlotFromItsStateAndAccess) {
  const auto lab = Hub::make();
  const host_wire::relay::MachineTarget stand_in = host_wire::relay::target::StandIn{"/opt/korvaled", "/tmp/lab-state"};
  model::WorkspaceDocument document;
  document.hosts = {binding("lab", "lab.example", "/srv/app"), binding("box", "box.example", "/srv/app"),
                    binding("bad", "-oProxyCommand=x", "/srv/app"), binding("held", "held.example", "/srv/app"),
                    binding("box", "box2.example", "/home/me/app")};
  const std::map<std::string, attach::MachineState> assessed{{"held", state::Refused{"Policy keeps held away"}}};
  const auto slots = machine_slots(document, assessed, [&](const model::HostBinding& b) {
    if (b.key == "lab") return MachineAccess{stand_in, lab.hub, {{"KORVALE_ASKPASS_TOKEN", "t"}}};
    if (b.key == "held") return MachineAccess{std::nullopt, lab.hub, {}};
    return MachineAccess{};
  });
  ASSERT_EQ(slots.size(), 4u);

  // A stand-in's checkout is its folder on this computer; the access's
  // variables follow the binding's own.
  const MachineSlot& l = slots.at("lab");
  EXPECT_EQ(l.git, (machines::git::MachineGit{"/srv/app", {{"KORVALE_ASKPASS_TOKEN", "t"}}, "/srv/app"}));
  EXPECT_EQ(l.target, stand_in);
  EXPECT_TRUE(same(l.hub, lab.hub));
  EXPECT_FALSE(l.held);
  EXPECT_FALSE(l.problem);

  // A repeated key keeps the last binding; an ssh machine without access
  // has git access but no hub.
  const MachineSlot& b = slots.at("box");
  EXPECT_EQ(b.git, (machines::git::MachineGit{"box2.example:/home/me/app", {}, "/home/me/app"}));
  EXPECT_FALSE(b.hub);

  const MachineSlot& bad = slots.at("bad");
  EXPECT_TRUE(std::holds_alternative<state::Invalid>(bad.state));
  EXPECT_EQ(bad.problem, "bad: not an SSH host");
  EXPECT_FALSE(bad.git);
  EXPECT_FALSE(bad.hub);

  const MachineSlot& h = slots.at("held");
  EXPECT_EQ(h.held, "Policy keeps held away. Agents already running on held keep running there; their tasks wait.");
  EXPECT_FALSE(h.git);
  EXPECT_TRUE(same(h.hub, lab.hub));
}

TEST(MachineSlots, HubLookupsFollowTheNodesMachine) {
  TempDir temp;
  const auto home = Hub::make();
  const auto lab = Hub::make();
  const auto held = Hub::make();
  model::WorkspaceDocument document;
  document.nodes = {node(1, NodeKind::Terminal, std::nullopt), node(2, NodeKind::Terminal, "lab"),
                    node(3, NodeKind::Terminal, "gone"),       node(4, NodeKind::MarkdownNote, "gone"),
                    node(5, NodeKind::Terminal, "held"),       node(6, NodeKind::FileTree, "lab"),
                    node(7, NodeKind::Terminal, "nohub")};
  auto view = view_of(temp, document, home.hub);
  std::map<std::string, MachineSlot> slots;
  slots["lab"].hub = lab.hub;
  slots["held"].hub = held.hub;
  slots["held"].held = "held for the test";
  slots["nohub"] = MachineSlot{};
  view->machines().set(std::move(slots));

  struct Case {
    std::uint64_t node;
    const TerminalHub* hub;  // none: no hub
  };
  for (const Case& c : {Case{1, &home.hub}, Case{2, &lab.hub}, Case{3, nullptr}, Case{4, &home.hub}, Case{5, nullptr},
                        Case{6, &lab.hub}, Case{7, nullptr}, Case{99, nullptr}}) {
    const auto found = view->machines().hub_for(NodeId{c.node});
    if (c.hub) {
      EXPECT_TRUE(same(found, *c.hub)) << "node " << c.node;
    } else {
      EXPECT_FALSE(found) << "node " << c.node;
    }
  }

  // Peer ids: the canvas key, ":" and the node in decimal, "+" allowed;
  // anything else, and nodes served nowhere else, find the home hub.
  EXPECT_EQ(view->peer_id(NodeId{2}), "S:main:2");
  for (const char* peer : {"S:main:2", "S:main:+2", "S:main:6"}) {
    EXPECT_EQ(view->machines().hub_or_home(view->node_of_peer(peer)).id(), lab.hub.id()) << peer;
  }
  for (const char* peer : {"S:main:", "S:main:+", "S:main:-2", "S:main:2x", "S:mainx:2", "S:main", "T:main:2",
                           "S:main:000000000000000000002x", "S:main:184467440737095516160", "S:main:5", "S:main:3"}) {
    EXPECT_EQ(view->machines().hub_or_home(view->node_of_peer(peer)).id(), home.hub.id()) << peer;
  }

  // Every hub: home first, then the machines' in key order, held ones too.
  const auto hubs = view->machines().all_hubs();
  ASSERT_EQ(hubs.size(), 3u);
  EXPECT_EQ(hubs[0].id(), home.hub.id());
  EXPECT_EQ(hubs[1].id(), held.hub.id());
  EXPECT_EQ(hubs[2].id(), lab.hub.id());

  // No terminal view on any hub: nothing runs.
  EXPECT_FALSE(view->agents().running(NodeId{1}));
  EXPECT_FALSE(view->agents().running(NodeId{2}));
}

TEST(MachineSlots, MachinesChangedRegistersTheCanvasAndMakesGitSyncOnlyForGitAccess) {
  TempDir temp;
  const auto home = Hub::make();
  const auto lab = Hub::make();
  model::WorkspaceDocument document;
  document.workspace.project_root = (temp / "project").string();
  auto view = view_of(temp, document, home.hub);
  const auto registered = [&] {
    return stage_of(lab.hub).canvases().with([](auto& c) { return c.contains("S:main"); });
  };

  // Machines without git access: the hubs serve the canvas, no git sync.
  std::map<std::string, MachineSlot> slots;
  slots["lab"].hub = lab.hub;
  view->machines().set(slots);
  EXPECT_TRUE(registered());
  EXPECT_FALSE(view->machines().git());

  slots["lab"].git = machines::git::MachineGit{"/srv/lab", {}, "/srv/lab"};
  view->machines().set(slots);
  ASSERT_TRUE(view->machines().git());
  EXPECT_EQ(view->machines().git()->project_root(), temp / "project");
  EXPECT_EQ(view->machines().git()->machines().size(), 1u);
  // Unchecked, the machine is one the stamps wait for.
  EXPECT_EQ(view->machines().git()->stamps().with([](auto& s) { return s.unsettled; }), (std::vector<std::string>{"lab"}));

  // Every git access gone: the sync stays, with no machines.
  slots["lab"].git.reset();
  view->machines().set(slots);
  ASSERT_TRUE(view->machines().git());
  EXPECT_TRUE(view->machines().git()->machines().empty());
  EXPECT_TRUE(view->machines().git()->stamps().with([](auto& s) { return s.unsettled.empty(); }));
}

}  // namespace
}  // namespace korvale_desktop::canvas
