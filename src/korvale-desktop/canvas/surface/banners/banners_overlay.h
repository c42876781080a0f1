// The banners over the canvas: the connection banner at the head of the
// notice column (drawn from the banner the banner port chooses on every
// render) with the service restart its button asks for, whose probe runs off
// the UI thread (banners_view.cpp); and the while-you-were-away card in the
// top-left corner, agent by agent, until the user dismisses it
// (away_banner.cpp).
#pragma once

#include <optional>
#include <string>

#include "korvale-desktop/canvas/surface/ports/needs_you_port.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {
class CanvasSurface;
}

namespace korvale_desktop::canvas::surface::banners {

class Banners {
 public:
  // Asks whether to restart a machine's terminal service (none: this
  // computer), after a probe that runs off the UI thread.
  void ask_restart(CanvasSurface& s, const std::optional<std::string>& machine, gui::Window& window,
                   gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> view(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void dismiss_away(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> away_view(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);

  gui::FocusHandle restart_focus;  // the banner's restart button
  gui::Task<void> probe_task;
  std::optional<AwayRecord> away;  // what to tell the user back from an absence
};

}  // namespace korvale_desktop::canvas::surface::banners
