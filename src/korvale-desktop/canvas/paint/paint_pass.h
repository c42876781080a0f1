// The canvas's custom paint: background, dot grid, groups, connections,
// nodes (card, header and the kind's painter), then the tools' feedback
// (connection being dragged, placement preview, rubber band, edge handles,
// input-method composition) and the cursor. Reads only the frame.
#pragma once

#include <string>

#include "korvale-desktop/canvas/paint/frame/frame.h"
#include "platform/gui/element.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::canvas::paint {

// Paints the frame into the canvas area `bounds`. The frame's pan is
// corrected when the area moved since the frame was built.
void paint_canvas(const Frame& frame, const gui::Bounds& bounds, gui::Window& window);

// The terminal cell width at the cells' font size in the monospace face;
// the default cell width when the face cannot be measured.
float measure_cell_width(gui::TextSystem& text);
float measure_cell_width(gui::Window& window);

// The small framed row that holds floating controls: an overlay card with
// the frame's corners and a small shadow, key context "CanvasOverlay".
gui::Block overlay_panel(std::string id, const ui_tokens::Palette& palette);

}  // namespace korvale_desktop::canvas::paint
