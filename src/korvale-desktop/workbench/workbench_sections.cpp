// The window's sections made in turn, each handed what it needs of the
// window and a reach back to itself. A section made later may be handed an
// earlier one (the remote machines ask through askpass; the upkeep reads
// both), never the reverse. Then what the sheets, the sidebar and its foot
// reach of the window beyond themselves: the registry, the canvas on show,
// the window's notice and the foot's sections.
#include "korvale-desktop/cloud/sign_in/sheet/signed_in.h"
#include "korvale-desktop/crew/census/counter.h"
#include "korvale-desktop/statistics/sheet/sheet.h"
#include "korvale-desktop/workbench/basics/frame_sizes.h"
#include "korvale-desktop/workbench/layers/layer_opening.h"
#include "korvale-desktop/workbench/sidebar/sidebar_width.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

using settings::SettingsEvent;

// The frame lays the canvas out right of the sidebar at its default width.
static_assert(sidebar_width::kDefault == kSidebarWidth);

void Workbench::make_sections(WorkbenchArgs& args, gui::Window& window, gui::Cx<Workbench>& cx) {
  const WindowPorts ports = window_ports(cx);
  sections_.askpass.emplace(InPlace{[&] { return make_askpass(std::move(args.askpass), stores_.programs, ports); }});
  sections_.merge_test.emplace(InPlace{[&] {
    return make_part<MergeTestRun>(
        MergeTestRunDeps{.state_dir = root_.dir,
                         .hub = hub_,
                         .slot = stores_.merge_test_slot,
                         .port = merge_test_port_,
                         .stats = stores_.stats,
                         .open_entry = [this]() -> const std::optional<model::registry::VirtualCanvas>& {
                           return opener_.open_entry();
                         },
                         .open_layers = [this] { return opener_.open_layers(); },
                         .view = [this] { return opener_.view().get(); },
                         .notice = [this](std::string text, gui::App& app) { layer_notice(std::move(text), app); }},
        ports);
  }});
  sections_.layer_actions.emplace(InPlace{[&] {
    return make_part<LayerActions>(
        LayerActionsDeps{.root = root_,
                         .hub = hub_,
                         .merge_test_slot = stores_.merge_test_slot,
                         .open_entry = [this]() -> const std::optional<model::registry::VirtualCanvas>& {
                           return opener_.open_entry();
                         },
                         .open_layers = [this] { return opener_.open_layers(); },
                         .view = [this] { return opener_.view().get(); },
                         .reopen = [this](gui::App& app) { opener_.reopen(app); },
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
         .active = [this]() -> const std::optional<CanvasRef>& { return opener_.active(); },
         .active_entry = [this] { return opener_.active_entry(); },
         .view = [this] { return opener_.view().get(); },
         .open_main = [this](const std::string& workspace, gui::App& app) { opener_.open(workspace, "main", app); },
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
           if (!opener_.surface()) return std::nullopt;
           return opener_.surface().read(app).focus().canvas();
         }},
        ports);
  }});
  sections_.upkeep.emplace(InPlace{[&] {
    return make_part<Upkeep>(
        UpkeepDeps{
            .root = root_,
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
            .relays = &opener_.background_relays(),
            .registry = [this]() -> const model::registry::WorkspaceGroupDocument& { return registry_.document; },
            .open_entry = [this]() -> const std::optional<model::registry::VirtualCanvas>& {
              return opener_.open_entry();
            },
            .active_entry = [this] { return opener_.active_entry(); },
            .view = [this] { return opener_.view().get(); },
            .surface = [this]() -> const gui::Handle<canvas::surface::CanvasSurface>& { return opener_.surface(); },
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
               opener_.open(workspace, "main", app);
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
                                .canvas_focus = [this](gui::App& app) { return opener_.focus(app); },
                                .running_agents = [this] { return census_.running(); }},
                               ports);
  }});
  sections_.foot.emplace(sidebar_foot_deps(cx));
}

void Workbench::host_sheets(WorkbenchArgs& args, gui::Window& window, gui::Cx<Workbench>& cx) {
  sections_.sheets.emplace(
      cx.app(), window,
      sheet_hosts::SheetDeps{
          .root = root_,
          .hub = hub_,
          .audit = audit_,
          .support = std::move(args.support),
          .desktop_id = desktop_id_,
          .cloud = args.cloud,
          .device_name = std::move(args.device_name),
          .stats = stores_.stats,
          .settings = stores_.settings,
          .hand_over = stores_.hand_over,
          .telemetry = stores_.telemetry,
          .companion = stores_.companion,
          .caps = stores_.caps,
          .roles = stores_.roles_library,
          .accounts = stores_.accounts,
          .manifests = stores_.manifests,
          .policy = stores_.policy,
          .team = stores_.team,
          .sync = stores_.sync,
          .sign_in = stores_.sign_in,
          .palette = [this] { return palette_; },
          .node_title = [census = census_.counter()](std::string_view peer) -> std::optional<std::string> {
            const auto canvases = census.shared().canvases.copy();
            if (!canvases) return std::nullopt;
            const auto node = crew::census::node_of(peer);
            const auto document = canvases->document(crew::census::canvas_of(peer));
            if (!node || !document) return std::nullopt;
            const model::StoredNode* found = document->find_node(model::NodeId{*node});
            if (!found) return std::nullopt;
            return found->title;
          },
          .project = [this] { return current_project(); },
          .settings_event =
              [weak = self_](SettingsEvent event, gui::Window& w, gui::App& app) {
                weak.update(app, [&](Workbench& wb, gui::Cx<Workbench>& c) { wb.settings_event(event, w, c); });
              },
          .redraw = [weak = self_](
                        gui::App& app) { weak.update(app, [](Workbench&, gui::Cx<Workbench>& c) { c.notify(); }); }});
}

SidebarDeps Workbench::sidebar_deps(gui::Cx<Workbench>& cx) {
  return SidebarDeps{.window = cx.entity_id(),
                     .palette = palette_now(),
                     .registry = [this]() -> model::registry::WorkspaceGroupDocument& { return registry_.document; },
                     .read_only = [this] { return registry_read_only(); },
                     .save_registry = [this] { save_registry(); },
                     .set_notice = [this](std::optional<std::string> text) { notice_ = std::move(text); },
                     .shows =
                         [this](const RenameTarget& row) {
                           const auto& active = opener_.active();
                           return active && active->workspace == row.workspace &&
                                  (row.is_workspace() || active->canvas == *row.canvas);
                         },
                     .open_canvas = [this](const std::string& workspace, const std::string& canvas,
                                           gui::App& app) { opener_.open(workspace, canvas, app); },
                     .add_canvas = [this](const std::string& workspace, gui::App& app) { opener_.add(workspace, app); },
                     .open_about =
                         [this](gui::App& app) {
                           gui::Cx<Workbench> own(app, self_);
                           open_sheet(sheet_hosts::Sheet::About, own);
                         },
                     .shown_renamed =
                         [this] {
                           if (!opener_.view()) return;
                           if (auto entry = opener_.active_entry()) opener_.view()->set_name(entry->name);
                         },
                     .canvas_focus = [this](gui::App& app) -> std::optional<gui::FocusHandle> {
                       if (!opener_.surface()) return std::nullopt;
                       return opener_.surface().read(app).focus().canvas();
                     },
                     .focus_later = [this](gui::FocusHandle handle) { focus_later(std::move(handle)); },
                     .layers_in_the_way =
                         [this](const std::vector<model::registry::VirtualCanvas>& canvases) {
                           return layers_in_the_way(root_, canvases);
                         },
                     .merge_testing =
                         [this](const model::registry::VirtualCanvas& canvas) {
                           return stores_.merge_test_slot->busy(canvas.storage_id, canvas.storage_canvas_id);
                         },
                     .close_shown = [this] { opener_.close_shown(); },
                     .forget_canvas = [this](const model::registry::VirtualCanvas& canvas,
                                             gui::App& app) { opener_.forget(canvas, app); },
                     .foot = [this](gui::App& app) { return sections_.foot->view(app); },
                     .settings = stores_.settings,
                     .reach = window_ports(cx).reach<Sidebar>()};
}

SidebarFootDeps Workbench::sidebar_foot_deps(gui::Cx<Workbench>& cx) {
  return SidebarFootDeps{
      .window = cx.entity_id(),
      .hub = hub_,
      .palette = palette_now(),
      .dialogs = &*sections_.dialogs,
      .updates = &*sections_.updates,
      .remote_dialogs = &*sections_.remote_dialogs,
      .sheets = [this]() -> const sheet_hosts::SheetHost& { return *sections_.sheets; },
      .read_only = [this] { return registry_read_only(); },
      .registry = [this]() -> model::registry::WorkspaceGroupDocument& { return registry_.document; },
      .save_registry = [this] { save_registry(); },
      .active = [this]() -> const std::optional<CanvasRef>& { return opener_.active(); },
      .active_entry = [this] { return opener_.active_entry(); },
      .open_entry = [this]() -> std::optional<model::registry::VirtualCanvas>& { return opener_.open_entry(); },
      .view = [this] { return opener_.view(); },
      .reach = window_ports(cx).reach<SidebarFoot>()};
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

void Workbench::layer_notice(std::string text, gui::App& app) {
  if (const auto& view = opener_.view()) {
    view->notice().show(std::move(text));
  } else {
    sections_.sidebar->set_notice(std::move(text));
  }
  app.notify(self_.id());
}

}  // namespace korvale_desktop::workbench
