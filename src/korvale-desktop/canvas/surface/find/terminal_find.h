// The terminal find bar as the canvas surface shows it: opened over the
// entered terminal, a search step as the query changes and on Enter,
// Shift+Enter and the arrow buttons, closed with Escape or its close
// button. The search itself is the terminal's screen model's, through the
// terminal port. The bar is handed the ports it reads and a way back into
// the surface that shows it (`Reach`), through which its field and buttons
// run and tell the surface that it closed: the surface then gives the
// keyboard back to the searched terminal.
//
//   find.open(terminal, window, app);
//   if (auto closed = find.close()) give_keys_back(closed->target);
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvale-desktop/canvas/surface/find/find_bar.h"
#include "korvale-desktop/canvas/surface/ports/overlay_reach.h"
#include "korvale-desktop/canvas/surface/terminal_grid/terminal_geometry.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {
class DocumentPort;
class TerminalPort;
}  // namespace korvale_desktop::canvas::surface

namespace korvale_desktop::canvas::surface::find {

// The bar closed: the keys go back to the terminal it searched.
struct FindClosed {
  model::NodeId target;
};

class TerminalFind {
 public:
  TerminalFind(std::shared_ptr<TerminalPort> terminals, std::shared_ptr<DocumentPort> document);

  // Opens the bar over `target`, replacing one already open.
  void open(model::NodeId target, gui::Window& window, gui::App& app);
  // One search step: older or newer, from the bottom again with `restart`.
  void run(std::string_view query, bool older, bool restart);
  // Ends the search; what closed, if the bar was open.
  std::optional<FindClosed> close();
  std::string query_text(const gui::App& app) const;
  // The bar over its terminal as shown now, inside the canvas area.
  std::optional<gui::Element> view(const TerminalGeometry& geometry, const gui::Bounds& area);

  std::optional<FindBar> shown;
  surface::Reach<TerminalFind, FindClosed> reach;  // set by the surface that shows the bar

 private:
  std::shared_ptr<TerminalPort> terminals_;
  std::shared_ptr<DocumentPort> document_;
};

}  // namespace korvale_desktop::canvas::surface::find
