// Running a palette entry. The palette closes first, then the command runs
// on the canvas's own operations: controller actions, the menu's AddNode,
// the agents, the composer, tidy, and the rename, focus and saved-view
// operations. Sheets of the main window are its events and actions, which
// the window answers.
#include <chrono>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/banners/banners_overlay.h"
#include "korvale-desktop/canvas/surface/composer/composer_overlay.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/minimap/minimap.h"
#include "korvale-desktop/canvas/surface/node_focus/node_focus.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/palette/palette_audit.h"
#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "korvale-desktop/canvas/surface/rename/rename.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/surface/usage/usage_overlay.h"
#include "korvale-desktop/crew/sandbox_trust/sandbox_trust.h"
#include "platform/gui/action.h"

namespace korvale_desktop::canvas::surface::palette {

namespace ctl = app_core::canvas::controller;
namespace cmd = palette::command;
using app_core::canvas::minimap::MinimapMode;
using model::NodeKind;

namespace {

// Where a new node of the kind goes, from the view's centre.
app_core::Point kind_offset(NodeKind kind) {
  switch (kind) {
    case NodeKind::MarkdownNote:
      return {180, 230};
    case NodeKind::FileTree:
      return {156, 216};
    case NodeKind::Portal:
      return {360, 228};
    default:
      return {240, 220};
  }
}

// Dispatches a main-window action by its registered name. Only a window
// without the workbench around the canvas leaves it unheard: logged.
void window_action(gui::Window& window, std::string_view name) {
  auto action = gui::ActionRegistry::global().build(name);
  if (action == nullptr || !window.dispatch_action(*action)) {
    diag::warn("canvas", "no window answered the action", {{"action", name}});
  }
}

int64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

void CommandPalette::run(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!current) return;
  auto matches = ranked(s, cx.app());
  if (matches.empty()) return;  // the palette stays open with its query
  // The highlight was clamped when the list shrank, so this is the row
  // the user sees highlighted.
  const size_t chosen = std::min(current->selected, std::min<size_t>(matches.size(), 12) - 1);
  const palette::Command command = std::move(matches[chosen].command);
  close(s, window, cx);
  run_command(s, command, window, cx);
}

void CommandPalette::run_command(CanvasSurface& s, const palette::Command& command, gui::Window& window,
                                 gui::Cx<CanvasSurface>& cx) {
  auto& c = s.document()->controller();
  const auto centre = [&] {
    const float zoom = c.camera.zoom > 0 ? c.camera.zoom : 1;
    return app_core::Point{c.camera.x + c.viewport_size.width / zoom * 0.5f,
                           c.camera.y + c.viewport_size.height / zoom * 0.5f};
  };
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, cmd::ControllerAction>) {
          s.controller_action(a.action, cx);
        } else if constexpr (std::is_same_v<A, cmd::NewNode>) {
          const app_core::Point at = centre();
          const app_core::Point off = kind_offset(a.kind);
          s.run_menu_action(menu_action::AddNode{a.kind, {at.x - off.x, at.y - off.y}}, window, cx);
        } else if constexpr (std::is_same_v<A, cmd::NewAgent>) {
          const app_core::Point at = centre();
          s.agent(agent_action::Add{a.preset, {at.x - 240, at.y - 220}}, cx);
        } else if constexpr (std::is_same_v<A, cmd::GoToNode>) {
          s.focus_node(a.node, window, cx);
        } else if constexpr (std::is_same_v<A, cmd::RecallView>) {
          if (auto said = s.node_focus().recall_view(a.slot).text) s.notice = std::move(*said);
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::DeleteView>) {
          // A refused delete says why; only a done one says it was deleted.
          s.notice = s.node_focus().delete_view(a.slot).text;
          s.apply({}, cx);
        } else if constexpr (std::is_same_v<A, cmd::RunLayerAction>) {
          s.layers().close_menu();
          cx.emit(a.action);
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::NewLayer>) {
          s.layers().open_form(window, cx.app());
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::ShowUsage>) {
          if (s.usage().open(false, window)) {
            s.layers().menu_open = false;
            cx.notify();
          }
        } else if constexpr (std::is_same_v<A, cmd::RunningAgents>) {
          if (s.usage().open(true, window)) {
            s.layers().menu_open = false;
            cx.notify();
          }
        } else if constexpr (std::is_same_v<A, cmd::RenameSelected>) {
          if (!c.selection.empty()) s.start_rename(*c.selection.begin(), cx);
        } else if constexpr (std::is_same_v<A, cmd::SaveNote>) {
          if (s.ports().edit) s.ports().edit->save_note_as(a.node, cx.app().platform());
        } else if constexpr (std::is_same_v<A, cmd::ShowAccounts>) {
          cx.emit(OpenAgentAccounts{});
        } else if constexpr (std::is_same_v<A, cmd::ShowRoles>) {
          cx.emit(OpenRoles{.new_role = false});
        } else if constexpr (std::is_same_v<A, cmd::ShowSettings>) {
          window_action(window, "workbench::OpenSettings");
        } else if constexpr (std::is_same_v<A, cmd::ShowStatistics>) {
          window_action(window, "workbench::OpenStatistics");
        } else if constexpr (std::is_same_v<A, cmd::OpenHelp>) {
          // The window opens the manual or says it is not included.
          window_action(window, "workbench::OpenManual");
        } else if constexpr (std::is_same_v<A, cmd::CheckUpdates>) {
          // The window says what it knows of updates.
          window_action(window, "workbench::CheckForUpdates");
        } else if constexpr (std::is_same_v<A, cmd::ShowPrivacy>) {
          cx.emit(OpenPrivacy{});
        } else if constexpr (std::is_same_v<A, cmd::PairDevice>) {
          cx.emit(OpenCompanion{});
        } else if constexpr (std::is_same_v<A, cmd::ReportProblem>) {
          cx.emit(OpenSupport{});
        } else if constexpr (std::is_same_v<A, cmd::ShowAbout>) {
          cx.emit(OpenAbout{});
        } else if constexpr (std::is_same_v<A, cmd::ShowSync>) {
          cx.emit(OpenSync{});
        } else if constexpr (std::is_same_v<A, cmd::ShowTeam>) {
          cx.emit(OpenTeam{});
        } else if constexpr (std::is_same_v<A, cmd::ExportAudit>) {
          if (auto places = s.ports().palette_facts ? s.ports().palette_facts->data_places() : std::nullopt) {
            s.notice = export_audit_logs(places->state_root, places->home, now_seconds());
          } else {
            s.notice = "The audit log was not saved: the data folder is not known";
          }
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::TrustSandbox>) {
          // Without a known state folder nothing can be recorded.
          if (auto places = s.ports().palette_facts ? s.ports().palette_facts->data_places() : std::nullopt) {
            s.notice = crew::sandbox_trust::trust_project(
                places->state_root, s.document()->session().core.document().workspace.project_root);
          } else {
            s.notice = "This project's sandbox setup can't be read (.korvale/layers.toml).";
          }
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::PromptSelected>) {
          if (auto refused = s.composer().open(window, cx.app())) s.notice = std::move(*refused);
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::ConfigureAgent>) {
          const auto& doc = s.document()->session().core.document();
          for (model::NodeId id : c.selection) {
            const model::StoredNode* n = doc.find_node(id);
            if (n != nullptr && n->kind == NodeKind::Terminal) {
              if (s.ports().agent_sheet) s.ports().agent_sheet->open_agent_sheet(id);
              cx.notify();
              return;
            }
          }
          s.notice = "Select a terminal to configure";
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::ToggleSound> || std::is_same_v<A, cmd::SoundVolume>) {
          run_sound(s, command, cx);
        } else if constexpr (std::is_same_v<A, cmd::SetMinimap>) {
          s.notice = s.minimap().set_mode(a.mode);
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::TidyUp>) {
          s.run_menu_action(menu_action::Tidy{}, window, cx);
        } else if constexpr (std::is_same_v<A, cmd::SaveArrangement>) {
          s.library().open_form(window, cx.app());
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::StampArrangement>) {
          s.notice = s.library().stamp_at(a.id, std::nullopt).text;
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::DeleteArrangement>) {
          s.notice = s.library().delete_arrangement(a.id).text;
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::ToggleArrangements>) {
          s.library().toggle();
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::RestartService>) {
          // The entry names the machine whose service does not answer.
          const auto down = s.ports().palette_facts ? s.ports().palette_facts->service_down() : std::nullopt;
          s.banners().ask_restart(down && !down->empty() ? down : std::nullopt, window, cx.app());
          cx.notify();
        }
      },
      static_cast<const palette::Command::variant&>(command));
}

}  // namespace korvale_desktop::canvas::surface::palette
