// A canvas just opened becomes the one shown: the one shown before relays
// on in the background, the keyboard goes to the new one, and its
// workspace remembers it for the next start.
#include "app_core/registry/registry_ops.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::show_view(std::shared_ptr<canvas::CanvasView> view, const CanvasRef& ref,
                          const model::registry::VirtualCanvas& entry) {
  // The one opened relays from its own view again.
  if (view_ && active_) {
    if (auto relay = view_->relaying().take_background_relay()) {
      background_relays_.insert_or_assign({active_->workspace, active_->canvas}, std::move(*relay));
    }
  }
  background_relays_.erase({ref.workspace, ref.canvas});
  view_ = std::move(view);
  active_ = ref;
  open_entry_ = entry;
  notice_.reset();
  // Merge-test results that waited for this canvas and its active layer.
  if (!entry.remote_host) {
    sections_.merge_test->deliver_merge_tests(
        ::layers::Layers(root_.dir, entry.storage_id, entry.storage_canvas_id, entry.project_root));
  }
}

void Workbench::focus_canvas_later(gui::Cx<Workbench>& cx) {
  // Once its window shows it.
  cx.app().foreground().post([weak = self_, app = app_, surface = surface_] {
    weak.update(*app, [&](Workbench& wb, gui::Cx<Workbench>& cx) {
      if (!(wb.surface_ == surface)) return;
      for (gui::Window* w : app->windows()) {
        if (w->root().id() == cx.entity_id()) w->focus(surface.read(*app).focus().canvas());
      }
    });
  });
}

void Workbench::remember_last_canvas(const std::string& workspace, const std::string& canvas) {
  // A sidebar that is not saved keeps what it was read as: opening is no edit.
  if (registry_read_only()) return;
  if (app_core::registry_ops::remember_shown(registry_.document, workspace, canvas)) save_registry();
}

}  // namespace korvale_desktop::workbench
