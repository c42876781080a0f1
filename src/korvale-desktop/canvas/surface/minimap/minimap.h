// The minimap (minimap.cpp): its panel in the bottom-right column with the
// picture of the canvas and the view box, the pointer over it (a press
// moves the view there, a drag pans, a double click goes to the node, the
// wheel zooms), its switch in the zoom group, and its mode, kept in the
// desktop's settings. It stays clear of the needs-you list, whose bottom
// edge rail_probe() keeps current.
#pragma once

#include <memory>
#include <vector>

#include "app_core/canvas/canvas_minimap.h"
#include "korvale-desktop/canvas/surface/minimap/minimap_settings.h"
#include "korvale-desktop/canvas/surface/minimap/minimap_state.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {
class CanvasSurface;
}

namespace korvale_desktop::canvas::surface::minimap {

class Minimap {
 public:
  explicit Minimap(std::shared_ptr<desk::settings::Store> settings = nullptr) : setting(std::move(settings)) {}

  // The panel (and its tooltip), for the bottom-right column.
  std::vector<gui::Element> view(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  gui::Element switch_button(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
  // Placed beside the needs-you list.
  gui::Element rail_probe(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
  void set_mode(CanvasSurface& s, app_core::canvas::minimap::MinimapMode mode, gui::Cx<CanvasSurface>& cx);
  void cycle(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);

  MinimapState frame_state;
  MinimapSetting setting;

 private:
  void press(CanvasSurface& s, const gui::MouseDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void hover(CanvasSurface& s, gui::Point at, gui::Cx<CanvasSurface>& cx);
  void wheel(CanvasSurface& s, const gui::ScrollWheelEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void drag_step(CanvasSurface& s, const gui::MouseMoveEvent& e, gui::Cx<CanvasSurface>& cx);
  void drag_end(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
};

}  // namespace korvale_desktop::canvas::surface::minimap
