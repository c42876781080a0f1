/*
 * Clears away a canvas in a fixed order: its terminals and their peers, then the canvas's own
 * state, then the kept copy if one is named. The document id is checked first because the later
 * steps are not undone. A terminal that fails to close is logged and passed over, while a failure
 * to delete the copy is returned after everything before it has been done.
 */
#include "korvaled/services/canvas_removal.h"

#include "diag/logging.h"
#include "host_wire/bridge.h"
#include "host_wire/workspace.h"
#include "platform/errors/try.h"

namespace korvaled::services::canvas_removal {

namespace {
constexpr std::string_view kTarget = "korvaled";
}

ports::PortResult<std::uint32_t> remove_canvas(const Parts& parts, const std::string& workspace,
                                               const std::string& canvas, const std::optional<std::string>& document) {
  if (document && !host_wire::workspace::valid_workspace_id(*document)) {
    return std::unexpected(ports::invalid_request(host_wire::workspace::not_a_workspace_id(*document)));
  }
  std::uint32_t running = 0;
  for (const auto& terminal : parts.terminals()) {
    const auto peer = host_wire::bridge::parse_layer_peer(terminal.peer_id);
    // The layer itself is not compared, so terminals of all the canvas's layers match; a peer id
    // that does not parse is skipped.
    if (!peer || peer->layer.workspace != workspace || peer->layer.canvas != canvas) continue;
    // Counted from the listed status before closing, so a running terminal counts even if its
    // close fails.
    if (terminal.status.running() && running < UINT32_MAX) ++running;
    if (auto closed = parts.close(terminal.terminal_id); !closed) {
      diag::warn(kTarget, "removed canvas's terminal not closed",
                 {{"error", closed.error().message}, {"peer", terminal.peer_id}});
    }
    // Runs after a failed close as well, so the peer is released either way.
    if (parts.forget_terminal) parts.forget_terminal(terminal.peer_id);
  }
  if (parts.forget_canvas) parts.forget_canvas(workspace, canvas);
  if (document && parts.remove_copy) {
    // Only an error ends the removal here; a copy that was not there is no failure.
    TRY(parts.remove_copy(*document));
  }
  diag::info(kTarget, "canvas removed", {{"workspace", workspace}, {"canvas", canvas}, {"running", running}});
  return running;
}

}  // namespace korvaled::services::canvas_removal
