// The canvas's requests of the window that the window answers itself:
// layer actions, opening a project, reading the canvas again after it took
// its host's copy, and a detached machine. The sheets the palette asks for
// are heard in palette_sheets.cpp, the roles and agent accounts sheets by
// their own hosts. Subscribed afresh for each canvas shown, so a canvas no
// longer on show asks nobody. A notice about the canvas's layers lands on
// it, else on the sidebar.
#include <typeindex>

#include "app_core/registry/registry_ops.h"
#include "diag/logging.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/canvas/surface/palette/palette_entries.h"
#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "korvale-desktop/workbench/layers/layer_actions.h"
#include "korvale-desktop/workbench/open_canvas/canvas_opener.h"
#include "korvale-desktop/workbench/sidebar/sidebar.h"

namespace korvale_desktop::workbench {

namespace {

constexpr const char* kLog = "korvale_desktop::workbench";

}  // namespace

void CanvasOpener::hear_events(gui::App& app) {
  events_.clear();
  if (!surface_) return;
  namespace cs = canvas::surface;
  auto hear = [&](std::type_index type, std::function<void(CanvasOpener&, const void*, gui::App&)> answer) {
    events_.push_back(app.subscribe_raw(surface_.id(), type, [back = back_, answer](const void* event, gui::App& app) {
      back(app, [&](CanvasOpener& opener, gui::App& in) { answer(opener, event, in); });
    }));
  };
  hear(typeid(cs::LayerAction), [](CanvasOpener& opener, const void* event, gui::App& app) {
    opener.deps_.layer_actions->layer_action(*static_cast<const cs::LayerAction*>(event), app);
  });
  hear(typeid(cs::OpenProject),
       [](CanvasOpener& opener, const void*, gui::App& app) { opener.deps_.projects->add_project(app); });
  hear(typeid(cs::ReloadCanvas), [](CanvasOpener& opener, const void*, gui::App& app) { opener.reopen(app); });
  hear(typeid(cs::MachineDetached), [](CanvasOpener& opener, const void* event, gui::App& app) {
    opener.machine_detached(*static_cast<const cs::MachineDetached*>(event), app);
  });
}

// The canvas has let go of the machine already (its terminals, slot and
// topology); what the window keeps of it goes now.
void CanvasOpener::machine_detached(const canvas::surface::MachineDetached& event, gui::App& app) {
  if (active_) {
    (void)app_core::registry_ops::detach_host(deps_.registry.document, active_->workspace, active_->canvas,
                                              event.address, event.key, event.still_attached);
    deps_.document.save();
    // Passwords and pass phrases remembered for the machine are asked for
    // again next time.
    if (const auto& server = deps_.askpass->server()) {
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
  app.notify(deps_.window);
}

void CanvasOpener::layer_notice(std::string text, gui::App& app) {
  if (view_) {
    view_->notice().show(std::move(text));
  } else {
    deps_.sidebar->set_notice(std::move(text));
  }
  app.notify(deps_.window);
}

}  // namespace korvale_desktop::workbench
