// The terminal find bar as the canvas surface shows it: opened over the
// entered terminal, a search step as the query changes and on Enter,
// Shift+Enter and the arrow buttons, closed with Escape or its close
// button, which gives the keyboard back to the searched terminal. The
// search itself is the terminal's screen model's, through the terminal port.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "korvale-desktop/canvas/surface/find/find_bar.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {
class CanvasSurface;
}

namespace korvale_desktop::canvas::surface::find {

class TerminalFind {
 public:
  void open(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // One search step: older or newer, from the bottom again with `restart`.
  void run(CanvasSurface& s, std::string_view query, bool older, bool restart, gui::Cx<CanvasSurface>& cx);
  void close(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::string query_text(const gui::App& app) const;
  // The bar, while its terminal shows.
  std::optional<gui::Element> view(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);

  std::optional<FindBar> shown;
};

}  // namespace korvale_desktop::canvas::surface::find
