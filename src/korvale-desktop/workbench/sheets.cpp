// The workbench's side of its sheets: what it hands the sheet host, what
// the settings sheet asks of the window, and the project on show.
#include "korvale-desktop/cloud/sign_in/sheet/signed_in.h"
#include "korvale-desktop/crew/census/counter.h"
#include "korvale-desktop/statistics/sheet/sheet.h"
#include "korvale-desktop/workbench/basics/actions.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

using settings::SettingsEvent;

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
          .node_title =
              [census = census_.counter()](std::string_view peer) -> std::optional<std::string> {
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
          .redraw = [weak = self_](gui::App& app) { weak.update(app, [](Workbench&, gui::Cx<Workbench>& c) { c.notify(); }); }});
}

void Workbench::open_sheet(sheet_hosts::Sheet sheet, gui::Cx<Workbench>& cx) {
  sections_.sheets->open(sheet);
  cx.notify();
}

void Workbench::settings_event(SettingsEvent event, gui::Window& window, gui::Cx<Workbench>& cx) {
  // Opened from here, not through the window's action: that would update
  // the workbench again inside this update.
  if (const auto sheet = sheet_hosts::SheetHost::opened_by(event)) {
    sections_.sheets->open(*sheet);
  } else if (event == SettingsEvent::MoveStarted) {
    // The mover waits for this process to end before it takes the folder.
    // Quitting saves through the workbench, so it waits for this update to
    // end.
    cx.app().defer([](gui::App& app) { (void)app.dispatch_global_action(actions::Quit{}); });
  } else if (event == SettingsEvent::NotesChanged) {
    redraw_later();
  } else if (event == SettingsEvent::RestartService) {
    sections_.dialogs->restart_service_from_settings(window, cx);
  }
  cx.notify();
}

std::optional<statistics::sheet::Project> Workbench::current_project() const {
  if (!active_) return std::nullopt;
  for (const auto& workspace : registry_.document.virtual_workspaces) {
    if (workspace.id == active_->workspace) return statistics::sheet::Project{workspace.id, workspace.name};
  }
  return std::nullopt;
}

}  // namespace korvale_desktop::workbench
