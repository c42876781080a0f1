#include "korvale-desktop/canvas/canvas_view.h"

namespace korvale_desktop::canvas {

void CanvasView::save_file_edit(NodeId) {}

}  // namespace korvale_desktop::canvas
