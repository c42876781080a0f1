/*
 * A click on a file node has no effect here.
 */
#include "korvale-desktop/canvas/canvas_view.h"

namespace korvale_desktop::canvas {

void CanvasView::file_node_click(NodeId, int, app_core::Point) {}

}  // namespace korvale_desktop::canvas
