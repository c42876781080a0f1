// The main window's settings sheet: made once with the window, closed,
// opened by the settings control and Ctrl+,, and what its events ask of
// the window.
#include "korvale-desktop/workbench/actions.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

namespace {

using settings::SettingsEvent;

}  // namespace

void Workbench::host_settings_sheet(gui::Window& window, gui::Cx<Workbench>& cx) {
  settings_sheet_ = cx.app().create<settings::SettingsSheet>(
      settings::SettingsSheetDeps{.root = root_,
                                     .hub = hub_,
                                     .audit = audit_,
                                     .stats = stats_,
                                     .settings = settings_,
                                     .hand_over = hand_over_},
      *palette_);
  settings_events_ = gui::subscribe_in(
      cx, window, settings_sheet_,
      [](Workbench& wb, const SettingsEvent& event, gui::Window& w, gui::Cx<Workbench>& c) {
        wb.settings_event(event, w, c);
      });
}

void Workbench::open_settings(gui::Window& window, gui::Cx<Workbench>& cx) {
  settings_sheet_.update(cx.app(), [&](settings::SettingsSheet& s, auto& scx) { s.open(window, scx); });
}

void Workbench::settings_event(SettingsEvent event, gui::Window& window, gui::Cx<Workbench>& cx) {
  switch (event) {
    case SettingsEvent::OpenAgentAccounts:
      accounts_sheet_.update(cx.app(), [](crew::accounts::AccountsSheet& s, auto& scx) { s.open(scx); });
      break;
    case SettingsEvent::OpenRoles:
      roles_.update(cx.app(), [](crew::roles::RolesSheet& s, auto& scx) { s.open(scx); });
      break;
    // Opened from here, not through the window's action: that would update
    // the workbench again inside this update.
    case SettingsEvent::OpenStatistics: open_stats(cx); break;
    case SettingsEvent::OpenPrivacy: open_privacy(cx); break;
    case SettingsEvent::OpenAbout: open_about(cx); break;
    // Without a cloud service there is no panel, and no account to show.
    case SettingsEvent::OpenAccount:
      if (account_panel_) account_panel_.update(cx.app(), [](cloud::sign_in::AccountPanel& p, auto& pcx) { p.open(pcx); });
      break;
    case SettingsEvent::OpenTeam: open_team(cx); break;
    case SettingsEvent::OpenSync: open_sync(cx); break;
    case SettingsEvent::OpenCompanion: open_companion(cx); break;
    case SettingsEvent::MoveStarted:
      // The mover waits for this process to end before it takes the folder.
      // Quitting saves through the workbench, so it waits for this update
      // to end.
      cx.app().defer([](gui::App& app) { (void)app.dispatch_global_action(actions::Quit{}); });
      break;
    case SettingsEvent::NotesChanged: redraw_later(); break;
    case SettingsEvent::RestartService: restart_service_from_settings(window, cx); break;
  }
  cx.notify();
}

}  // namespace korvale_desktop::workbench
