#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host_wire/canvas.h"
#include "model/workspace_document.h"

// Who may change a canvas through an agent's intent. The host's bridge
// checks its own idea of rights before it hands an intent on; the canvas
// checks again against the document it holds, since that is what changes.
namespace korvale_desktop::canvas {

// Recruits of this view: recruited node → the terminal that recruited it.
using Recruits = std::map<model::NodeId, model::NodeId>;

// Nothing when the requester may ask for the intent, else the refusal told
// to the agent. An Orchestrator may ask for anything; any other terminal
// may wire itself to another node, create notes and portals wired to
// itself, and dismiss itself or the agents it recruited.
std::optional<std::string> refusal(const Recruits& recruits, const model::StoredNode& requester,
                                   const host_wire::canvas::CanvasIntent& intent);

// A portal's address as the audit log shows it: scheme, host and path; no
// user, password, query or fragment.
std::string shown_address(std::string_view url);

}  // namespace korvale_desktop::canvas
