// Running a palette entry. The palette closes first, then the command runs
// on the canvas's own operations: controller actions, the menu's AddNode,
// the agents, the composer, tidy, and the rename, focus and saved-view
// operations. Sheets of the main window are its events and actions, which
// the window answers.
#include <chrono>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/surface/actions.h"
#include "korvale-desktop/canvas/surface/palette/palette_audit.h"
#include "korvale-desktop/canvas/surface/sheet_events.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/surface/usage_overlay.h"
#include "korvale-desktop/crew/sandbox_trust/sandbox_trust.h"
#include "platform/gui/action.h"

namespace korvale_desktop::canvas::surface {

namespace ctl = app_core::canvas::controller;
namespace cmd = palette::command;
using app_core::canvas::minimap::MinimapMode;
using model::NodeKind;

namespace {

// Where a new node of the kind goes, from the view's centre.
app_core::Point kind_offset(NodeKind kind) {
  // These are distances from the view's centre back to the node's point, so callers subtract them:
  // with the centre at (500, 400) a file tree goes to (344, 184). The default serves the remaining
  // kinds.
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
  // The name is looked up at run time, so a misspelt one still compiles and shows up only as the
  // warning below.
  auto action = gui::ActionRegistry::global().build(name);
  // The null test has to come first, since the action is dereferenced for the dispatch. An unknown
  // name and an action nobody handled end in the same warning, which carries the name.
  if (action == nullptr || !window.dispatch_action(*action)) {
    diag::warn("canvas", "no window answered the action", {{"action", name}});
  }
}

// Whole seconds since the system clock's epoch, with the fraction cut off: 12.9 s gives 12. A
// clock set before the epoch would give a negative count, which becomes 0.
int64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

// Enter's path through the palette: list the matches, pick the highlighted one, close, run.
// Without an open palette it does nothing.
void CanvasSurface::run_palette(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!command_palette) return;
  auto matches = palette_matches(cx.app());
  // This return also protects the index below: with no matches, min(0, 12) - 1 would wrap round to
  // a huge unsigned number.
  if (matches.empty()) return;  // the palette stays open with its query
  // The highlight was clamped when the list shrank, so this is the row
  // the user sees highlighted.
  const size_t chosen = std::min(command_palette->selected, std::min<size_t>(matches.size(), 12) - 1);
  // The index is bounded twice, by the twelve rows shown and by the number of matches: a highlight
  // of 4 over two matches gives 1, and one of 11 over thirty stays 11. The command is moved into a
  // local, so it does not depend on the palette that closes next.
  const palette::Command command = std::move(matches[chosen].command);
  // Closing comes before running because some commands open a composer or a form; were the order
  // reversed, the palette would still be open while they did so.
  close_palette(window, cx);
  run_command(command, window, cx);
}

// Sends one command to the surface operation that carries it out. Most branches hand over cx and
// leave the rest to that operation; those that set the notice here also ask for the redraw
// themselves. There is no final else, so a new command type without a branch compiles and does
// nothing.
void CanvasSurface::run_command(const palette::Command& command, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  auto& c = document_->controller();
  // Canvas point at the middle of the view, worked out when a branch asks for it. With the camera
  // at y 50, a height of 800 and zoom 0.5 it is 50 + 800 / 0.5 * 0.5 = 850. A zoom that is not
  // positive is read as 1.
  const auto centre = [&] {
    const float zoom = c.camera.zoom > 0 ? c.camera.zoom : 1;
    return app_core::Point{c.camera.x + c.viewport_size.width / zoom * 0.5f,
                           c.camera.y + c.viewport_size.height / zoom * 0.5f};
  };
  // Each command type gets its own instance of the lambda, where if constexpr keeps the one
  // matching branch; that is why branches can read fields such as a.slot or a.node. A plain if
  // would not compile here.
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, cmd::ControllerAction>) {
          controller_action(a.action, cx);
        } else if constexpr (std::is_same_v<A, cmd::NewNode>) {
          const app_core::Point at = centre();
          const app_core::Point off = kind_offset(a.kind);
          // The name menu_action is used both for the method and for the scope that holds AddNode;
          // in front of :: the compiler ignores functions, so the two do not clash.
          menu_action(menu_action::AddNode{a.kind, {at.x - off.x, at.y - off.y}}, window, cx);
        } else if constexpr (std::is_same_v<A, cmd::NewAgent>) {
          const app_core::Point at = centre();
          // The offset matches the default of kind_offset and is written out here, so a change to
          // one needs the same change to the other.
          agent(agent_action::Add{a.preset, {at.x - 240, at.y - 220}}, cx);
        } else if constexpr (std::is_same_v<A, cmd::GoToNode>) {
          focus_node(a.node, window, cx);
        } else if constexpr (std::is_same_v<A, cmd::RecallView>) {
          recall_view(a.slot, cx);
        } else if constexpr (std::is_same_v<A, cmd::DeleteView>) {
          // A refused delete says why; only a done one says it was deleted.
          delete_view(a.slot, cx);
        } else if constexpr (std::is_same_v<A, cmd::RunLayerAction>) {
          layer_action(a.action, cx);
        } else if constexpr (std::is_same_v<A, cmd::NewLayer>) {
          open_new_layer(window, cx);
        } else if constexpr (std::is_same_v<A, cmd::ShowUsage>) {
          // Shares its call with RunningAgents below; the flag, false here and true there, is the
          // whole difference.
          open_usage(*this, false, cx);
        } else if constexpr (std::is_same_v<A, cmd::RunningAgents>) {
          open_usage(*this, true, cx);
        } else if constexpr (std::is_same_v<A, cmd::RenameSelected>) {
          // The selection is ordered, so of several nodes the one with the smallest id is renamed.
          // The check keeps begin() from being dereferenced on an empty selection.
          if (!c.selection.empty()) start_rename(*c.selection.begin(), cx);
        } else if constexpr (std::is_same_v<A, cmd::SaveNote>) {
          // The edit port is optional; without it the command ends quietly, with no notice.
          if (ports_.edit) ports_.edit->save_note_as(a.node, cx.app().platform());
        } else if constexpr (std::is_same_v<A, cmd::ShowAccounts>) {
          cx.emit(OpenAgentAccounts{});
        } else if constexpr (std::is_same_v<A, cmd::ShowRoles>) {
          cx.emit(OpenRoles{.new_role = false});
        } else if constexpr (std::is_same_v<A, cmd::ShowSettings>) {
          // Settings, statistics, the manual and updates are reached by registered action name
          // through the window, unlike the sheets, which are typed events emitted by the surface.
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
          // The surface does no more than announce the request; opening the sheet is up to the
          // subscriber, so there is no notice and no redraw here.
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
          // A missing port and a port that does not know the folders both come out as nullopt, so
          // one else branch answers for the two cases.
          if (auto places = ports_.palette_facts ? ports_.palette_facts->data_places() : std::nullopt) {
            // The export returns the text to show, whether it worked or not, so the notice takes
            // it as it is. The time is passed in rather than read by the export.
            notice = export_audit_logs(places->state_root, places->home, now_seconds());
          } else {
            notice = "The audit log was not saved: the data folder is not known";
          }
          // Both branches have set the notice by now, and it needs a redraw to appear.
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::TrustSandbox>) {
          // Without a known state folder nothing can be recorded.
          if (auto places = ports_.palette_facts ? ports_.palette_facts->data_places() : std::nullopt) {
            // The project root comes from the open document and the place to record the trust from
            // the facts port, so the result concerns the project on this canvas.
            notice = crew::sandbox_trust::trust_project(places->state_root,
                                                  document_->session().core.document().workspace.project_root);
          } else {
            notice = "This project's sandbox setup can't be read (.korvale/layers.toml).";
          }
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::PromptSelected>) {
          open_composer(window, cx);
        } else if constexpr (std::is_same_v<A, cmd::ConfigureAgent>) {
          const auto& doc = document_->session().core.document();
          // Takes the first terminal in id order: with note 1 and terminals 2 and 5 selected, the
          // sheet opens for 2. A selected id whose node is no longer found is passed over.
          for (model::NodeId id : c.selection) {
            const model::StoredNode* n = doc.find_node(id);
            if (n != nullptr && n->kind == NodeKind::Terminal) {
              // The search ends here even without an agent sheet port, because a terminal was
              // selected and the notice asking for one would be wrong.
              if (ports_.agent_sheet) ports_.agent_sheet->open_agent_sheet(id);
              cx.notify();
              // Leaves the visiting lambda, which skips the notice below; run_command itself has
              // nothing more to do after the visit.
              return;
            }
          }
          notice = "Select a terminal to configure";
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::ToggleSound> || std::is_same_v<A, cmd::SoundVolume>) {
          // Two command types share this branch, so the whole command is passed on and the callee
          // can tell them apart.
          run_sound(command, cx);
        } else if constexpr (std::is_same_v<A, cmd::SetMinimap>) {
          set_minimap_mode(a.mode, cx);
        } else if constexpr (std::is_same_v<A, cmd::TidyUp>) {
          menu_action(menu_action::Tidy{}, window, cx);
        } else if constexpr (std::is_same_v<A, cmd::SaveArrangement>) {
          open_arrangement_form(window, cx);
        } else if constexpr (std::is_same_v<A, cmd::StampArrangement>) {
          // The nullopt stands where a canvas position could go; a palette entry has none to give.
          stamp_arrangement_at(a.id, std::nullopt, cx);
        } else if constexpr (std::is_same_v<A, cmd::DeleteArrangement>) {
          delete_arrangement(a.id, cx);
        } else if constexpr (std::is_same_v<A, cmd::ToggleArrangements>) {
          toggle_library(cx);
        } else if constexpr (std::is_same_v<A, cmd::RestartService>) {
          // The entry names the machine whose service does not answer.
          const auto down = ports_.palette_facts ? ports_.palette_facts->service_down() : std::nullopt;
          // Turns an empty machine name into no name, so the question never shows a blank one; any
          // other name goes through as reported.
          ask_service_restart(down && !down->empty() ? down : std::nullopt, window, cx);
        }
      },
      static_cast<const palette::Command::variant&>(command));
}

}  // namespace korvale_desktop::canvas::surface
