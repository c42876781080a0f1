// A canvas just opened becomes the one shown: the one shown before relays
// on in the background, the keyboard goes to the new one, and its
// workspace remembers it for the next start. Then what the window asks of
// the canvas on show while it lasts, and its closing.
#include "app_core/registry/registry_ops.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/canvas/saving/saving.h"
#include "korvale-desktop/workbench/open_canvas/canvas_opener.h"

namespace korvale_desktop::workbench {

void CanvasOpener::show_view(std::shared_ptr<canvas::CanvasView> view, const CanvasRef& ref,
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
  deps_.notice.reset();
  // Merge-test results that waited for this canvas and its active layer.
  if (!entry.remote_host) {
    deps_.merge_test->deliver_merge_tests(
        ::layers::Layers(deps_.root.dir, entry.storage_id, entry.storage_canvas_id, entry.project_root));
  }
}

void CanvasOpener::focus_later(gui::App& app) {
  // Once its window shows it.
  app.foreground().post([reach = back_, window = deps_.window, surface = surface_, app = &app] {
    reach(*app, [&](CanvasOpener& opener, gui::App&) {
      if (!(opener.surface_ == surface)) return;
      for (gui::Window* w : app->windows()) {
        if (w->root().id() == window) w->focus(surface.read(*app).focus().canvas());
      }
    });
  });
}

void CanvasOpener::remember_last(const std::string& workspace, const std::string& canvas) {
  // A sidebar that is not saved keeps what it was read as: opening is no edit.
  if (deps_.registry.read_only != model::registry::ReadOnly::No) return;
  if (app_core::registry_ops::remember_shown(deps_.registry.document, workspace, canvas)) deps_.document.save();
}

std::optional<::layers::Layers> CanvasOpener::open_layers() const {
  if (!open_entry_) return std::nullopt;
  const auto& entry = *open_entry_;
  ::layers::Layers layers(deps_.root.dir, entry.storage_id, entry.storage_canvas_id, entry.project_root);
  layers.remote_workspace = entry.remote_host.has_value();
  layers.remote_agents = !entry.attached_hosts.empty();
  // Where new checkouts go, as the user set it; existing ones stay.
  layers.beside_project = deps_.stores.settings->get().layers_beside_project;
  if (deps_.setup_limit) layers.setup_limit = *deps_.setup_limit;
  return layers;
}

std::optional<gui::FocusHandle> CanvasOpener::focus(gui::App& app) const {
  if (!view_ || !surface_) return std::nullopt;
  return surface_.read(app).focus().canvas();
}

void CanvasOpener::show_notice(std::string text) {
  if (view_) {
    view_->notice().show(std::move(text));
    return;
  }
  // Without a canvas view the notice waits for the next canvas opened.
  pending_notice_ = std::move(text);
}

void CanvasOpener::palette_changed() {
  if (port_) port_->set_palette(deps_.palette);
}

void CanvasOpener::release_idle_hubs() {
  std::vector<machines::terminal_hub::HubId> used;
  if (view_) {
    used.push_back(view_->home_news().id());
    for (const auto& [key, slot] : view_->machines().slots()) {
      if (slot.hub) used.push_back(slot.hub->id());
    }
  }
  for (const auto& [ref, relay] : background_relays_) {
    used.push_back(relay.home.id());
    for (const auto& [machine, hub] : relay.hubs) used.push_back(hub.id());
  }
  if (const auto& browse = deps_.projects->browse()) used.push_back(browse->hub.id());
  deps_.machines->release_idle(used);
}

void CanvasOpener::close_shown() {
  // What it holds is written first (and the writer has done so before its
  // file is deleted); its view then goes, so nothing can edit it.
  if (view_) view_->saving().close_down();
  deps_.sheets->hear(0);
  events_.clear();
  surface_ = {};
  port_.reset();
  view_.reset();
  active_.reset();
  open_entry_.reset();
}

void CanvasOpener::drop_shown() {
  surface_ = {};
  port_.reset();
  view_.reset();
  resumed_.clear();
}

}  // namespace korvale_desktop::workbench
