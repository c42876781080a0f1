// The window's sections made in turn, each handed what it needs of the
// window and a reach back to itself. A section made later may be handed an
// earlier one (the remote machines ask through askpass; the upkeep reads
// both), never the reverse.
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::make_sections(WorkbenchArgs& args, gui::Window& window, gui::Cx<Workbench>& cx) {
  const WindowPorts ports = window_ports(cx);
  sections_.askpass.emplace(InPlace{[&] { return make_askpass(std::move(args.askpass), stores_.programs, ports); }});
  sections_.merge_test.emplace(InPlace{[&] {
    return make_merge_test(
        {.state_dir = root_.dir,
         .hub = hub_,
         .slot = stores_.merge_test_slot,
         .port = merge_test_port_,
         .stats = stores_.stats,
         .open_entry = [this]() -> const std::optional<model::registry::VirtualCanvas>& { return open_entry_; },
         .open_layers = [this] { return open_layers(); },
         .view = [this] { return view_.get(); },
         .notice = [this](std::string text, gui::App& app) { layer_notice(std::move(text), app); }},
        ports);
  }});
  sections_.layer_actions.emplace(InPlace{[&] {
    return make_layer_actions(
        {.root = root_,
         .hub = hub_,
         .merge_test_slot = stores_.merge_test_slot,
         .open_entry = [this]() -> const std::optional<model::registry::VirtualCanvas>& { return open_entry_; },
         .open_layers = [this] { return open_layers(); },
         .view = [this] { return view_.get(); },
         .reopen =
             [this](gui::App& app) {
               gui::Cx<Workbench> own(app, self_);
               reopen_canvas(own);
             },
         .notice = [this](std::string text, gui::App& app) { layer_notice(std::move(text), app); },
         .clear_notice = [this] { notice_.reset(); },
         .test_merge = [this](const std::string& layer,
                              gui::App& app) { sections_.merge_test->test_merge(layer, app); }},
        ports);
  }});
  sections_.remote_machines.emplace(InPlace{[&] {
    return make_remote_machines({.state_dir = root_.dir,
                                 .desktop_id = desktop_id_,
                                 .agents = census_.counter(),
                                 .audit = audit_,
                                 .askpass = sections_.askpass->server(),
                                 .programs = stores_.programs,
                                 .policy = stores_.policy,
                                 .servers = stores_.servers},
                                ports);
  }});
  sections_.remote_dialogs.emplace(InPlace{[&] {
    return make_remote_dialogs(
        {.set_notice = [this](std::optional<std::string> text) { notice_ = std::move(text); },
         .read_only = [this] { return registry_read_only(); },
         .registry = [this]() -> model::registry::WorkspaceGroupDocument& { return registry_.document; },
         .save_registry = [this] { save_registry(); },
         .active = [this]() -> const std::optional<CanvasRef>& { return active_; },
         .active_entry = [this] { return active_entry(); },
         .view = [this] { return view_.get(); },
         .open_main =
             [this](const std::string& workspace, gui::App& app) {
               gui::Cx<Workbench> own(app, self_);
               open_canvas(workspace, "main", own);
             },
         .browse_machine =
             [this](app_core::registry_ops::RemoteSpec machine, gui::App& app) {
               const auto binding = model::RemoteBinding::for_address(machine.address(), "", "");
               sections_.projects->begin_browse(
                   std::move(machine), sections_.remote_machines->hub(RemoteMachines::remote_target(binding)), app);
             },
         .machine_allowed =
             [this](const std::string& key) {
               sections_.upkeep->machine_states()[key] = canvas::attach::state::Allowed{};
             },
         .machines = &*sections_.remote_machines,
         .audit = audit_,
         .focus_later = [this](gui::FocusHandle handle) { focus_later(std::move(handle)); },
         .surface_focus = [this](gui::App& app) -> std::optional<gui::FocusHandle> {
           if (!surface_) return std::nullopt;
           return surface_.read(app).focus().canvas();
         }},
        ports);
  }});
  sections_.upkeep.emplace(InPlace{[&] {
    return make_upkeep(
        {.root = root_,
         .desktop_id = desktop_id_,
         .hub = hub_,
         .policy = stores_.policy,
         .settings = stores_.settings,
         .stats = stores_.stats,
         .sync = stores_.sync,
         .layer_folders = layer_folders_,
         .write_failures = write_failures_,
         .audit = audit_,
         .askpass = &*sections_.askpass,
         .machines = &*sections_.remote_machines,
         .relays = &background_relays_,
         .registry = [this]() -> const model::registry::WorkspaceGroupDocument& { return registry_.document; },
         .open_entry = [this]() -> const std::optional<model::registry::VirtualCanvas>& { return open_entry_; },
         .active_entry = [this] { return active_entry(); },
         .view = [this] { return view_.get(); },
         .surface = [this]() -> const gui::Handle<canvas::surface::CanvasSurface>& { return surface_; },
         .sheets = [this]() -> const sheet_hosts::SheetHost& { return *sections_.sheets; }},
        ports);
  }});
  if (args.usage_stats) sections_.upkeep->feed_usage_worker();
  sections_.upkeep->start(cx.app());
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
