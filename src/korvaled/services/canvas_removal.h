#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host_wire/terminal.h"
#include "korvaled/ports/port_result.h"

// Clearing up after a canvas the user removed or forgot on this host: its
// terminals (every layer's) are closed and their bridge peers released, its
// bridges stop and forget their saved state, and the host-kept copy named
// by the request is deleted.
namespace korvaled::services::canvas_removal {

// What removal touches, so that it can run against the service's parts or
// a test's.
struct Parts {
  std::function<std::vector<host_wire::terminal::TerminalInfo>()> terminals;  // ascending id
  // A terminal that does not close is logged and passed over.
  std::function<ports::PortResult<void>(std::uint64_t terminal_id)> close;
  std::function<void(const std::string& peer_id)> forget_terminal;
  std::function<void(const std::string& workspace, const std::string& canvas)> forget_canvas;
  // Deletes a host-kept copy: true when one was there.
  std::function<ports::PortResult<bool>(const std::string& workspace_id)> remove_copy;
};

// The number of the canvas's terminals that were running, or the copy's
// failure to go. A `document` that is no workspace id is refused
// (invalid_request) before anything is closed or forgotten.
ports::PortResult<std::uint32_t> remove_canvas(const Parts& parts, const std::string& workspace,
                                               const std::string& canvas, const std::optional<std::string>& document);

}  // namespace korvaled::services::canvas_removal
