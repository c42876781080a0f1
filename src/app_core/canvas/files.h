#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "app_core/canvas/session.h"

// Project files shown on the canvas: one project-file node per path.
namespace app_core::files {

// The project-file node showing the path (brought to the front), or none.
// Paths are compared byte for byte.
std::expected<std::optional<NodeId>, CmdError> shown(WorkspaceSession& session, std::string_view path);

// A new project-file node for the path, titled with its file name: its
// insertion is one undo step, its path a direct setting.
std::expected<NodeId, CmdError> add(WorkspaceSession& session, std::string_view path, Rect frame);

// The node showing the path: the one already there, or a new one placed
// near the anchor node.
std::expected<NodeId, CmdError> open_file(WorkspaceSession& session, NodeId anchor, std::string_view path);

}  // namespace app_core::files
