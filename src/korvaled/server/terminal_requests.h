#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "host_wire/terminal.h"
#include "korvaled/server/daemon.h"
#include "korvaled/server/outbound.h"
#include "korvaled/terminals/terminal.h"
#include "korvaled/terminals/terminal_error.h"

// The terminal requests of a desktop: create (with the bridge, tool and
// browser variables), input, resize, attach (replay and live subscription
// in one step under the terminal's lock), acknowledge, status, list, close.
namespace korvaled::server {

// What an attach subscribes: the connection's record channel, within its
// bound.
struct RecordTarget {
  terminals::RecordSender records;
  std::shared_ptr<terminals::OutputBound> bound;
};

std::expected<host_wire::terminal::TerminalOperationResult, terminals::TerminalError> handle_terminal_op(
    Daemon& daemon, const host_wire::terminal::TerminalOperation& operation, std::uint64_t conn,
    const std::optional<std::string>& desktop_id, const RecordTarget& records, const OutboundSender& out,
    std::uint64_t epoch);

// The environment a create asks for, less every KORVALE_BRIDGE_* and
// KORVALE_PEER_* pair, and the TCP bridge address it asked for (the first
// KORVALE_BRIDGE_TCP pair).
struct RequestedEnv {
  terminals::EnvPairs env;
  std::optional<std::string> bridge_tcp;
};
RequestedEnv strip_bridge_vars(const std::vector<host_wire::terminal::EnvVar>& env);

}  // namespace korvaled::server
