#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/routes/reach_into.h"
#include "korvale-desktop/canvas/surface/routes/routes.h"
#include "korvale-desktop/canvas/surface/usage/usage_overlay.h"

namespace korvale_desktop::canvas::surface {

namespace {

// The usage chip opened or closed its panel: the layer menu never shows
// beside it.
void usage_chip_pressed(CanvasSurface& s, const usage_panel::ChipPressed&, gui::Window&, gui::Cx<CanvasSurface>&) {
  s.layers().menu_open = false;
}

}  // namespace

void connect_usage(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  s.usage().canvas_focus = s.focus().canvas();
  s.usage().reach =
      reach_into<usage_panel::UsageOverlay, usage_panel::ChipPressed>(cx, &CanvasSurface::usage, usage_chip_pressed);
}

}  // namespace korvale_desktop::canvas::surface
