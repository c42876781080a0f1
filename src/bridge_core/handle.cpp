#include <fmt/format.h>

#include "bridge_core/ascii.h"
#include "bridge_core/bridge.h"
#include "bridge_core/ids.h"
#include "bridge_core/safe_text.h"
#include "bridge_wire/exchange.h"
#include "bridge_wire/ids.h"
#include "bridge_wire/limits.h"
#include "bridge_wire/rules.h"

// Bridge::handle: the version, identify, authentication, a tick, then one
// branch per command; and the commands answered from the bridge's own state.
namespace bridge_core {
namespace {

using bw::ErrorCode;
using Cmd = bw::WireCommand;

Outcome refusal(bw::Refusal r) { return err(r.code, std::move(r.message)); }

// Orchestrator agents alone may change the canvas.
bool canvas_changing(bw::CommandKind kind) {
  using K = bw::CommandKind;
  return kind == K::NoteCreate || kind == K::PortalCreate || kind == K::Recruit || kind == K::Dismiss ||
         kind == K::Connect;
}

template <typename Node, typename Peers>
std::expected<const Node*, Outcome> find_connected(const Bridge& bridge, uint64_t peer, std::string_view selector,
                                                   const Peers& nodes, std::string_view prefix, std::string Node::*name,
                                                   hw::ConnectionKind kind, std::string_view what) {
  const auto missing = [&] { return err(ErrorCode::NotFound, fmt::format("no {} named \"{}\"", what, selector)); };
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
    if (!bridge.connected(peer, n.node_id, kind)) {
      return std::unexpected(err(ErrorCode::Forbidden, fmt::format("{} is not connected to this peer", what)));
    }
    return &n;
  }
  return std::unexpected(missing());
}

}  // namespace

Outcome Bridge::handle(BridgeHost& host, const bw::WireRequest& request) {
  Outcome out = [&] {
    if (request.version != bw::kProtocolVersion) {
      return err(ErrorCode::UnsupportedVersion, fmt::format("unsupported bridge protocol version {}", request.version));
    }
    if (request.command.kind() == bw::CommandKind::Identify) return identified(endpoint_);
    const auto peer = authenticate(request.auth);
    if (!peer) return err(ErrorCode::AuthenticationFailed, std::string(bw::kNotRegistered));
    tick(host);
    // What the request itself changes is what its answer confirms: it must
    // reach the disk first, or be taken back (change_not_saved).
    tasks_.savepoint();
    return dispatch(host, *peer, request.command);
  }();
  tell();
  return out;
}

Outcome Bridge::dispatch(BridgeHost& host, uint64_t peer, const bw::WireCommand& command) {
  if (canvas_changing(command.kind())) {
    const auto* me = agent(peer);
    if (!me || !me->orchestrator) return err(ErrorCode::Forbidden, "this terminal is not an Orchestrator");
  }
  return std::visit(
      [&](const auto& c) -> Outcome {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Cmd::Identify>) {
          return identified(endpoint_);
        } else if constexpr (std::is_same_v<T, Cmd::Peers>) {
          bw::WireResponse::Peers answer;
          for (const auto* a : connected_agents(peer)) answer.peers.push_back(summary(*a));
          return reply(std::move(answer));
        } else if constexpr (std::is_same_v<T, Cmd::Roster>) {
          return roster(peer);
        } else if constexpr (std::is_same_v<T, Cmd::SendTask>) {
          return send_task(host, peer, c.recipient, c.prompt, c.idempotency_key, c.contract,
                           Links{c.rework_of, c.replaces});
        } else if constexpr (std::is_same_v<T, Cmd::NextTask>) {
          if (auto task = poll_next_task(host, peer)) return reply(bw::WireResponse::NextTask{std::move(task)});
          if (c.timeout_ms == 0) return reply(bw::WireResponse::NextTask{});
          return outcome::NextTask{peer, std::min(c.timeout_ms, bw::limits::kLongestWaitMs)};
        } else if constexpr (std::is_same_v<T, Cmd::SubmitResult>) {
          return submit_result(host, peer, c.task_id, c.content, c.failed);
        } else if constexpr (std::is_same_v<T, Cmd::CancelTask>) {
          return cancel_task(host, peer, c.task_id, c.reason);
        } else if constexpr (std::is_same_v<T, Cmd::WaitResult>) {
          return wait_result(peer, c.task_id, c.timeout_ms);
        } else if constexpr (std::is_same_v<T, Cmd::Tasks>) {
          return list_tasks(peer);
        } else if constexpr (std::is_same_v<T, Cmd::Notes>) {
          return reply(bw::WireResponse::Notes{connected_notes(peer)});
        } else if constexpr (std::is_same_v<T, Cmd::NoteRead> || std::is_same_v<T, Cmd::NoteWrite> ||
                             std::is_same_v<T, Cmd::NoteEdit> || std::is_same_v<T, Cmd::NoteAppend> ||
                             std::is_same_v<T, Cmd::Screen>) {
          if (auto machine = remote_target(peer, command)) return forward_request(peer, *machine, command);
          return run_here(host, peer, command);
        } else if constexpr (std::is_same_v<T, Cmd::NoteCreate> || std::is_same_v<T, Cmd::PortalCreate> ||
                             std::is_same_v<T, Cmd::Recruit> || std::is_same_v<T, Cmd::Dismiss> ||
                             std::is_same_v<T, Cmd::Connect> || std::is_same_v<T, Cmd::Sync>) {
          return canvas_command(host, peer, command);
        } else if constexpr (std::is_same_v<T, Cmd::TerminalInput>) {
          return terminal_input(host, peer, c);
        } else if constexpr (std::is_same_v<T, Cmd::Portals>) {
          return reply(bw::WireResponse::Portals{connected_portals(peer)});
        } else if constexpr (std::is_same_v<T, Cmd::Portal>) {
          return portal_op(peer, c);
        } else if constexpr (std::is_same_v<T, Cmd::PortalClose>) {
          auto p = portal(peer, c.portal_id);
          if (!p) return std::move(p.error());
          return outcome::PortalClose{(*p)->node_id};
        } else if constexpr (std::is_same_v<T, Cmd::PortalDevices>) {
          return err(ErrorCode::Conflict, std::string(bw::kDevicePortals));
        } else if constexpr (std::is_same_v<T, Cmd::AgentEvent>) {
          if (auto checked = bw::check_agent_event(c.kind, c.payload); !checked) return refusal(checked.error());
          host.agent_event(peer, c.kind, c.payload);
          return reply(bw::WireResponse::AgentEventAccepted{});
        } else {
          static_assert(std::is_same_v<T, Cmd::OpenUrl>);
          return open_url(host, peer, c.url);
        }
      },
      command.value);
}

Outcome Bridge::roster(uint64_t peer) const {
  const auto* me = agent(peer);
  if (!me) return err(ErrorCode::AuthenticationFailed, "unknown peer");
  bw::WireResponse::Roster r;
  r.you = summary(*me);
  for (const auto* a : connected_agents(peer)) r.peers.push_back(summary(*a));
  r.notes = connected_notes(peer);
  r.portals = connected_portals(peer);
  return reply(std::move(r));
}

Outcome Bridge::list_tasks(uint64_t peer) const {
  const std::string me = terminal_id(peer);
  bw::WireResponse::Tasks answer;
  for (const auto& r : tasks_.records) {
    if (r.delivery.sender != me && r.delivery.recipient != me) continue;
    auto row = r.summary();
    if (row.forwarded && row.forwarded->state == bw::ForwardedState::Queued) {
      if (const auto note = machine_notes_.find(row.forwarded->machine); note != machine_notes_.end()) {
        row.forwarded->waiting = note->second;
      }
    }
    answer.tasks.push_back(std::move(row));
  }
  return reply(std::move(answer));
}

std::expected<const hw::NotePeer*, Outcome> Bridge::note(uint64_t peer, std::string_view selector) const {
  return find_connected<hw::NotePeer>(*this, peer, selector, topology_.notes, bw::ids::kNote, &hw::NotePeer::title,
                                      hw::ConnectionKind::Context, "note");
}

std::expected<const hw::PortalPeer*, Outcome> Bridge::portal(uint64_t peer, std::string_view selector) const {
  return find_connected<hw::PortalPeer>(*this, peer, selector, topology_.portals, bw::ids::kPortal,
                                        &hw::PortalPeer::name, hw::ConnectionKind::Portal, "portal");
}

Outcome Bridge::portal_op(uint64_t peer, const bw::WireCommand::Portal& command) const {
  auto p = portal(peer, command.portal_id);
  if (!p) return std::move(p.error());
  if (auto checked = bw::check_portal_op(command.op); !checked) return refusal(checked.error());
  // A page an agent drives may go to web addresses only, never to the
  // host's files or a browser's internal pages.
  const std::string* address = nullptr;
  if (const auto* go = command.op.get_if<bw::portal::PortalOp::Navigate>()) address = &go->url;
  if (const auto* tab = command.op.get_if<bw::portal::PortalOp::TabNew>(); tab && tab->url) address = &*tab->url;
  if (address && !safe_text::portal_address_ok(*address)) {
    return err(ErrorCode::InvalidRequest, std::string(safe_text::kPortalAddressRefusal));
  }
  return outcome::Portal{command.op, (*p)->url, (*p)->node_id};
}

Outcome Bridge::terminal_input(BridgeHost& host, uint64_t peer, const bw::WireCommand::TerminalInput& command) {
  if (topology_.forbid_raw_input) {
    return err(ErrorCode::Forbidden,
               "your organisation does not allow raw terminal input (--raw); send a task instead");
  }
  if (auto checked = bw::check_terminal_input(command.input); !checked) return refusal(checked.error());
  auto target = resolve_agent(peer, command.peer_id);
  if (!target) return std::move(target.error());
  if (const auto* a = agent(*target); a && a->host) return not_across_machines(*target);
  if (auto sent = host.send_bytes(*target, command.input); !sent) {
    if (sent.error().kind == HostFailure::Kind::NotRunning) {
      return err(ErrorCode::NotFound, fmt::format("{} has no running terminal", label(*target)));
    }
    return err(ErrorCode::Conflict, sent.error().message);
  }
  host.audit(audit::Action::raw_input_sent(canvas_name(), label(peer), label(*target), command.input.size()));
  return reply(bw::WireResponse::TerminalInputWritten{command.input.size()});
}

Outcome Bridge::open_url(BridgeHost& host, uint64_t peer, const std::string& address) {
  auto checked = bw::check_open_url(address);
  if (!checked) return refusal(checked.error());
  if (auto opened = host.open_url(peer, *checked); !opened) return err(ErrorCode::Conflict, opened.error().message);
  return reply(bw::WireResponse::UrlOpened{});
}

}  // namespace bridge_core
