// The saved views 1 to 9 of the canvas document: Ctrl+Alt and a digit
// saves the camera, Alt and the digit brings it back; the palette deletes.
#include <cstdint>

#include "app_core/canvas/cmd_error.h"
#include "app_core/canvas/keyboard_steps.h"
#include "korvale-desktop/canvas/surface/node_focus/node_focus.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "model/views.h"

namespace korvale_desktop::canvas::surface::node_focus {

namespace steps = app_core::canvas::steps;

namespace {

bool valid_slot(int n) { return n >= 1 && n <= 9; }

std::string bad_slot(int n) {
  return app_core::CmdError::bad_slot(static_cast<uint8_t>(valid_slot(n) ? n : 0)).to_string();
}

}  // namespace

void NodeFocus::save_view(CanvasSurface& s, int n, gui::Cx<CanvasSurface>& cx) {
  if (!valid_slot(n)) {
    s.notice = bad_slot(n);
    cx.notify();
    return;
  }
  const auto& camera = s.document()->controller().camera;
  // Through the session, so that the view is kept in the canvas file.
  auto error = s.document()->apply(
      {app_core::command::SaveView{static_cast<uint8_t>(n), std::nullopt, camera.x, camera.y, camera.zoom}});
  s.notice = error ? *error : steps::view_saved(static_cast<uint8_t>(n));
  s.apply({}, cx);
}

void NodeFocus::recall_view(CanvasSurface& s, int n, gui::Cx<CanvasSurface>& cx) {
  const model::StoredSavedView* view =
      valid_slot(n)
          ? model::workspace::find_view(s.document()->session().core.document().saved_views, static_cast<uint32_t>(n))
          : nullptr;
  if (view == nullptr) {
    if (valid_slot(n)) s.notice = steps::no_view(static_cast<uint8_t>(n));
    cx.notify();
    return;
  }
  auto& c = s.document()->controller();
  const model::StoredViewport at = model::workspace::applied_camera(view->origin_x, view->origin_y, view->zoom);
  c.camera.x = at.origin_x;
  c.camera.y = at.origin_y;
  c.camera.zoom = at.zoom;
  c.camera_moved = true;
  cx.notify();
}

std::optional<std::string> NodeFocus::delete_view(CanvasSurface& s, int n, gui::Cx<CanvasSurface>& cx) {
  std::optional<std::string> refused;
  if (!valid_slot(n)) {
    refused = bad_slot(n);
  } else if (model::workspace::find_view(s.document()->session().core.document().saved_views,
                                         static_cast<uint32_t>(n)) == nullptr) {
    // Nothing to delete: saying it was deleted would be untrue.
    refused = steps::no_view(static_cast<uint8_t>(n));
  } else {
    refused = s.document()->apply({app_core::command::ForgetView{static_cast<uint8_t>(n)}});
  }
  s.notice = refused ? *refused : steps::view_deleted(static_cast<uint8_t>(n));
  s.apply({}, cx);
  return refused;
}

bool NodeFocus::view_key_down(CanvasSurface& s, const gui::KeyDownEvent& e, gui::Cx<CanvasSurface>& cx) {
  const auto& m = e.keystroke.modifiers;
  const auto key = steps::view_key(e.keystroke.key, {m.alt, m.shift, m.control, m.platform});
  if (!key) return false;
  if (key->save) {
    save_view(s, key->slot, cx);
  } else {
    recall_view(s, key->slot, cx);
  }
  return true;
}

}  // namespace korvale_desktop::canvas::surface::node_focus
