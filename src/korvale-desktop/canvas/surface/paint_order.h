// What the paint order names in words: the canvas root's accessible name
// and the zoom group's percent (paint_order.cpp draws them).
#pragma once

#include <set>
#include <string>

#include "model/workspace_document.h"

namespace korvale_desktop::canvas::surface {

// "Canvas {}, {} nodes" and, with a selection, ", selected: {}" with the
// first selected node's title and " and {} more".
std::string canvas_name(const model::WorkspaceDocument& document, const std::string& display_name,
                        const std::set<model::NodeId>& selection);
std::string zoom_percent(float zoom);  // a whole percent, ties to even ("100%")

// The tool bar stands this far above the canvas's foot; with its own height
// it covers the foot of the view up to `kToolbarFoot`, where a fit ends.
inline constexpr float kToolbarGap = 16;
inline constexpr float kToolbarFoot = kToolbarGap + 36;

}  // namespace korvale_desktop::canvas::surface
