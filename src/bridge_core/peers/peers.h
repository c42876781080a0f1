#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge_core/outcome.h"
#include "bridge_wire/envelope.h"
#include "bridge_wire/note.h"
#include "bridge_wire/peer.h"
#include "bridge_wire/response.h"
#include "host_wire/bridge.h"

namespace bridge_core {

namespace hw = host_wire::bridge;
namespace bw = bridge_wire;

// The layer's canvas as the bridge sees it: its agents, notes and portals,
// the wires between them, and the tokens its terminals prove themselves
// with. Every part of the bridge reads it; only the bridge changes it.
class Peers {
 public:
  explicit Peers(hw::Topology topology);

  const hw::Topology& topology() const { return topology_; }
  void set_topology(hw::Topology topology) { topology_ = std::move(topology); }
  // The layer's text form ("workspace:canvas[@layer]"), for audit records.
  std::string canvas_name() const;

  // Tokens are secrets of at least 32 characters (128 random bits as hex);
  // a shorter one is not registered and false is returned.
  static constexpr size_t kShortestToken = 32;
  bool set_token(uint64_t node, std::string token);
  void forget_token(uint64_t node);
  // The node id of a terminal of the topology whose registered token
  // matches, compared in constant time; nothing otherwise.
  std::optional<uint64_t> authenticate(const bw::WireAuth& auth) const;

  // The first topology agent with this node id.
  const hw::AgentPeer* agent(uint64_t node) const;
  // Its display name, or "terminal-<n>".
  std::string label(uint64_t node) const;
  // The label with "(on <machine>)" for an agent of another machine.
  std::string label_with_machine(uint64_t node) const;
  // "<label> has no running terminal" and how it runs again.
  std::string not_running(uint64_t node) const;
  // The canvas's names of the agents an answer's rows name, by peer id
  // (an id of no agent on the canvas gets none).
  bw::Names names_in(const bw::WireResponse::TaskResult& answer) const;
  bw::Names names_in(const bw::WireResponse::Tasks& answer) const;
  bool connected(uint64_t a, uint64_t b, hw::ConnectionKind kind) const;
  std::vector<const hw::AgentPeer*> connected_agents(uint64_t peer) const;
  std::vector<bw::ConnectedNoteSummary> connected_notes(uint64_t peer) const;
  std::vector<bw::ConnectedPortalSummary> connected_portals(uint64_t peer) const;
  // Whether the bridge types into this terminal: a topology agent running a
  // known program that is not a plain shell.
  bool types_into(uint64_t node) const;
  std::optional<std::string> kind_of(uint64_t node) const;

  // ---- what a peer's selectors name (selectors.cpp) ---------------------------

  // The connected agent a selector (peer id or display name) names.
  std::expected<uint64_t, Outcome> resolve_agent(uint64_t sender, std::string_view selector) const;
  // A note or portal the peer names and is connected to, or the refusal.
  std::expected<const hw::NotePeer*, Outcome> note(uint64_t peer, std::string_view selector) const;
  std::expected<const hw::PortalPeer*, Outcome> portal(uint64_t peer, std::string_view selector) const;
  // The peer itself, an agent wired to it, or a note or portal connected to it.
  std::expected<uint64_t, Outcome> within_reach(uint64_t requester, std::string_view selector) const;
  Outcome not_across_machines(uint64_t node) const;

 private:
  void add_name(bw::Names& names, const std::string& peer_id) const;

  hw::Topology topology_;
  std::unordered_map<uint64_t, std::string> tokens_;
};

}  // namespace bridge_core
