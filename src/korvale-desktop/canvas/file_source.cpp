// Where file nodes read their files. Not wired yet: no node has a source.
#include "korvale-desktop/canvas/canvas_view.h"

namespace korvale_desktop::canvas {

std::optional<file_nodes::Source> CanvasView::node_files_source(NodeId) const { return std::nullopt; }

std::optional<std::string> CanvasView::file_nodes_blocked() const { return std::nullopt; }

}  // namespace korvale_desktop::canvas
