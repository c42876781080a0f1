/*
 * Answers a peer's questions and requests about its surroundings by checking them against the
 * topology in peers_ and the machine notes in notes_. Listing peers needs nothing else, while raw
 * input and web addresses are passed to the host once every check has succeeded. A portal
 * operation is only checked here and handed back as an outcome for the caller to carry out. Each
 * method stops at its first failed check and returns that error, and none of them changes the
 * object's own state.
 */
#include <fmt/format.h>

#include "bridge_core/ids.h"
#include "bridge_core/requests/requests.h"
#include "bridge_core/safe_text.h"
#include "bridge_wire/exchange.h"
#include "bridge_wire/rules.h"

// What a peer asks of its own canvas: who is wired to it, a portal's page,
// raw input into an agent's terminal, a web address to open.
namespace bridge_core {
namespace {

using bw::ErrorCode;

// Keeps the rule's own code and message, so the agent reads exactly what the wire rules say.
Outcome refusal(bw::Refusal r) { return err(r.code, std::move(r.message)); }

}  // namespace

// Describes one agent as other peers see it. For an agent without a host, the fields host,
// reachable and waiting keep their defaults, as they only matter for one on another machine.
bw::PeerSummary Requests::summary(const hw::AgentPeer& a) const {
  bw::PeerSummary s;
  s.id = terminal_id(a.node_id);
  s.display_name = a.display_name;
  s.role = a.role;
  s.agent = a.agent;
  s.orchestrator = a.orchestrator;
  // The node id alone is only meaningful within its layer, so the address carries workspace,
  // canvas and layer along with it.
  s.task_address = bw::PeerAddress{peers_.topology().layer.workspace, peers_.topology().layer.canvas,
                                   peers_.topology().layer.layer, a.node_id};
  for (const auto capability : bw::kPeerCapabilities) s.capabilities.emplace_back(capability);
  if (a.host) {
    s.host = a.host;
    const auto* note = notes_.note(*a.host);
    // Reachable needs both a working relay and no note about that machine. With a note, the agent
    // is unreachable and the note is passed on as the reason; with no relay and no note, it is
    // unreachable without one.
    s.reachable = notes_.relayed() && !note;
    if (note) s.waiting = *note;
  }
  return s;
}

Outcome Requests::peers(uint64_t peer) const {
  bw::WireResponse::Peers answer;
  for (const auto* a : peers_.connected_agents(peer)) answer.peers.push_back(summary(*a));
  return reply(std::move(answer));
}

Outcome Requests::roster(uint64_t peer) const {
  const auto* me = peers_.agent(peer);
  // The peer's own entry is needed for `you` below, so a peer missing from the topology is turned
  // away before the pointer is used.
  if (!me) return err(ErrorCode::AuthenticationFailed, std::string(bw::kNotRegistered));
  bw::WireResponse::Roster r;
  r.you = summary(*me);
  for (const auto* a : peers_.connected_agents(peer)) r.peers.push_back(summary(*a));
  r.notes = peers_.connected_notes(peer);
  r.portals = peers_.connected_portals(peer);
  return reply(std::move(r));
}

// Checks run from the target to the details: the portal must be one the peer can reach, then the
// operation must be well formed, then its address must be allowed. The result names the portal's
// node and its stored url and is not yet a reply.
Outcome Requests::portal_op(uint64_t peer, const bw::WireCommand::Portal& command) const {
  auto p = peers_.portal(peer, command.portal_id);
  if (!p) return std::move(p.error());
  if (auto checked = bw::check_portal_op(command.op); !checked) return refusal(checked.error());
  // A page an agent drives may go to web addresses only, never to the
  // host's files or a browser's internal pages.
  const std::string* address = nullptr;
  if (const auto* go = command.op.get_if<bw::portal::PortalOp::Navigate>()) address = &go->url;
  // A new tab may come without an address; then `address` stays null and the address check is
  // skipped.
  if (const auto* tab = command.op.get_if<bw::portal::PortalOp::TabNew>(); tab && tab->url) address = &*tab->url;
  if (address && !safe_text::portal_address_ok(*address)) {
    return err(ErrorCode::InvalidRequest, std::string(safe_text::kPortalAddressRefusal));
  }
  return outcome::Portal{command.op, (*p)->url, (*p)->node_id};
}

// The order matters: the organisation's ban comes first and holds whatever the input or target,
// and the bytes go to the host only after the target is resolved and known to be on this machine.
Outcome Requests::terminal_input(BridgeHost& host, uint64_t peer, const bw::WireCommand::TerminalInput& command) {
  if (peers_.topology().forbid_raw_input) {
    return err(ErrorCode::Forbidden,
               "your organisation does not allow raw terminal input (--raw); send a task instead");
  }
  if (auto checked = bw::check_terminal_input(command.input); !checked) return refusal(checked.error());
  auto target = peers_.resolve_agent(peer, command.peer_id);
  if (!target) return std::move(target.error());
  // Raw bytes are not forwarded between machines, unlike the note and screen requests, so an agent
  // with a host is refused here.
  if (const auto* a = peers_.agent(*target); a && a->host) return peers_.not_across_machines(*target);
  if (auto sent = host.send_bytes(*target, command.input); !sent) {
    // Two kinds of failure have an answer of their own because the agent can act on them: the
    // target is not running, or its terminal is still busy with earlier input.
    switch (sent.error().kind) {
      case HostFailure::Kind::NotRunning:
        return err(ErrorCode::NotFound, peers_.not_running(*target));
      case HostFailure::Kind::Held:
        return err(ErrorCode::Held,
                   fmt::format("{}'s terminal takes no more input for now: what was typed into it before is still "
                               "going in; try again in a moment",
                               peers_.label(*target)));
      // Leaves the switch for the general error below, which quotes the host's message.
      case HostFailure::Kind::Io:
        break;
    }
    // The system's words stay in brackets: they are all that says what broke.
    return err(ErrorCode::Conflict,
               fmt::format("nothing was typed into {}'s terminal ({}); see it with `korvale check \"{}\"`, or the "
                           "user can restart it from its node's menu",
                           peers_.label(*target), sent.error().message, peers_.label(*target)));
  }
  // Reached only when the host took the bytes, so refused or failed input leaves no such entry.
  // The entry holds the names and the byte count, not the text typed.
  host.audit(audit::Action::raw_input_sent(peers_.canvas_name(), peers_.label(peer), peers_.label(*target),
                                           command.input.size()));
  return reply(bw::WireResponse::TerminalInputWritten{command.input.size()});
}

// The host is given the value that the check returned, not the string the peer sent, so later
// steps must go on using `checked`.
Outcome Requests::open_url(BridgeHost& host, uint64_t peer, const std::string& address) {
  auto checked = bw::check_open_url(address);
  if (!checked) return refusal(checked.error());
  if (auto opened = host.open_url(peer, *checked); !opened) return err(ErrorCode::Conflict, opened.error().message);
  return reply(bw::WireResponse::UrlOpened{});
}

}  // namespace bridge_core
