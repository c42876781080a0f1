// The usage overlay's steps in the canvas surface's render and actions
// (usage_overlay.cpp), over the usage port attached to its document.
#pragma once

#include <optional>

#include "korvale-desktop/canvas/surface/surface.h"

namespace korvale_desktop::canvas::surface {

// The palette's "Show usage" and "Running agents…".
void open_usage(CanvasSurface& surface, bool running, gui::Cx<CanvasSurface>& cx);
// Escape: closes the panel; true when it was open.
bool close_usage(CanvasSurface& surface, gui::Cx<CanvasSurface>& cx);
// First thing in a render: the keyboard leaves a closed panel, and goes
// where an opening asked.
void usage_focus_step(CanvasSurface& surface, gui::Window& window);
// The chip, with the open panel above it; none without a usage port.
std::optional<gui::Element> usage_view(CanvasSurface& surface, gui::Window& window, gui::Cx<CanvasSurface>& cx);

}  // namespace korvale_desktop::canvas::surface
