/*
 * Answers questions about the layer's canvas from two pieces of state: the topology, replaced as a
 * whole, and the tokens, kept by node id. Lookups scan the topology's lists, so an agent, note or
 * portal exists for a caller only while the current topology has it. Tokens are not touched when
 * the topology changes. Texts meant for people go through the label methods, which fall back to
 * the terminal id for an unknown node.
 */
#include "bridge_core/peers/peers.h"

#include <fmt/format.h>

#include "bridge_core/federation.h"
#include "bridge_core/ids.h"

namespace bridge_core {
namespace {

// Equal lengths are compared over every byte with no early exit, so the
// time taken says nothing about where a guess went wrong.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char fold = 0;
  // Differing bits pile up in fold and are never cleared: 'a' against 'b' leaves 3, so one wrong
  // byte anywhere keeps the result from being zero.
  for (size_t i = 0; i < a.size(); ++i) fold |= static_cast<unsigned char>(a[i] ^ b[i]);
  return fold == 0;
}

}  // namespace

Peers::Peers(hw::Topology topology) : topology_(std::move(topology)) {}

std::string Peers::canvas_name() const { return hw::layer_prefix(topology_.layer); }

// A token of 31 characters is refused and leaves an earlier one in force; one of 32 replaces it.
bool Peers::set_token(uint64_t node, std::string token) {
  if (token.size() < kShortestToken) return false;
  tokens_[node] = std::move(token);
  return true;
}

void Peers::forget_token(uint64_t node) { tokens_.erase(node); }

// The node must be in the topology as well as have a token, so the token of an agent taken off the
// canvas opens nothing while it is gone. An unreadable id, an unknown agent and a wrong token all
// give the same empty answer.
std::optional<uint64_t> Peers::authenticate(const bw::WireAuth& auth) const {
  const auto node = parse_terminal_id(auth.peer_id);
  if (!node || !agent(*node)) return std::nullopt;
  const auto token = tokens_.find(*node);
  if (token == tokens_.end() || !same_secret(token->second, auth.token)) return std::nullopt;
  return node;
}

const hw::AgentPeer* Peers::agent(uint64_t node) const {
  for (const auto& a : topology_.agents) {
    if (a.node_id == node) return &a;
  }
  return nullptr;
}

std::string Peers::label(uint64_t node) const {
  const auto* a = agent(node);
  return a ? a->display_name : terminal_id(node);
}

std::string Peers::label_with_machine(uint64_t node) const {
  const auto* a = agent(node);
  if (!a) return terminal_id(node);
  if (a->host) return fmt::format("{} (on {})", a->display_name, federation::machine_label(*a->host));
  return a->display_name;
}

std::string Peers::not_running(uint64_t node) const {
  return fmt::format("{} has no running terminal; the user can start it again from its node's menu (Restart)",
                     label(node));
}

void Peers::add_name(bw::Names& names, const std::string& peer_id) const {
  const auto n = parse_terminal_id(peer_id);
  if (!n) return;
  if (const auto* a = agent(*n)) names.emplace(peer_id, a->display_name);
}

bw::Names Peers::names_in(const bw::WireResponse::TaskResult& answer) const {
  bw::Names names;
  if (answer.result) {
    add_name(names, answer.result->sender);
    add_name(names, answer.result->recipient);
  }
  return names;
}

bw::Names Peers::names_in(const bw::WireResponse::Tasks& answer) const {
  bw::Names names;
  for (const auto& row : answer.tasks) {
    add_name(names, row.delivery.sender);
    add_name(names, row.delivery.recipient);
  }
  return names;
}

// A wire has no direction here: an edge stored as 1 to 2 also connects 2 to 1. The kind must match
// too, so a Context wire does not make two nodes peers.
bool Peers::connected(uint64_t a, uint64_t b, hw::ConnectionKind kind) const {
  for (const auto& e : topology_.edges) {
    if (e.kind == kind && ((e.a == a && e.b == b) || (e.a == b && e.b == a))) return true;
  }
  return false;
}

// The pointers lead into the topology and must not be kept past the next set_topology.
std::vector<const hw::AgentPeer*> Peers::connected_agents(uint64_t peer) const {
  std::vector<const hw::AgentPeer*> out;
  for (const auto& a : topology_.agents) {
    if (a.node_id != peer && connected(peer, a.node_id, hw::ConnectionKind::Peer)) out.push_back(&a);
  }
  return out;
}

std::vector<bw::ConnectedNoteSummary> Peers::connected_notes(uint64_t peer) const {
  std::vector<bw::ConnectedNoteSummary> out;
  for (const auto& n : topology_.notes) {
    if (connected(peer, n.node_id, hw::ConnectionKind::Context)) {
      out.push_back({note_id(n.node_id), n.title, !n.locked, n.host});
    }
  }
  return out;
}

std::vector<bw::ConnectedPortalSummary> Peers::connected_portals(uint64_t peer) const {
  std::vector<bw::ConnectedPortalSummary> out;
  for (const auto& p : topology_.portals) {
    if (connected(peer, p.node_id, hw::ConnectionKind::Portal)) out.push_back({portal_id(p.node_id), p.name, p.url});
  }
  return out;
}

// An agent whose program is unknown counts as one not to type into, just like a shell.
bool Peers::types_into(uint64_t node) const {
  const auto* a = agent(node);
  return a && a->agent && *a->agent != "shell";
}

std::optional<std::string> Peers::kind_of(uint64_t node) const {
  const auto* a = agent(node);
  return a ? a->agent : std::nullopt;
}

Outcome Peers::not_across_machines(uint64_t node) const {
  const auto* a = agent(node);
  return err(bw::ErrorCode::Forbidden,
             fmt::format("{} is on {}; typing into an agent on another machine isn't available", label(node),
                         a && a->host ? federation::machine_label(*a->host) : ""));
}

}  // namespace bridge_core
