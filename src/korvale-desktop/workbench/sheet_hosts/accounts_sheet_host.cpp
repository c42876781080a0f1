// The main window's agent accounts sheet: made once with the window,
// closed, and opened whenever the canvas on show asks for it.
#include "korvale-desktop/canvas/surface/sheet_events.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::host_accounts_sheet(gui::Cx<Workbench>& cx) {
  if (!accounts_sheet_) accounts_sheet_ = cx.app().create<crew::accounts::AccountsSheet>(*palette_, accounts_, manifests_);
  if (!surface_) return;
  // Taken by the request's own type: the surface asks for more than one
  // sheet, each with an event of its own.
  accounts_requests_ = cx.app().subscribe_raw(
      surface_.id(), typeid(canvas::surface::OpenAgentAccounts),
      [sheet = accounts_sheet_.downgrade()](const void*, gui::App& app) {
        sheet.update(app, [](crew::accounts::AccountsSheet& s, auto& scx) { s.open(scx); });
      });
}

}  // namespace korvale_desktop::workbench
