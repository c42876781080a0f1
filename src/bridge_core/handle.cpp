#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <variant>

#include <fmt/format.h>

#include "bridge_core/ascii.h"
#include "bridge_core/bridge.h"
#include "bridge_core/ids.h"
#include "bridge_core/safe_text.h"
#include "bridge_wire/exchange.h"
#include "bridge_wire/ids.h"
#include "bridge_wire/limits.h"
#include "bridge_wire/rules.h"

// Bridge::handle: the version, identify, authentication, a tick, then the
// command's row (its handler, whether only an Orchestrator may send it); and
// the commands answered from the bridge's own state.
namespace bridge_core {
namespace {

using bw::ErrorCode;
using Cmd = bw::WireCommand;

Outcome refusal(bw::Refusal r) { return err(r.code, std::move(r.message)); }

template <typename Node, typename Peers>
std::expected<const Node*, Outcome> find_connected(const Bridge& bridge, uint64_t peer, std::string_view selector,
                                                   const Peers& nodes, std::string_view prefix, std::string Node::*name,
                                                   hw::ConnectionKind kind, std::string_view what) {
  const auto missing = [&] {
    return err(ErrorCode::NotFound,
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
    if (!bridge.connected(peer, n.node_id, kind)) {
      return std::unexpected(err(ErrorCode::Forbidden, fmt::format("the {} \"{}\" is not wired to this terminal; "
                                                                   "wire it on the canvas",
                                                                   what, n.*name)));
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

// What a command's handler is given: the bridge, its host, the asking peer
// and the whole command.
struct CommandCall {
  Bridge& bridge;
  BridgeHost& host;
  uint64_t peer;
  const bw::WireCommand& command;
};

// The commands' handlers, a friend of the bridge for the state they read.
// A handler takes the call and its command's fields, or the call alone when
// several kinds share it.
struct CommandHandlers {
  static Outcome identify(const CommandCall& call, const Cmd::Identify&) { return identified(call.bridge.endpoint_); }

  static Outcome peers(const CommandCall& call, const Cmd::Peers&) {
    bw::WireResponse::Peers answer;
    for (const auto* a : call.bridge.connected_agents(call.peer)) answer.peers.push_back(call.bridge.summary(*a));
    return reply(std::move(answer));
  }

  static Outcome roster(const CommandCall& call, const Cmd::Roster&) { return call.bridge.roster(call.peer); }

  static Outcome send_task(const CommandCall& call, const Cmd::SendTask& c) {
    return call.bridge.send_task(call.host, call.peer, c.recipient, c.prompt, c.idempotency_key, c.contract,
                                 Bridge::Links{c.rework_of, c.replaces});
  }

  static Outcome next_task(const CommandCall& call, const Cmd::NextTask& c) {
    if (auto task = call.bridge.poll_next_task(call.host, call.peer)) {
      return reply(bw::WireResponse::NextTask{std::move(task), c.confirms});
    }
    if (c.timeout_ms == 0) return reply(bw::WireResponse::NextTask{});
    return outcome::NextTask{call.peer, std::min(c.timeout_ms, bw::limits::kLongestWaitMs), c.confirms};
  }

  // The asker wrote out the task its last answer handed it: the delivery
  // that answer made stands (its connection, which gives the task back
  // unless this comes, hears of it). A task that is no longer the asker's
  // delivery is refused: someone else has it, or it ended meanwhile.
  static Outcome task_taken(const CommandCall& call, const Cmd::TaskTaken& c) {
    const auto* r = call.bridge.tasks().find(c.task_id);
    if (!r || !call.bridge.tasks().current(*r)) return call.bridge.missing_task(c.task_id);
    if (r->delivery.recipient != terminal_id(call.peer) || r->delivery.state != bw::TaskState::Delivered) {
      return err(bw::ErrorCode::Conflict, fmt::format("task {} is no longer waiting for you to take it", c.task_id));
    }
    return reply(bw::WireResponse::TaskTaken{c.task_id});
  }

  static Outcome submit_result(const CommandCall& call, const Cmd::SubmitResult& c) {
    return call.bridge.submit_result(call.host, call.peer, c.task_id, c.content, c.failed);
  }

  static Outcome cancel_task(const CommandCall& call, const Cmd::CancelTask& c) {
    return call.bridge.cancel_task(call.host, call.peer, c.task_id, c.reason);
  }

  static Outcome wait_result(const CommandCall& call, const Cmd::WaitResult& c) {
    return call.bridge.wait_result(call.peer, c.task_id, c.timeout_ms);
  }

  static Outcome tasks(const CommandCall& call, const Cmd::Tasks&) { return call.bridge.list_tasks(call.peer); }

  static Outcome notes(const CommandCall& call, const Cmd::Notes&) {
    return reply(bw::WireResponse::Notes{call.bridge.connected_notes(call.peer)});
  }

  // A note or screen of another machine's terminal is asked of that machine.
  static Outcome where_the_target_is(const CommandCall& call) {
    if (auto machine = call.bridge.remote_target(call.peer, call.command)) {
      return call.bridge.forward_request(call.peer, *machine, call.command);
    }
    return call.bridge.run_here(call.host, call.peer, call.command);
  }

  static Outcome canvas(const CommandCall& call) {
    return call.bridge.canvas_command(call.host, call.peer, call.command);
  }

  static Outcome terminal_input(const CommandCall& call, const Cmd::TerminalInput& c) {
    return call.bridge.terminal_input(call.host, call.peer, c);
  }

  static Outcome portals(const CommandCall& call, const Cmd::Portals&) {
    return reply(bw::WireResponse::Portals{call.bridge.connected_portals(call.peer)});
  }

  static Outcome portal(const CommandCall& call, const Cmd::Portal& c) { return call.bridge.portal_op(call.peer, c); }

  static Outcome portal_close(const CommandCall& call, const Cmd::PortalClose& c) {
    auto p = call.bridge.portal(call.peer, c.portal_id);
    if (!p) return std::move(p.error());
    return outcome::PortalClose{(*p)->node_id};
  }

  static Outcome portal_devices(const CommandCall&, const Cmd::PortalDevices&) {
    return err(ErrorCode::Conflict, std::string(bw::kDevicePortals));
  }

  static Outcome agent_event(const CommandCall& call, const Cmd::AgentEvent& c) {
    if (auto checked = bw::check_agent_event(c.kind, c.payload); !checked) return refusal(checked.error());
    call.host.agent_event(call.peer, c.kind, c.payload);
    return reply(bw::WireResponse::AgentEventAccepted{});
  }

  static Outcome open_url(const CommandCall& call, const Cmd::OpenUrl& c) {
    return call.bridge.open_url(call.host, call.peer, c.url);
  }
};

namespace {

using K = bw::CommandKind;
using H = CommandHandlers;

// The kind of a command's type: its place among the command's alternatives.
template <typename T, typename... Alternatives>
consteval K kind_among(const std::variant<Alternatives...>*) {
  constexpr bool same[] = {std::is_same_v<T, Alternatives>...};
  return static_cast<K>(std::ranges::find(same, true) - std::begin(same));
}

template <typename Fn>
struct HandlerShape {
  static constexpr bool shared = true;
};
template <typename T>
struct HandlerShape<Outcome (*)(const CommandCall&, const T&)> {
  using Command = T;
  static constexpr bool shared = false;
};

struct Handler {
  // The one kind the handler takes the fields of; none for a shared one.
  std::optional<K> kind;
  Outcome (*run)(const CommandCall& call);
};

template <auto handler>
Outcome call_handler(const CommandCall& call) {
  using Shape = HandlerShape<decltype(handler)>;
  if constexpr (Shape::shared) {
    return handler(call);
  } else {
    return handler(call, std::get<typename Shape::Command>(call.command.value));
  }
}

template <auto handler>
constexpr Handler on = [] {
  using Shape = HandlerShape<decltype(handler)>;
  if constexpr (Shape::shared) {
    return Handler{.kind = std::nullopt, .run = call_handler<handler>};
  } else {
    return Handler{.kind = kind_among<typename Shape::Command>(static_cast<const bw::WireCommand::Variant*>(nullptr)),
                   .run = call_handler<handler>};
  }
}();

struct Row {
  K kind;
  // Orchestrator agents alone may change the canvas.
  bool orchestrator_only = false;
  Handler handler;
};

// One row per command, in the wire's order.
constexpr Row kRows[] = {
    {.kind = K::Identify, .handler = on<&H::identify>},
    {.kind = K::Peers, .handler = on<&H::peers>},
    {.kind = K::Roster, .handler = on<&H::roster>},
    {.kind = K::SendTask, .handler = on<&H::send_task>},
    {.kind = K::NextTask, .handler = on<&H::next_task>},
    {.kind = K::SubmitResult, .handler = on<&H::submit_result>},
    {.kind = K::CancelTask, .handler = on<&H::cancel_task>},
    {.kind = K::WaitResult, .handler = on<&H::wait_result>},
    {.kind = K::Tasks, .handler = on<&H::tasks>},
    {.kind = K::Notes, .handler = on<&H::notes>},
    {.kind = K::NoteRead, .handler = on<&H::where_the_target_is>},
    {.kind = K::NoteWrite, .handler = on<&H::where_the_target_is>},
    {.kind = K::NoteEdit, .handler = on<&H::where_the_target_is>},
    {.kind = K::NoteAppend, .handler = on<&H::where_the_target_is>},
    {.kind = K::NoteCreate, .orchestrator_only = true, .handler = on<&H::canvas>},
    {.kind = K::Screen, .handler = on<&H::where_the_target_is>},
    {.kind = K::TerminalInput, .handler = on<&H::terminal_input>},
    {.kind = K::Portals, .handler = on<&H::portals>},
    {.kind = K::Portal, .handler = on<&H::portal>},
    {.kind = K::PortalCreate, .orchestrator_only = true, .handler = on<&H::canvas>},
    {.kind = K::PortalClose, .handler = on<&H::portal_close>},
    {.kind = K::PortalDevices, .handler = on<&H::portal_devices>},
    {.kind = K::Recruit, .orchestrator_only = true, .handler = on<&H::canvas>},
    {.kind = K::Dismiss, .orchestrator_only = true, .handler = on<&H::canvas>},
    {.kind = K::Connect, .orchestrator_only = true, .handler = on<&H::canvas>},
    {.kind = K::AgentEvent, .handler = on<&H::agent_event>},
    {.kind = K::OpenUrl, .handler = on<&H::open_url>},
    {.kind = K::Sync, .handler = on<&H::canvas>},
    {.kind = K::TaskTaken, .handler = on<&H::task_taken>},
};

// Every command has its row at its own place, so a command's row is the
// one at its kind's number; and a row's handler takes that kind's fields.
consteval bool one_row_per_command(std::span<const Row> rows) {
  if (rows.size() != std::variant_size_v<bw::WireCommand::Variant>) return false;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].kind != static_cast<K>(i)) return false;
    if (rows[i].handler.kind && *rows[i].handler.kind != rows[i].kind) return false;
  }
  return true;
}
static_assert(one_row_per_command(kRows), "one row per command in the wire's order, with a handler for its kind");

}  // namespace

Outcome Bridge::dispatch(BridgeHost& host, uint64_t peer, const bw::WireCommand& command) {
  const Row& row = kRows[command.value.index()];
  if (row.orchestrator_only) {
    const auto* me = agent(peer);
    if (!me || !me->orchestrator) {
      return err(ErrorCode::Forbidden,
                 "this terminal is not an Orchestrator; only an agent the user marks Orchestrator (right-click it on "
                 "the canvas) may change the canvas");
    }
  }
  return row.handler.run(CommandCall{*this, host, peer, command});
}

Outcome Bridge::roster(uint64_t peer) const {
  const auto* me = agent(peer);
  if (!me) return err(ErrorCode::AuthenticationFailed, std::string(bw::kNotRegistered));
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
  answer.names = names_in(answer);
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
    switch (sent.error().kind) {
      case HostFailure::Kind::NotRunning:
        return err(ErrorCode::NotFound, not_running(*target));
      case HostFailure::Kind::Held:
        return err(ErrorCode::Held,
                   fmt::format("{}'s terminal takes no more input for now: what was typed into it before is still "
                               "going in; try again in a moment",
                               label(*target)));
      case HostFailure::Kind::Io:
        break;
    }
    // The system's words stay in brackets: they are all that says what broke.
    return err(ErrorCode::Conflict,
               fmt::format("nothing was typed into {}'s terminal ({}); see it with `korvale check \"{}\"`, or the "
                           "user can restart it from its node's menu",
                           label(*target), sent.error().message, label(*target)));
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
