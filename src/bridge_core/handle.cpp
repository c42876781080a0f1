#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <variant>

#include <fmt/format.h>

#include "bridge_core/bridge.h"
#include "bridge_core/bridge_parts.h"
#include "bridge_core/ids.h"
#include "bridge_wire/exchange.h"
#include "bridge_wire/limits.h"
#include "bridge_wire/rules.h"

// Bridge::handle: the version, identify, authentication, a tick, then the
// command's row (its handler, whether only an Orchestrator may send it),
// each handler handing the command to the part that answers it.
namespace bridge_core {
namespace {

using bw::ErrorCode;
using Cmd = bw::WireCommand;

Outcome refusal(bw::Refusal r) { return err(r.code, std::move(r.message)); }

// What a command's handler is given: the bridge's endpoint and parts, its
// host, the asking peer and the whole command; on a connection a task was
// just held for, that hand-out.
struct CommandCall {
  const std::string& endpoint;
  BridgeParts& parts;
  BridgeHost& host;
  uint64_t peer;
  const bw::WireCommand& command;
  const TaskFlow::Handed* held = nullptr;
};

// The commands' handlers. A handler takes the call and its command's
// fields, or the call alone when several kinds share it.
struct CommandHandlers {
  static Outcome identify(const CommandCall& call, const Cmd::Identify&) { return identified(call.endpoint); }

  static Outcome peers(const CommandCall& call, const Cmd::Peers&) { return call.parts.requests.peers(call.peer); }

  static Outcome roster(const CommandCall& call, const Cmd::Roster&) { return call.parts.requests.roster(call.peer); }

  static Outcome send_task(const CommandCall& call, const Cmd::SendTask& c) {
    return call.parts.flow.send_task(call.host, call.peer, c.recipient, c.prompt, c.idempotency_key, c.contract,
                                     TaskFlow::Links{c.rework_of, c.replaces});
  }

  static Outcome next_task(const CommandCall& call, const Cmd::NextTask& c) {
    if (auto answer = call.parts.flow.poll_next_task(call.host, call.peer, c.confirms)) return reply(std::move(*answer));
    if (c.timeout_ms == 0) return reply(bw::WireResponse::NextTask{});
    return outcome::NextTask{call.peer, std::min(c.timeout_ms, bw::limits::kLongestWaitMs), c.confirms};
  }

  // The word a waiter takes a task with, on the connection the task was
  // held for it on (`held`), by the recipient; anywhere else it names no
  // hand-out, and the answer says where the task stands.
  static Outcome task_taken(const CommandCall& call, const Cmd::TaskTaken& c) {
    const auto* held = call.held;
    if (held && held->task_id == c.task_id && held->recipient == terminal_id(call.peer)) {
      return call.parts.flow.take(call.host, *held);
    }
    return call.parts.flow.taken_elsewhere(call.host, call.peer, c.task_id);
  }

  static Outcome submit_result(const CommandCall& call, const Cmd::SubmitResult& c) {
    return call.parts.flow.submit_result(call.host, call.peer, c.task_id, c.content, c.failed);
  }

  static Outcome cancel_task(const CommandCall& call, const Cmd::CancelTask& c) {
    return call.parts.flow.cancel_task(call.host, call.peer, c.task_id, c.reason);
  }

  static Outcome wait_result(const CommandCall& call, const Cmd::WaitResult& c) {
    return call.parts.flow.wait_result(call.peer, c.task_id, c.timeout_ms);
  }

  static Outcome tasks(const CommandCall& call, const Cmd::Tasks&) { return call.parts.flow.list_tasks(call.peer); }

  static Outcome notes(const CommandCall& call, const Cmd::Notes&) {
    return reply(bw::WireResponse::Notes{call.parts.peers.connected_notes(call.peer)});
  }

  // A note or screen of another machine's terminal is asked of that machine.
  static Outcome where_the_target_is(const CommandCall& call) {
    auto& requests = call.parts.requests;
    if (auto machine = requests.remote_target(call.peer, call.command)) {
      return requests.forward_request(call.peer, *machine, call.command);
    }
    return requests.run_here(call.host, call.peer, call.command);
  }

  static Outcome canvas(const CommandCall& call) {
    return call.parts.requests.canvas_command(call.host, call.peer, call.command);
  }

  static Outcome terminal_input(const CommandCall& call, const Cmd::TerminalInput& c) {
    return call.parts.requests.terminal_input(call.host, call.peer, c);
  }

  static Outcome portals(const CommandCall& call, const Cmd::Portals&) {
    return reply(bw::WireResponse::Portals{call.parts.peers.connected_portals(call.peer)});
  }

  static Outcome portal(const CommandCall& call, const Cmd::Portal& c) {
    return call.parts.requests.portal_op(call.peer, c);
  }

  static Outcome portal_close(const CommandCall& call, const Cmd::PortalClose& c) {
    auto p = call.parts.peers.portal(call.peer, c.portal_id);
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
    return call.parts.requests.open_url(call.host, call.peer, c.url);
  }
};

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

Outcome dispatch(const CommandCall& call) {
  const Row& row = kRows[call.command.value.index()];
  if (row.orchestrator_only) {
    const auto* me = call.parts.peers.agent(call.peer);
    if (!me || !me->orchestrator) {
      return err(ErrorCode::Forbidden,
                 "this terminal is not an Orchestrator; only an agent the user marks Orchestrator (right-click it on "
                 "the canvas) may change the canvas");
    }
  }
  return row.handler.run(call);
}

}  // namespace

Outcome Bridge::handle(BridgeHost& host, const bw::WireRequest& request, const Handed* held) {
  Outcome out = [&] {
    if (request.version != bw::kProtocolVersion) {
      return err(ErrorCode::UnsupportedVersion, fmt::format("unsupported bridge protocol version {}", request.version));
    }
    if (request.command.kind() == bw::CommandKind::Identify) return identified(endpoint_);
    const auto peer = parts_->peers.authenticate(request.auth);
    if (!peer) return err(ErrorCode::AuthenticationFailed, std::string(bw::kNotRegistered));
    tick(host);
    // What the request itself changes is what its answer confirms: it must
    // reach the disk first, or be taken back (change_not_saved).
    parts_->book.store().savepoint();
    return dispatch(CommandCall{endpoint_, *parts_, host, *peer, request.command, held});
  }();
  parts_->book.tell();
  return out;
}

}  // namespace bridge_core
