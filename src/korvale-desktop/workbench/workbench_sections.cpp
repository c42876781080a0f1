// The window's sections made in turn, each by the maker in its own folder,
// handed the window's faces (faces/window_faces.h: the registry's
// RegistryDocument, the opener's ShownCanvas, start-up's stores) and the
// parts made before it by reference (the remote machines ask through
// askpass; the layer actions test merges through the merge test). A part
// that needs one made after it hears it when it is made (LaterSections).
#include "korvale-desktop/workbench/faces/window_faces.h"
#include "korvale-desktop/workbench/sheet_hosts/make_sheet_host.h"
#include "korvale-desktop/workbench/sidebar/sidebar_width.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

// The frame lays the canvas out right of the sidebar at its default width.
static_assert(sidebar_width::kDefault == kSidebarWidth);

void Workbench::make_sections(WorkbenchArgs& args, gui::Window& window, gui::Cx<Workbench>& cx) {
  const WindowPorts ports = window_ports(cx);
  const WindowFaces faces{root_, desktop_id_, hub_, stores_, audit_, document_, opener_};
  WindowSections& s = sections_;
  LaterSections later;
  s.askpass.emplace(InPlace{[&] { return make_askpass(std::move(args.askpass), stores_.programs, ports); }});
  s.merge_test.emplace(InPlace{[&] { return make_merge_test(faces, merge_test_port_, ports); }});
  s.layer_actions.emplace(InPlace{[&] { return make_layer_actions(faces, *s.merge_test, ports); }});
  s.remote_machines.emplace(InPlace{[&] {
    return make_remote_machines({.state_dir = root_.dir,
                                 .desktop_id = desktop_id_,
                                 .agents = census_.counter(),
                                 .audit = audit_,
                                 .askpass = s.askpass->server(),
                                 .programs = stores_.programs,
                                 .policy = stores_.policy,
                                 .servers = stores_.servers,
                                 .home = machines::terminal_hub::HomeTurns(hub_)},
                                ports);
  }});
  s.remote_dialogs.emplace(InPlace{
      [&] { return make_remote_dialogs(faces, *s.remote_machines, later.projects, later.upkeep, ports); }});
  s.upkeep.emplace(InPlace{[&] {
    return make_upkeep(faces, layer_folders_, write_failures_, *s.askpass, *s.remote_machines,
                       opener_.background_relays(), later.sheets, ports);
  }});
  later.upkeep.made(*s.upkeep);
  if (args.usage_stats) s.upkeep->feed_usage_worker();
  s.upkeep->start(cx.app());
  // The sheets, and the account panel with the sheets of the account when
  // the cloud service is known.
  s.sheets.emplace(InPlace{[&] {
    return sheet_hosts::make_sheet_host(cx.app(), window, faces, args, palette_, census_.counter(), settings_events(),
                                        ports);
  }});
  later.sheets.made(*s.sheets);
  s.projects.emplace(InPlace{[&] { return make_projects(faces, ports); }});
  later.projects.made(*s.projects);
  s.sidebar.emplace(InPlace{[&] { return make_sidebar(cx.app(), faces, *s.sheets, later.foot, ports); }});
  s.dialogs.emplace(InPlace{[&] { return make_window_dialogs(cx.app(), faces, census_, ports); }});
  s.foot.emplace(
      InPlace{[&] { return make_sidebar_foot(faces, *s.dialogs, *s.updates, *s.remote_dialogs, *s.sheets, ports); }});
  later.foot.made(*s.foot);
}

// What the settings sheet asks of the window, answered while it lasts.
std::function<void(settings::SettingsEvent, gui::Window&, gui::App&)> Workbench::settings_events() const {
  return [weak = self_](settings::SettingsEvent event, gui::Window& w, gui::App& app) {
    weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& c) { wb.settings_event(event, w, c); });
  };
}

void Workbench::focus_later(gui::FocusHandle handle) {
  app_->foreground().post([weak = self_, app = app_, handle] {
    weak.update(*app, [&](Workbench&, gui::Cx<Workbench>& cx) {
      for (gui::Window* w : app->windows()) {
        if (w->root().id() == cx.entity_id()) w->focus(handle);
      }
    });
  });
}

}  // namespace korvale_desktop::workbench
