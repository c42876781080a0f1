/*
 * Opens a project file on the canvas, reusing the node that already shows it. open_file first asks
 * shown, which raises such a node; otherwise it finds a place near the anchor and lets add create
 * the node through session commands.
 */
#include "app_core/canvas/files.h"

#include "app_core/canvas/checks.h"
#include "platform/errors/try.h"

namespace app_core::files {

namespace {

constexpr float kFileWidth = 528;
constexpr float kFileHeight = 552;

}  // namespace

std::expected<std::optional<NodeId>, CmdError> shown(WorkspaceSession& session, std::string_view path) {
  if (!relative_path(path)) return std::unexpected(CmdError::path_outside_project(std::string(path)));
  for (const model::StoredNode& node : session.core.document().nodes) {
    if (node.kind != NodeKind::ProjectFile || node.project_file_path != path) continue;
    const NodeId id = node.id;
    // The first node with this exact path wins.
    TRY(session.dispatch(command::BringToFront{{id}}).result);
    return id;
  }
  return std::nullopt;
}

std::expected<NodeId, CmdError> add(WorkspaceSession& session, std::string_view path, Rect frame) {
  // The title is the last path segment: "src/main.cpp" gives "main.cpp".
  const size_t slash = path.rfind('/');
  std::string title(slash == std::string_view::npos ? path : path.substr(slash + 1));
  auto added = TRY(session.dispatch(command::AddNode{std::move(title), frame, NodeKind::ProjectFile}).result);
  const NodeId id = std::get<ok::NodeAdded>(added).id;
  // The path is tested only once the node exists, so add expects one already checked, as shown
  // does for open_file.
  TRY(session.dispatch(command::SetProjectFilePath{id, std::string(path)}).result);
  return id;
}

std::expected<NodeId, CmdError> open_file(WorkspaceSession& session, NodeId anchor, std::string_view path) {
  auto existing = TRY(shown(session, path));
  if (existing) return *existing;
  // The anchor matters only for a new node; a file already shown opens even when the anchor is
  // gone.
  const model::StoredNode* node = session.core.document().find_node(anchor);
  if (node == nullptr) return std::unexpected(CmdError::node_gone(anchor));
  const Rect frame = intents::place_near(session.core.document(), {node->x, node->y, node->width, node->height},
                                         kFileWidth, kFileHeight);
  return add(session, path, frame);
}

}  // namespace app_core::files
