// The window's sections made in turn, each handed what it needs of the
// window and a reach back to itself. A section made later may be handed an
// earlier one (the remote machines ask through askpass; the upkeep reads
// both), never the reverse.
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::make_sections(WorkbenchArgs& args, gui::Window& window, gui::Cx<Workbench>& cx) {
  const WindowPorts ports = window_ports(cx);
  sections_.askpass.emplace(InPlace{[&] { return make_askpass(std::move(args.askpass), stores_.programs, ports); }});
  make_merge_test(cx);
  make_layer_actions(cx);
  make_remote_machines();
  make_remote_dialogs(cx);
  make_upkeep(args, cx);
  // The sheets, and the account panel with the sheets of the account when
  // the cloud service is known.
  host_sheets(args, window, cx);
  sections_.projects.emplace(InPlace{[&] {
    return make_projects(
        {.registry = [this]() -> model::registry::WorkspaceGroupDocument& { return registry_.document; },
         .made =
             [this](const std::string& workspace, gui::App& app) {
               notice_.reset();
               save_registry();
               gui::Cx<Workbench> own(app, self_);
               open_canvas(workspace, "main", own);
             },
         .refused =
             [this](std::string text, gui::App& app) {
               notice_ = std::move(text);
               app.notify(self_.id());
             },
         .focus_later = [this](gui::FocusHandle handle) { focus_later(std::move(handle)); }},
        ports);
  }});
  // Its layout as the settings left it.
  sections_.sidebar.emplace(cx.app(), sidebar_deps(cx));
  sections_.dialogs.emplace(InPlace{[&] {
    return make_window_dialogs(cx.app(),
                               {.hub = hub_,
                                .state_dir = root_.dir,
                                .canvas_focus = [this](gui::App& app) { return canvas_focus(app); },
                                .running_agents = [this] { return census_.running(); }},
                               ports);
  }});
  sections_.foot.emplace(sidebar_foot_deps(cx));
}

}  // namespace korvale_desktop::workbench
