// The saved views 1 to 9 of the canvas document: Ctrl+Alt and a digit
// saves the camera, Alt and the digit brings it back; the palette deletes.
#include <cstdint>

#include "app_core/canvas/cmd_error.h"
#include "app_core/canvas/keyboard_steps.h"
#include "korvale-desktop/canvas/surface/node_focus/node_focus.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "model/views.h"

namespace korvale_desktop::canvas::surface::node_focus {

namespace steps = app_core::canvas::steps;

namespace {

bool valid_slot(int n) { return n >= 1 && n <= 9; }

std::string bad_slot(int n) {
  return app_core::CmdError::bad_slot(static_cast<uint8_t>(valid_slot(n) ? n : 0)).to_string();
}

}  // namespace

ViewNotice NodeFocus::save_view(int n) {
  if (!valid_slot(n)) return {bad_slot(n), true};
  const auto& camera = document_->controller().camera;
  // Through the session, so that the view is kept in the canvas file.
  auto error = document_->apply(
      {app_core::command::SaveView{static_cast<uint8_t>(n), std::nullopt, camera.x, camera.y, camera.zoom}});
  if (error) return {*error, true};
  return {steps::view_saved(static_cast<uint8_t>(n))};
}

ViewNotice NodeFocus::recall_view(int n) {
  const model::StoredSavedView* view =
      valid_slot(n)
          ? model::workspace::find_view(document_->session().core.document().saved_views, static_cast<uint32_t>(n))
          : nullptr;
  if (view == nullptr) {
    if (valid_slot(n)) return {steps::no_view(static_cast<uint8_t>(n)), true};
    return {std::nullopt, true};
  }
  auto& c = document_->controller();
  const model::StoredViewport at = model::workspace::applied_camera(view->origin_x, view->origin_y, view->zoom);
  c.camera.x = at.origin_x;
  c.camera.y = at.origin_y;
  c.camera.zoom = at.zoom;
  c.camera_moved = true;
  return {};
}

ViewNotice NodeFocus::delete_view(int n) {
  std::optional<std::string> refused;
  if (!valid_slot(n)) {
    refused = bad_slot(n);
  } else if (model::workspace::find_view(document_->session().core.document().saved_views, static_cast<uint32_t>(n)) ==
             nullptr) {
    // Nothing to delete: saying it was deleted would be untrue.
    refused = steps::no_view(static_cast<uint8_t>(n));
  } else {
    refused = document_->apply({app_core::command::ForgetView{static_cast<uint8_t>(n)}});
  }
  if (refused) return {*refused, true};
  return {steps::view_deleted(static_cast<uint8_t>(n))};
}

std::optional<ViewNotice> NodeFocus::view_key_down(const gui::KeyDownEvent& e) {
  const auto& m = e.keystroke.modifiers;
  const auto key = steps::view_key(e.keystroke.key, {m.alt, m.shift, m.control, m.platform});
  if (!key) return std::nullopt;
  return key->save ? save_view(key->slot) : recall_view(key->slot);
}

}  // namespace korvale_desktop::canvas::surface::node_focus
