// What Escape asks of the command palette. Filled by the palette work:
// until it is, there is no palette to close.
#include "korvale-desktop/canvas_surface/surface.h"

namespace korvale_desktop::canvas_surface {

bool CanvasSurface::palette_open() const { return false; }

void CanvasSurface::close_palette(gui::Window&, gui::Cx<CanvasSurface>&) {}

}  // namespace korvale_desktop::canvas_surface
