// The sheets the command palette asks the main window for: the privacy,
// team, sync and companion sheets.
#include <typeindex>
#include <utility>

#include "korvale-desktop/canvas/surface/sheet_events.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

// Ties the four requests to the surface now held in surface_, so it has to run again whenever that
// changes. The old subscriptions go first, even when there is no surface to follow.
void Workbench::hear_palette_sheets(gui::Cx<Workbench>& cx) {
  palette_sheets_.clear();
  if (!surface_) return;
  namespace cs = canvas::surface;
  // Each handler goes through a weak handle to the workbench, so the subscriptions it stores in
  // itself don't keep it alive.
  palette_sheets_.push_back(cx.app().subscribe_raw(
      surface_.id(), typeid(cs::OpenCompanion), [wb = cx.weak()](const void*, gui::App& app) {
        wb.update(app, [](Workbench& w, gui::Cx<Workbench>& wcx) { w.open_companion(wcx); });
      }));
  palette_sheets_.push_back(cx.app().subscribe_raw(
      surface_.id(), typeid(cs::OpenPrivacy), [wb = cx.weak()](const void*, gui::App& app) {
        wb.update(app, [](Workbench& w, gui::Cx<Workbench>& wcx) { w.open_privacy(wcx); });
      }));
  palette_sheets_.push_back(cx.app().subscribe_raw(
      surface_.id(), typeid(cs::OpenTeam), [wb = cx.weak()](const void*, gui::App& app) {
        wb.update(app, [](Workbench& w, gui::Cx<Workbench>& wcx) { w.open_team(wcx); });
      }));
  palette_sheets_.push_back(cx.app().subscribe_raw(
      surface_.id(), typeid(cs::OpenSync), [wb = cx.weak()](const void*, gui::App& app) {
        wb.update(app, [](Workbench& w, gui::Cx<Workbench>& wcx) { w.open_sync(wcx); });
      }));
}

// Reached from the palette's request and from settings_event. The latter notifies after its switch
// anyway, while the palette's path relies on the notify here.
void Workbench::open_companion(gui::Cx<Workbench>& cx) {
  companion_sheet_.update(cx.app(), [](cloud::companion::CompanionSheet& s, auto& scx) { s.open(scx); });
  cx.notify();
}

}  // namespace korvale_desktop::workbench
