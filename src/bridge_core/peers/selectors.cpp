/*
 * Turns the text a peer gives into a node, or into the refusal to send back. An id is tried before
 * a name, and names compare without regard to ASCII case. Notes and portals share one lookup,
 * which settles on a node first and checks its wire afterwards. Agents have their own, because a
 * shared name must be reported as ambiguous and not settled by order. The reach check tries these
 * lookups in turn and replaces their refusals with one of its own.
 */
#include <fmt/format.h>

#include "bridge_core/ascii.h"
#include "bridge_core/ids.h"
#include "bridge_core/peers/peers.h"
#include "bridge_wire/ids.h"

// What a peer's selectors name: an agent, note or portal by id or by the
// name the canvas shows, and only one wired to the peer.
namespace bridge_core {
namespace {

using bw::ErrorCode;

// A selector that reads as an id is never tried as a name. Otherwise the first node with the name
// decides, before any wire is looked at: with notes 4 and 7 both titled "Plan" and only 7 wired,
// "Plan" is answered Forbidden for 4, while the id of 7 finds it.
template <typename Node, typename Nodes>
std::expected<const Node*, Outcome> find_connected(const Peers& peers, uint64_t peer, std::string_view selector,
                                                   const Nodes& nodes, std::string_view prefix, std::string Node::*name,
                                                   hw::ConnectionKind kind, std::string_view what) {
  const auto missing = [&] {
    return err(
        ErrorCode::NotFound,
        fmt::format("no {0} named \"{1}\" is on this canvas; `korvale list` shows the {0}s wired to this terminal",
                    what, selector));
  };
  std::optional<uint64_t> node = parse_id(selector, prefix);
  if (!node) {
    for (const auto& n : nodes) {
      if (ascii_iequal(n.*name, selector)) {
        node = n.node_id;
        break;
      }
    }
    if (!node) return std::unexpected(missing());
  }
  for (const auto& n : nodes) {
    if (n.node_id != *node) continue;
    if (!peers.connected(peer, n.node_id, kind)) {
      return std::unexpected(err(ErrorCode::Forbidden, fmt::format("the {} \"{}\" is not wired to this terminal; "
                                                                   "wire it on the canvas",
                                                                   what, n.*name)));
    }
    return &n;
  }
  // Reached when the selector was a well-formed id but no node of this kind has it.
  return std::unexpected(missing());
}

}  // namespace

std::expected<const hw::NotePeer*, Outcome> Peers::note(uint64_t peer, std::string_view selector) const {
  return find_connected<hw::NotePeer>(*this, peer, selector, topology_.notes, bw::ids::kNote, &hw::NotePeer::title,
                                      hw::ConnectionKind::Context, "note");
}

std::expected<const hw::PortalPeer*, Outcome> Peers::portal(uint64_t peer, std::string_view selector) const {
  return find_connected<hw::PortalPeer>(*this, peer, selector, topology_.portals, bw::ids::kPortal,
                                        &hw::PortalPeer::name, hw::ConnectionKind::Portal, "portal");
}

std::expected<uint64_t, Outcome> Peers::resolve_agent(uint64_t sender, std::string_view selector) const {
  // Said as the canvas shows it: the wire is what the user draws.
  const auto not_connected = [](const hw::AgentPeer& a) {
    return std::unexpected(
        err(ErrorCode::Forbidden,
            fmt::format("{} is not wired to this terminal; wire them on the canvas", a.display_name)));
  };
  // An id that no agent on the canvas has falls through to the names, so an agent whose display
  // name looks like such an id can still be found.
  if (const auto node = parse_terminal_id(selector); node && agent(*node)) {
    if (connected(sender, *node, hw::ConnectionKind::Peer)) return *node;
    return not_connected(*agent(*node));
  }
  std::vector<const hw::AgentPeer*> matches;
  for (const auto& a : topology_.agents) {
    // The sender is left out, so when two agents are called "Alice", one of them naming "alice"
    // gets the other.
    if (a.node_id != sender && ascii_iequal(a.display_name, selector)) matches.push_back(&a);
  }
  if (matches.empty()) {
    std::string names;
    for (const auto* a : connected_agents(sender)) {
      names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", a->display_name);
    }
    const auto* me = agent(sender);
    // Only reached when no other agent has the name, so the sender can be told that it named
    // itself.
    if (me && ascii_iequal(me->display_name, selector)) {
      return std::unexpected(
          err(ErrorCode::NotFound, fmt::format("\"{}\" is this terminal itself; wired to it: {}", me->display_name,
                                               names.empty() ? "nothing" : names)));
    }
    return std::unexpected(
        err(ErrorCode::NotFound,
            names.empty()
                ? fmt::format("no agent on this canvas is named \"{}\", and none is wired to this terminal; "
                              "wire one to it on the canvas",
                              selector)
                : fmt::format("no agent on this canvas is named \"{}\"; wired to this terminal: {}", selector, names)));
  }
  // Wires do not break a tie: two agents called "Bob" are a conflict even if just one is wired to
  // the sender. The refusal lists an address for each, since the names alone could not tell them
  // apart.
  if (matches.size() == 1) {
    if (connected(sender, matches[0]->node_id, hw::ConnectionKind::Peer)) return matches[0]->node_id;
    return not_connected(*matches[0]);
  }
  std::string choices;
  for (const auto* a : matches) {
    // The address a peer summary gives the agent.
    const bw::PeerAddress address{topology_.layer.workspace, topology_.layer.canvas, topology_.layer.layer, a->node_id};
    choices += fmt::format("{}\"{}@{}\" \u2014 {}", choices.empty() ? "" : ", ", a->display_name,
                           topology_.layer.canvas, address.canonical());
  }
  return std::unexpected(err(ErrorCode::Conflict,
                             fmt::format("agent selector \"{}\" is ambiguous; choose one of: {}", selector, choices)));
}

// The order decides when a name is used twice: the requester itself, then agents, notes and
// portals. A refusal from one step only moves on to the next, so an unwired agent "Plan" does not
// hide a wired note "Plan".
std::expected<uint64_t, Outcome> Peers::within_reach(uint64_t requester, std::string_view selector) const {
  if (selector == terminal_id(requester)) return requester;
  if (const auto* me = agent(requester); me && ascii_iequal(me->display_name, selector)) return requester;
  if (auto a = resolve_agent(requester, selector)) return *a;
  if (auto n = note(requester, selector)) return (*n)->node_id;
  // Looks past unwired namesakes, which portal() does not: with portals 4 and 7 both named "Docs"
  // and only 7 wired, this gives 7 where portal() refuses.
  for (const auto& p : topology_.portals) {
    const bool named = parse_portal_id(selector) == p.node_id || ascii_iequal(p.name, selector);
    if (named && connected(requester, p.node_id, hw::ConnectionKind::Portal)) return p.node_id;
  }
  return std::unexpected(
      err(ErrorCode::NotFound,
          fmt::format(
              "\"{}\" is not within your reach (yourself, agents wired to you, and notes or portals connected to you)",
              selector)));
}

}  // namespace bridge_core
