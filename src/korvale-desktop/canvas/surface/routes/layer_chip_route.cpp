#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/routes/reach_into.h"
#include "korvale-desktop/canvas/surface/routes/routes.h"
#include "korvale-desktop/canvas/surface/usage/usage_overlay.h"

namespace korvale_desktop::canvas::surface {

namespace {

// What the layer chip, its menu and the new-layer form ask for: the menu
// turned in place of the usage panel, the palette on the layer commands,
// a notice, or the chosen action emitted for the workbench.
void layer_chip_asked(CanvasSurface& s, const layer_chip::LayerChipEvent& event, gui::Window& w,
                      gui::Cx<CanvasSurface>& cx) {
  if (std::holds_alternative<layer_chip::ChipPressed>(event)) {
    const auto* usage = s.ports().usage ? &s.ports().usage->state : nullptr;
    const bool usage_open = usage && usage->open;
    const auto replacing = usage_open ? usage->return_to : std::nullopt;
    // Never open beside the usage panel, whichever way the menu turned.
    s.usage().close();
    s.layers().toggle_menu(replacing, usage_open, w);
  } else if (std::holds_alternative<layer_chip::LayerCommandsAsked>(event)) {
    s.open_palette_with("layer", w, cx);
  } else if (const auto* refused = std::get_if<layer_chip::FormRefused>(&event)) {
    s.set_notice(refused->notice);
  } else if (const auto* action = std::get_if<LayerAction>(&event)) {
    cx.emit(*action);
  }
}

}  // namespace

void connect_layer_chip(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  s.layers().canvas_focus = s.focus().canvas();
  s.layers().reach = reach_into<layer_chip::LayerChipOverlay, layer_chip::LayerChipEvent>(cx, &CanvasSurface::layers,
                                                                                          layer_chip_asked);
}

}  // namespace korvale_desktop::canvas::surface
