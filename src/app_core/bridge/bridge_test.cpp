/*
 * Checks the list of foreign machines and the trimmed topology against one sample layer that mixes
 * local, foreign and portal nodes. Its edges cover each kind of end: foreign, portal, unknown id
 * and a node joined to itself.
 */
#include "app_core/bridge/bridge.h"

#include <gtest/gtest.h>

namespace app_core::bridge {
namespace {

namespace hw = host_wire::bridge;

// Without a host the peer belongs to the machine that receives the topology, so it is not foreign.
hw::AgentPeer agent(std::uint64_t id, std::optional<std::string> host = std::nullopt) {
  hw::AgentPeer peer;
  peer.node_id = id;
  peer.display_name = "agent " + std::to_string(id);
  peer.host = std::move(host);
  return peer;
}

hw::NotePeer note(std::uint64_t id, std::optional<std::string> host = std::nullopt) {
  hw::NotePeer peer;
  peer.node_id = id;
  peer.title = "note " + std::to_string(id);
  peer.host = std::move(host);
  return peer;
}

// Seen from machine M: terminals 1 and 4 run on this computer ("local"),
// 2 on M itself, 3 on machine K; both notes live here; 7 is a portal.
hw::Topology topology_for_m() {
  hw::Topology t;
  t.layer = {"w", "c", "base"};
  t.agents = {agent(1, "local"), agent(2), agent(3, "K"), agent(4, "local")};
  t.notes = {note(5, "local"), note(6, "local")};
  t.portals = {{7, "docs", "https://example.org", std::nullopt}};
  // Nodes 1, 3, 4, 5 and 6 are foreign, so edges 1-2, 2-5 and 3-2 must go. 2-7, 7-9 and 2-2 stay,
  // although 9 names no peer.
  t.edges = {{1, 2, hw::ConnectionKind::Peer}, {2, 7, hw::ConnectionKind::Portal}, {2, 5, hw::ConnectionKind::Context},
             {3, 2, hw::ConnectionKind::Peer}, {7, 9, hw::ConnectionKind::Portal}, {2, 2, hw::ConnectionKind::Peer}};
  t.forbid_raw_input = true;
  t.revision = 12;
  return t;
}

TEST(AppCoreBridge, ForeignMachinesListsAgentHostsThenNoteHostsOnce) {
  EXPECT_EQ(foreign_machines(topology_for_m()), (std::vector<std::string>{"local", "K"}));

  // "a" comes up on both agents and again on the last note, so it must be listed once, ahead of
  // "b".
  hw::Topology notes_first_seen;
  notes_first_seen.agents = {agent(1, "a"), agent(2, "a")};
  notes_first_seen.notes = {note(3, "b"), note(4, "a")};
  EXPECT_EQ(foreign_machines(notes_first_seen), (std::vector<std::string>{"a", "b"}));

  // With each host cleared there is no foreign id, and the whole topology, edges included, must
  // compare equal.
  hw::Topology all_here = topology_for_m();
  for (auto& a : all_here.agents) a.host.reset();
  for (auto& n : all_here.notes) n.host.reset();
  EXPECT_TRUE(foreign_machines(all_here).empty());
  EXPECT_EQ(without_foreign(all_here), all_here) << "nothing foreign: unchanged";
}

// Agent 2 is the only agent without a host and both notes have one, which leaves one agent and no
// notes.
TEST(AppCoreBridge, WithoutForeignDropsForeignPeersAndTheirEdgesOnly) {
  const hw::Topology trimmed = without_foreign(topology_for_m());
  ASSERT_EQ(trimmed.agents.size(), 1u);
  EXPECT_EQ(trimmed.agents[0].node_id, 2u);
  EXPECT_TRUE(trimmed.notes.empty());
  // Portals, layer, the raw-input rule and the revision are compared too, since trimming must not
  // touch them.
  EXPECT_EQ(trimmed.portals, topology_for_m().portals);
  // Edges to the portal and to ids that are no peer at all stay, in order.
  const std::vector<hw::Edge> kept{
      {2, 7, hw::ConnectionKind::Portal}, {7, 9, hw::ConnectionKind::Portal}, {2, 2, hw::ConnectionKind::Peer}};
  EXPECT_EQ(trimmed.edges, kept);
  EXPECT_EQ(trimmed.layer, topology_for_m().layer);
  EXPECT_TRUE(trimmed.forbid_raw_input);
  EXPECT_EQ(trimmed.revision, 12u);
}

}  // namespace
}  // namespace app_core::bridge
