/*
 * Carries out one terminal operation against the daemon's registry and answers with a result or a
 * terminal error. handle_terminal_op picks the branch by the operation's type. Create and close
 * also keep the peer's bridge registration in step with its terminals, and attach ties the
 * connection's record channel to a terminal. Bridges are optional: without them a terminal gets
 * just the requested environment, less the bridge and peer variables.
 */
#include "korvaled/server/terminal_requests.h"

#include "attention/hub.h"
#include "platform/errors/try.h"

namespace korvaled::server {

namespace {

namespace terminal = host_wire::terminal;
namespace result = host_wire::terminal::result;
using terminals::TerminalError;
using Result = std::expected<terminal::TerminalOperationResult, TerminalError>;

// The peer is registered with the bridges before the terminal exists, because the variables this
// yields belong in the launch environment. If the registry then refuses the terminal, the
// registration is taken back.
Result create(Daemon& daemon, const terminal::op::Create& request, const std::optional<std::string>& desktop_id) {
  // Bridge and peer variables sent by the desktop are dropped here, so those in the launch come
  // from register_terminal; the requested TCP address is passed to it separately.
  RequestedEnv requested = strip_bridge_vars(request.env);
  auto& registry = *daemon.registry;
  terminals::EnvPairs bridge_vars;
  const auto& bridges = daemon.bridges.terminals;
  if (bridges) bridge_vars = bridges->register_terminal(request.peer_id, requested.bridge_tcp);

  terminals::NewTerminal launch;
  launch.env = requested.env;
  // The variables can be non-empty only when `bridges` is set, so it is used below without another
  // check.
  if (!bridge_vars.empty()) {
    auto search_path = registry.login_env().path();
    // The login environment's PATH comes first; the daemon's configured one stands in when there
    // is none.
    if (!search_path) search_path = daemon.config.path;
    const bool browser_chosen = registry.login_env().var("BROWSER").has_value() || daemon.config.browser_set;
    const auto tool = bridges->tool_env(requested.env, search_path, browser_chosen);
    launch.env.insert(launch.env.end(), tool.begin(), tool.end());
    // A login shell's profile sets PATH anew; its start-up files then put
    // the tool's folder back. A program started by name keeps PATH as set,
    // but the login shells it starts for its own commands (Codex runs each
    // one in `bash -lc`) read their start-up files through the same folder.
    launch.start_files = bridges->start_files();
  }
  launch.env.insert(launch.env.end(), bridge_vars.begin(), bridge_vars.end());
  launch.peer_id = request.peer_id;
  launch.env_remove = request.env_remove;
  launch.program = request.program;
  launch.cwd = request.cwd;
  launch.agent = request.agent;
  launch.desktop = desktop_id;
  launch.columns = request.columns;
  launch.rows = request.rows;
  // The agent the request names; without one, the agent the layer's synced
  // topology has at that node (a later sync sets every kind again).
  launch.kind = ::attention::kind_for(request.agent);
  // The bridges are asked only when the request names no agent, so a named agent keeps the kind
  // set above.
  if (bridges && !request.agent) launch.kind = bridges->agent_kind(request.peer_id);

  // `launch` is moved away here, so the code after it reads the peer from the request.
  auto id = registry.create(std::move(launch));
  if (!id) {
    if (bridges) bridges->forget_terminal(request.peer_id);
    return std::unexpected(id.error());
  }
  return result::Created{*id};
}

Result close(Daemon& daemon, std::uint64_t id) {
  auto& registry = *daemon.registry;
  // The peer is looked up before the close, while the id still leads to its terminal.
  const auto peer = registry.peer_of(id);
  TRY(registry.close(id));
  const auto& bridges = daemon.bridges.terminals;
  // Several terminals may share a peer. If 4 and 7 do and both run, closing 4 keeps the
  // registration because 7 is still found running; closing 7 afterwards releases it.
  if (peer && bridges && !registry.find_running(*peer)) bridges->forget_terminal(*peer);
  return result::Closed{};
}

Result attach(Daemon& daemon, const terminal::op::Attach& request, std::uint64_t conn, const RecordTarget& target,
              const OutboundSender& out, std::uint64_t epoch) {
  auto shared = TRY(daemon.registry->get(request.terminal_id));
  // Replay frames go into the outbound channel under the terminal's lock,
  // ahead of any live record and of the answer.
  const auto attached = shared->attach(
      conn, target.records, request.from, epoch,
      [&](terminal::TerminalRecords batch) {
        (void)put(out, epoch, std::nullopt, host_wire::body::TerminalRecords{std::move(batch)});
      },
      target.bound);
  return result::Attached{attached.epoch, attached.earliest_retained, attached.last_sequence};
}

}  // namespace

RequestedEnv strip_bridge_vars(const std::vector<terminal::EnvVar>& env) {
  RequestedEnv out;
  for (const auto& var : env) {
    // The address is taken before the prefix test, which would drop this name too. Given
    // KORVALE_BRIDGE_TCP=a, KORVALE_BRIDGE_TCP=b and HOME=h, the result is bridge_tcp "a" and an
    // environment holding just HOME=h.
    if (var.name == "KORVALE_BRIDGE_TCP" && !out.bridge_tcp) out.bridge_tcp = var.value;
    if (var.name.starts_with("KORVALE_BRIDGE_") || var.name.starts_with("KORVALE_PEER_")) continue;
    out.env.emplace_back(var.name, var.value);
  }
  return out;
}

Result handle_terminal_op(Daemon& daemon, const terminal::TerminalOperation& operation, std::uint64_t conn,
                          const std::optional<std::string>& desktop_id, const RecordTarget& records,
                          const OutboundSender& out, std::uint64_t epoch) {
  auto& registry = *daemon.registry;
  // The lambda is compiled once for each operation type, so each branch may use fields that only
  // its own type has. TRY leaves the lambda early with the error, which becomes the answer.
  return std::visit(
      [&](const auto& op) -> Result {
        using Op = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<Op, terminal::op::Create>) {
          return create(daemon, op, desktop_id);
        } else if constexpr (std::is_same_v<Op, terminal::op::Input>) {
          auto found = TRY(registry.get(op.terminal_id));
          const bool written = TRY(
              found->input(std::vector<std::uint8_t>(op.bytes.begin(), op.bytes.end()), op.seq, op.submit, desktop_id));
          // False from input() is no error: it is answered as input that was delivered before.
          if (written) return result::Written{};
          return result::AlreadyDelivered{};
        } else if constexpr (std::is_same_v<Op, terminal::op::Resize>) {
          auto found = TRY(registry.get(op.terminal_id));
          TRY(found->resize(op.columns, op.rows));
          return result::Resized{};
        } else if constexpr (std::is_same_v<Op, terminal::op::Attach>) {
          return attach(daemon, op, conn, records, out, epoch);
        } else if constexpr (std::is_same_v<Op, terminal::op::Acknowledge>) {
          // Answered without looking up the terminal, so an unknown id gets no error here.
          return result::Acknowledged{};
        } else if constexpr (std::is_same_v<Op, terminal::op::Status>) {
          auto found = TRY(registry.get(op.terminal_id));
          return result::Status{found->status(), found->foreground_job()};
        } else if constexpr (std::is_same_v<Op, terminal::op::List>) {
          return result::Terminals{registry.list()};
        } else {
          // This branch takes whatever type was not tested above, so a new operation needs its own
          // branch before it.
          return close(daemon, op.terminal_id);
        }
      },
      static_cast<const terminal::TerminalOperation::variant&>(operation));
}

}  // namespace korvaled::server
