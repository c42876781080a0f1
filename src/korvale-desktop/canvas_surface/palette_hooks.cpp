// What Escape and the other features ask of the command palette and of the
// in-place rename. Filled by the palette work and the rename work: until
// they are, there is no palette to close and no title field to open.
#include "korvale-desktop/canvas_surface/surface.h"

namespace korvale_desktop::canvas_surface {

bool CanvasSurface::palette_open() const { return false; }

void CanvasSurface::close_palette(gui::Window&, gui::Cx<CanvasSurface>&) {}

void CanvasSurface::start_rename(model::NodeId, gui::Cx<CanvasSurface>&) {}

}  // namespace korvale_desktop::canvas_surface
