// The minimap (minimap.cpp): its panel in the bottom-right column with the
// picture of the canvas and the view box, the pointer over it (a press
// moves the view there, a drag pans, a double click goes to the node, the
// wheel zooms), its switch in the zoom group, and its mode, kept in the
// desktop's settings. It stays clear of the needs-you list, whose bottom
// edge rail_probe() measures, and fades while a node lies beneath it, so
// that the node shows through, until the pointer comes to use it. It reads the document port and this frame's
// paint; what its handlers ask of the surface comes back as a MinimapEvent
// through the Reach it is handed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_core/canvas/canvas_minimap.h"
#include "korvale-desktop/canvas/surface/minimap/minimap_settings.h"
#include "korvale-desktop/canvas/surface/minimap/minimap_state.h"
#include "korvale-desktop/canvas/surface/ports/overlay_reach.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::paint {
struct Frame;
}
namespace korvale_desktop::canvas::surface {
class DocumentPort;
}

namespace korvale_desktop::canvas::surface::minimap {

// What the minimap's handlers ask of the surface. What it shows changed:
// the surface draws again.
struct Redraw {};
// The probe beside the needs-you list found the list's bottom edge here,
// in window pixels; the surface measures it from the canvas area's top.
struct RailMeasured {
  float bottom = 0;
};
// The switch turned the mode: the surface shows what it says.
struct ModeSaid {
  std::string notice;
};
// The panel was laid out here, in window pixels; the surface measures it
// from the canvas area's corner.
struct PanelPlaced {
  gui::Bounds bounds;
};
using MinimapEvent = std::variant<Redraw, RailMeasured, ModeSaid, PanelPlaced>;

class Minimap {
 public:
  explicit Minimap(std::shared_ptr<DocumentPort> document = nullptr,
                   std::shared_ptr<desk::settings::Store> settings = nullptr)
      : setting(std::move(settings)), document_(std::move(document)) {}

  // The panel (and its tooltip), for the bottom-right column, over this
  // render's frame (none: the stored nodes).
  std::vector<gui::Element> view(const paint::Frame* painted);
  gui::Element switch_button();
  // Placed beside the needs-you list.
  gui::Element rail_probe();
  // The list's bottom edge below the canvas area's top; true when it moved.
  bool place_rail(float bottom);
  // No list this frame: nothing to stay clear of.
  void clear_rail() { *frame_state.rail_bottom = 0; }
  // The panel's place in the canvas area; true when it moved.
  bool place_panel(gui::Bounds in_area);
  // What the change says, for the notice.
  std::string set_mode(app_core::canvas::minimap::MinimapMode mode);
  std::string cycle();

  MinimapState frame_state;
  MinimapSetting setting;
  gui::FocusHandle canvas_focus;                // where the keys go after the switch
  surface::Reach<Minimap, MinimapEvent> reach;  // set by the surface that shows the minimap

 private:
  std::optional<MinimapEvent> press(const gui::MouseDownEvent& e, gui::Window& window);
  std::optional<MinimapEvent> hover(gui::Point at);
  std::optional<MinimapEvent> wheel(const gui::ScrollWheelEvent& e, gui::Window& window);
  std::optional<MinimapEvent> drag_step(const gui::MouseMoveEvent& e);
  std::optional<MinimapEvent> drag_end();

  std::shared_ptr<DocumentPort> document_;
};

}  // namespace korvale_desktop::canvas::surface::minimap
