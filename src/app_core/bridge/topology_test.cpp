// The bridge topology of a canvas layer, seen from this computer and from
// an attached machine.
#include "app_core/bridge/topology.h"

#include <gtest/gtest.h>

#include <limits>

#include "app_core/testing/test_util.h"

namespace app_core::bridge {
namespace {

using fixture::canvas;
using fixture::node;
using fixture::note;
using fixture::terminal;
using fixture::wire;
using host_wire::bridge::AgentPeer;
using host_wire::bridge::Edge;
using host_wire::bridge::LayerKey;
using host_wire::bridge::NotePeer;
using host_wire::bridge::PortalPeer;
using model::ConnectionKind;
using model::NodeKind;

// Terminals on this computer, on M and on K; a note; a portal without a
// page; a file tree wired to a terminal.
model::WorkspaceDocument machines_canvas() {
  model::WorkspaceDocument doc =
      canvas({terminal(1, "Here"), terminal(2, "On M"), terminal(3, "On K"), note(4, "Plan"),
              node(5, NodeKind::Portal, "Docs"), node(6, NodeKind::FileTree, "src")},
             {wire(1, 1, 2), wire(2, 4, 1, ConnectionKind::Context), wire(3, 5, 2, ConnectionKind::Portal),
              wire(4, 1, 6, ConnectionKind::Context)});
  doc.nodes[0].agent_preset = model::node::preset::ClaudeCode{};
  doc.nodes[0].agent_role = "lead";
  doc.nodes[0].orchestrator = true;
  doc.nodes[1].host = "m";
  doc.nodes[2].host = "k";
  doc.nodes[3].note_path = "notes/plan.md";
  doc.nodes[3].locked = true;
  doc.nodes[4].portal_profile = model::node::PortalProfile::Global;
  return doc;
}

TEST(Topology, HostsSeenFromThisComputerAndFromAMachine) {
  const model::WorkspaceDocument doc = machines_canvas();
  const LayerKey layer{"w1", "main", "base"};

  const host_wire::bridge::Topology here = layer_topology(doc, layer, std::nullopt);
  EXPECT_EQ(here.layer, layer);
  EXPECT_EQ(here.revision, 0u);
  EXPECT_FALSE(here.forbid_raw_input);
  EXPECT_EQ(here.agents, (std::vector<AgentPeer>{{1, "Here", "lead", "claude_code", true, std::nullopt},
                                                 {2, "On M", std::nullopt, std::nullopt, false, "m"},
                                                 {3, "On K", std::nullopt, std::nullopt, false, "k"}}));
  EXPECT_EQ(here.notes, (std::vector<NotePeer>{{4, "Plan", true, "notes/plan.md", std::nullopt}}));
  EXPECT_EQ(here.portals, (std::vector<PortalPeer>{{5, "Docs", "", model::node::PortalProfile::Global}}));
  EXPECT_EQ(here.edges, (std::vector<Edge>{{1, 2, ConnectionKind::Peer},
                                           {4, 1, ConnectionKind::Context},
                                           {5, 2, ConnectionKind::Portal},
                                           {1, 6, ConnectionKind::Context}}));  // a file tree still wires

  // M is told of its agent and what it is wired to: Here and the portal,
  // not K's agent nor the note and file tree wired to Here alone.
  const host_wire::bridge::Topology from_m = layer_topology(doc, layer, "m");
  EXPECT_EQ(from_m.agents, (std::vector<AgentPeer>{{1, "Here", "lead", "claude_code", true, "local"},
                                                   {2, "On M", std::nullopt, std::nullopt, false, std::nullopt}}));
  EXPECT_EQ(from_m.notes, std::vector<NotePeer>{});
  EXPECT_EQ(from_m.portals, (std::vector<PortalPeer>{{5, "Docs", "", model::node::PortalProfile::Global}}));
  EXPECT_EQ(from_m.edges, (std::vector<Edge>{{1, 2, ConnectionKind::Peer}, {5, 2, ConnectionKind::Portal}}));
  // K has nothing wired: its bridge hears of its own agent alone.
  const host_wire::bridge::Topology from_k = layer_topology(doc, layer, "k");
  EXPECT_EQ(from_k.agents, (std::vector<AgentPeer>{{3, "On K", std::nullopt, std::nullopt, false, std::nullopt}}));
  EXPECT_TRUE(from_k.notes.empty() && from_k.portals.empty() && from_k.edges.empty());
  // A note wired to a machine's agent goes there, seen on this computer.
  model::WorkspaceDocument with_note = doc;
  with_note.connections.push_back(wire(5, 4, 2, ConnectionKind::Context));
  const host_wire::bridge::Topology noted = layer_topology(with_note, layer, "m");
  EXPECT_EQ(noted.notes, (std::vector<NotePeer>{{4, "Plan", true, "notes/plan.md", "local"}}));

  const host_wire::bridge::Topology plain = layer_topology(canvas({terminal(1, "A")}), layer, std::nullopt);
  EXPECT_EQ(plain.agents[0].agent, std::nullopt);
  EXPECT_EQ(plain.agents[0].host, std::nullopt);
}

TEST(Topology, PushedOnlyOnceTheHostAcceptedIt) {
  const model::WorkspaceDocument doc = machines_canvas();
  const host_wire::bridge::Topology first = layer_topology(doc, {"w1", "main", "base"}, std::nullopt);
  PushedTopology pushed;
  EXPECT_TRUE(pushed.needs_push(first));
  // Sent, but the host refused or the answer never came: still owed.
  EXPECT_TRUE(pushed.needs_push(first));
  pushed.accepted(first);
  EXPECT_FALSE(pushed.needs_push(first));
  host_wire::bridge::Topology changed = first;
  changed.forbid_raw_input = true;
  EXPECT_TRUE(pushed.needs_push(changed));
  pushed.forget();
  EXPECT_TRUE(pushed.needs_push(first));
}

TEST(Topology, ARevisionOnlyGrowsAndNeverFallsBehindTheClock) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t last;
    std::uint64_t now_ms;
    std::uint64_t next;
  };
  const std::vector<Case> cases{
      {0, 1000, 1000},     // the first is the clock
      {1000, 1000, 1001},  // two changes in one millisecond
      {5000, 1000, 5001},  // a clock set back
      {5, 1000, 1000},     // behind the clock: the clock
      {kMax, 1000, kMax},  // stays at the largest
  };
  for (const auto& c : cases) EXPECT_EQ(next_revision(c.last, c.now_ms), c.next) << c.last << " at " << c.now_ms;
}

}  // namespace
}  // namespace app_core::bridge
