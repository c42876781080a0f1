// Stand-ins for operations that the rename, saved-views and minimap work
// build; the palette calls them by these names. Filled by that work.
#include <fmt/format.h>

#include "korvale-desktop/canvas_surface/surface.h"
#include "model/views.h"

namespace korvale_desktop::canvas_surface {

namespace ctl = app_core::canvas::controller;

// Filled by the rename work.
void CanvasSurface::start_rename(model::NodeId, gui::Cx<CanvasSurface>&) {}

// Filled by the saved-views work.
void CanvasSurface::focus_node(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (document_->session().core.document().find_node(node) == nullptr) return;
  window.focus(canvas_focus);
  document_->controller().select_only(node);
  controller_action(ctl::action::FocusSelection{}, cx);
}

// Filled by the saved-views work.
void CanvasSurface::recall_view(int, gui::Window&, gui::Cx<CanvasSurface>&) {}

// Filled by the saved-views work.
std::optional<std::string> CanvasSurface::delete_view(int n) {
  const auto& views = document_->session().core.document().saved_views;
  if (n < 1 || n > 9 || model::workspace::find_view(views, static_cast<uint32_t>(n)) == nullptr) {
    return fmt::format("No view is saved in slot {}", n);
  }
  if (auto error = document_->apply({app_core::command::ForgetView{static_cast<uint8_t>(n)}})) return error;
  return std::nullopt;
}

// Filled by the minimap work.
app_core::canvas::minimap::MinimapMode CanvasSurface::palette_minimap_mode() const {
  return app_core::canvas::minimap::MinimapMode::Auto;
}

}  // namespace korvale_desktop::canvas_surface
