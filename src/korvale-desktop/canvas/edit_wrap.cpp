/*
 * Every note is edited at scale 1, and wrapping changes nothing.
 */
#include "korvale-desktop/canvas/canvas_view.h"

namespace korvale_desktop::canvas {

float CanvasView::edit_scale(NodeId) const { return 1.0F; }

void CanvasView::wrap_note(NodeId, float) {}

}  // namespace korvale_desktop::canvas
