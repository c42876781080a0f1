#include "korvale-desktop/canvas/surface/minimap/minimap.h"
#include "korvale-desktop/canvas/surface/routes/reach_into.h"
#include "korvale-desktop/canvas/surface/routes/routes.h"

namespace korvale_desktop::canvas::surface {

namespace {

// What the minimap asks for: a draw, the needs-you list's edge measured
// from the canvas area's top, where its panel was laid out, or the notice
// of a mode it turned.
void minimap_asked(CanvasSurface& s, const minimap::MinimapEvent& event, gui::Window&, gui::Cx<CanvasSurface>& cx) {
  if (const auto* measured = std::get_if<minimap::RailMeasured>(&event)) {
    const float top = s.area() ? s.area()->origin.y : 0;
    if (s.minimap().place_rail(measured->bottom - top)) cx.notify();
    return;
  }
  if (const auto* placed = std::get_if<minimap::PanelPlaced>(&event)) {
    const gui::Point corner = s.area() ? s.area()->origin : gui::Point{};
    const gui::Bounds in_area{{placed->bounds.origin.x - corner.x, placed->bounds.origin.y - corner.y},
                              placed->bounds.size};
    if (s.minimap().place_panel(in_area)) cx.notify();
    return;
  }
  if (const auto* said = std::get_if<minimap::ModeSaid>(&event)) s.say_briefly(said->notice, cx);
  cx.notify();
}

}  // namespace

void connect_minimap(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  s.minimap().canvas_focus = s.focus().canvas();
  s.minimap().reach = reach_into<minimap::Minimap, minimap::MinimapEvent>(cx, &CanvasSurface::minimap, minimap_asked,
                                                                          Redraw::WhenRouteAsks);
}

}  // namespace korvale_desktop::canvas::surface
