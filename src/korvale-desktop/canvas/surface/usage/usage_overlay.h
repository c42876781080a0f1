// The usage overlay at the canvas's bottom left (usage_overlay.cpp): the
// chip, always drawn, and above it while open the panel with what the usage
// port gives for it; the keyboard's way in and out, Escape, and the
// palette's "Show usage" and "Running agents…". Its state is the port's
// UsageState, which the workbench keeps; a surface without a usage port
// draws neither.
#pragma once

#include <optional>
#include <string>

#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {
class CanvasSurface;
}

namespace korvale_desktop::canvas::surface::usage_panel {

class UsageOverlay {
 public:
  // The palette's "Show usage" and "Running agents…".
  void open(CanvasSurface& s, bool running, const gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // Escape: closes the panel; true when it was open.
  bool close(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
  // First thing in a render: the keyboard leaves a closed panel, and goes
  // where an opening asked.
  void focus_step(CanvasSurface& s, gui::Window& window);
  // The chip, with the open panel above it.
  std::optional<gui::Element> view(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // Settings sync's word on the caps, said under the panel's caps while
  // they show.
  bool caps_shown(const CanvasSurface& s) const;
  void say_about_caps(CanvasSurface& s, std::string text, gui::Cx<CanvasSurface>& cx);
};

}  // namespace korvale_desktop::canvas::surface::usage_panel
