// The canvas's requests of the window that the window answers itself:
// layer actions, opening a project, reading the canvas again after it took
// its host's copy, and a detached machine. The sheets the palette asks for
// are heard in palette_sheets.cpp, the roles and agent accounts sheets by
// their own hosts. Subscribed afresh for each canvas shown, so a canvas no
// longer on show asks nobody.
#include <typeindex>

#include "app_core/registry/registry_ops.h"
#include "diag/logging.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/canvas/surface/palette/palette_entries.h"
#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

namespace {

constexpr const char* kLog = "korvale_desktop::workbench";

}  // namespace

void Workbench::hear_canvas_events(gui::Cx<Workbench>& cx) {
  canvas_events_.clear();
  if (!surface_) return;
  namespace cs = canvas::surface;
  auto hear = [&](std::type_index type, std::function<void(Workbench&, const void*, gui::Cx<Workbench>&)> answer) {
    canvas_events_.push_back(
        cx.app().subscribe_raw(surface_.id(), type, [weak = self_, answer](const void* event, gui::App& app) {
          weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& cx) { answer(wb, event, cx); });
        }));
  };
  hear(typeid(cs::LayerAction), [](Workbench& wb, const void* event, gui::Cx<Workbench>& cx) {
    wb.layer_actions().layer_action(*static_cast<const cs::LayerAction*>(event), cx);
  });
  hear(typeid(cs::OpenProject), [](Workbench& wb, const void*, gui::Cx<Workbench>& cx) { wb.projects().add_project(cx); });
  hear(typeid(cs::ReloadCanvas), [](Workbench& wb, const void*, gui::Cx<Workbench>& cx) { wb.reopen_canvas(cx); });
  hear(typeid(cs::MachineDetached), [](Workbench& wb, const void* event, gui::Cx<Workbench>& cx) {
    wb.machine_detached(*static_cast<const cs::MachineDetached*>(event), cx);
  });
}

// The canvas has let go of the machine already (its terminals, slot and
// topology); what the window keeps of it goes now.
void Workbench::machine_detached(const canvas::surface::MachineDetached& event, gui::Cx<Workbench>& cx) {
  if (active_) {
    (void)app_core::registry_ops::detach_host(registry_.document, active_->workspace, active_->canvas, event.address,
                                              event.key, event.still_attached);
    save_registry();
    // Passwords and pass phrases remembered for the machine are asked for
    // again next time.
    if (const auto& server = sections_.askpass->server()) {
      auto& shared = *server->shared();
      std::lock_guard lock(shared.remembered_mu);
      std::erase_if(shared.remembered, [&](const auto& entry) { return entry.first.first == event.address; });
    }
    if (open_entry_) {
      std::erase(open_entry_->relay_off, event.key);
      if (view_) view_->relaying().set_relay_off(open_entry_->relay_off);
    }
  }
  diag::info(kLog, "machine detached", {{"machine", event.key}});
  release_idle_hubs();
  cx.notify();
}

}  // namespace korvale_desktop::workbench
