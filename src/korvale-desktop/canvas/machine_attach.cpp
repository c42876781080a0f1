// Attaching a machine to the canvas from the remote dialog: the document
// gains the binding through the canvas's own command (so that undo and the
// save follow), and the machine's slot is put in place afterwards.
#include <fmt/format.h>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/view_state.h"

namespace korvale_desktop::canvas {

std::expected<model::HostBinding, std::string> CanvasView::attach_machine(
    const app_core::registry_ops::RemoteSpec& details) {
  // Machines belong to the canvas itself, which a task layer only borrows.
  if (shown_layer_) return std::unexpected(std::string("Switch to the Base layer first"));
  auto [result, events] = Impl::apply_command(*this, app_core::command::AttachHost{details}, Impl::Follow::Nothing);
  if (!result) return std::unexpected(result.error().to_string());
  const auto* attached = std::get_if<app_core::ok::HostAttached>(&*result);
  if (!attached) return std::unexpected(std::string("the machine was not attached"));
  controller_.sync(document());
  if (deps_.redraw) deps_.redraw();
  return attached->binding;
}

void CanvasView::set_machine_slot(std::string key, MachineSlot slot) {
  machines_.insert_or_assign(std::move(key), std::move(slot));
  machines_changed();
  sync_terminals();
  if (deps_.redraw) deps_.redraw();
}

}  // namespace korvale_desktop::canvas
