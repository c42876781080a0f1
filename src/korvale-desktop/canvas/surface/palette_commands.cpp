// The palette's commands its own ports cannot carry out, run on the
// surface's operations and overlays: controller actions, the menu's
// AddNode and tidy, the agents, the layers, the usage panel, the rename,
// focus and saved-view operations, the composer, the minimap, the
// arrangement library, the service restart and the main window's sheets,
// which the window answers.
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/banners/banners_overlay.h"
#include "korvale-desktop/canvas/surface/composer/composer_overlay.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/minimap/minimap.h"
#include "korvale-desktop/canvas/surface/node_focus/node_focus.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "korvale-desktop/canvas/surface/rename/rename.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/surface/usage/usage_overlay.h"

namespace korvale_desktop::canvas::surface {

namespace cmd = palette::command;
using model::NodeKind;

namespace {

// Where a new node of the kind goes, from the view's centre.
app_core::Point kind_offset(NodeKind kind) {
  // The result is subtracted from the view's centre, so the node's point lies left of and above
  // it: with the centre at (1000, 600) a note goes to (820, 370). Kinds without an entry of their
  // own share the default.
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

}  // namespace

// Runs in two steps. The palette gets the command first and answers with nothing (done), a notice
// to show, or the command itself, which is then run here on the surface's operations. The chain of
// branches has no final else, so a command type that the palette hands back and no branch names
// compiles and does nothing.
void CanvasSurface::run_palette_command(const palette::Command& chosen, gui::Window& window,
                                        gui::Cx<CanvasSurface>& cx) {
  // Both pointers taken below point into this value, so it has to live until the end of the
  // method.
  const auto outcome = palette().run_command(chosen, window, cx.app());
  if (const auto* said = outcome ? std::get_if<palette::Said>(&*outcome) : nullptr) notice_ = said->notice;
  const auto* command = outcome ? std::get_if<palette::Command>(&*outcome) : nullptr;
  // Reached when the palette did the work and when it left a notice; both need a redraw, and
  // neither has anything left to run.
  if (command == nullptr) {
    cx.notify();
    return;
  }
  auto& c = document()->controller();
  // The middle of the view in canvas units. With the camera at x 100, a width of 1200 and zoom 2
  // it is 100 + 1200 / 2 * 0.5 = 400. A zoom of zero or less counts as 1, which keeps the division
  // valid.
  const auto centre = [&] {
    const float zoom = c.camera.zoom > 0 ? c.camera.zoom : 1;
    return app_core::Point{c.camera.x + c.viewport_size.width / zoom * 0.5f,
                           c.camera.y + c.viewport_size.height / zoom * 0.5f};
  };
  // The lambda is instantiated once per command type, and if constexpr drops the other branches,
  // so a branch may use fields that other commands lack. The cast at the end hands visit the
  // variant that Command derives from.
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, cmd::ControllerAction>) {
          controller_action(a.action, cx);
        } else if constexpr (std::is_same_v<A, cmd::NewNode>) {
          const app_core::Point at = centre();
          const app_core::Point off = kind_offset(a.kind);
          run_menu_action(menu_action::AddNode{a.kind, {at.x - off.x, at.y - off.y}}, window, cx);
        } else if constexpr (std::is_same_v<A, cmd::NewAgent>) {
          // Uses the same 240 by 220 offset as the default in kind_offset, so an agent lands where
          // a new node of a kind without its own entry would; change the two together.
          const app_core::Point at = centre();
          agent(agent_action::Add{a.preset, {at.x - 240, at.y - 220}}, cx);
        } else if constexpr (std::is_same_v<A, cmd::GoToNode>) {
          focus_node(a.node, window, cx);
        } else if constexpr (std::is_same_v<A, cmd::RecallView>) {
          // The notice is replaced only when the recall has something to say; otherwise an earlier
          // one stays.
          if (auto said = node_focus().recall_view(a.slot).text) notice_ = std::move(*said);
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::DeleteView>) {
          // A refused delete says why; only a done one says it was deleted,
          // and that goes by itself.
          const auto said = node_focus().delete_view(a.slot);
          // Assigned even when there is no text, so an earlier notice is cleared. A refusal skips
          // say_briefly, and its reason stays up.
          notice_ = said.text;
          if (said.text && !said.refused) say_briefly(*said.text, cx);
          apply({}, cx);
        } else if constexpr (std::is_same_v<A, cmd::RunLayerAction>) {
          // The layer action leaves as an event, since its work is done by whoever listens; the
          // surface just closes its menu and redraws.
          layers().close_menu();
          cx.emit(a.action);
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::NewLayer>) {
          layers().open_form(window, cx.app());
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::ShowUsage>) {
          // The flag is what separates this command from RunningAgents, which passes true. When
          // the panel reports that it did not open, the layer menu is left as it was and no redraw
          // is asked for.
          if (usage().open(false, window)) {
            layers().menu_open = false;
            cx.notify();
          }
        } else if constexpr (std::is_same_v<A, cmd::RunningAgents>) {
          if (usage().open(true, window)) {
            layers().menu_open = false;
            cx.notify();
          }
        } else if constexpr (std::is_same_v<A, cmd::RenameSelected>) {
          // The selection is an ordered set, so with several nodes selected the one with the
          // smallest id is renamed: 3 out of {3, 7}. An empty set has no first element to read,
          // hence the check.
          if (!c.selection.empty()) start_rename(*c.selection.begin(), cx);
        } else if constexpr (std::is_same_v<A, cmd::ShowAccounts>) {
          // This and the sheet commands below end with an event on the surface. Nothing on the
          // canvas changes, so no redraw is requested.
          cx.emit(OpenAgentAccounts{});
        } else if constexpr (std::is_same_v<A, cmd::ShowRoles>) {
          cx.emit(OpenRoles{.new_role = false});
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
        } else if constexpr (std::is_same_v<A, cmd::PromptSelected>) {
          // A returned text is the reason the composer refused to open. On success there is none,
          // and the notice is left alone.
          if (auto refused = composer().open(window, cx.app())) notice_ = std::move(*refused);
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::SetMinimap>) {
          say_briefly(minimap().set_mode(a.mode), cx);
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::TidyUp>) {
          run_menu_action(menu_action::Tidy{}, window, cx);
        } else if constexpr (std::is_same_v<A, cmd::SaveArrangement>) {
          library().open_form(window, cx.app());
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::StampArrangement>) {
          // No point is passed, because a command chosen from a list carries no position on the
          // canvas.
          say_briefly(library().stamp_at(a.id, std::nullopt).text, cx);
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::DeleteArrangement>) {
          say_briefly(library().delete_arrangement(a.id).text, cx);
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::ToggleArrangements>) {
          library().toggle();
          cx.notify();
        } else if constexpr (std::is_same_v<A, cmd::RestartService>) {
          // The entry names the machine whose service does not answer.
          const auto down = ports().palette_facts ? ports().palette_facts->service_down() : std::nullopt;
          // An empty machine name is treated like no name at all, so the question is never asked
          // about a machine called "". A name such as "build" is passed on unchanged.
          banners().ask_restart(down && !down->empty() ? down : std::nullopt, window, cx.app());
          cx.notify();
        }
      },
      static_cast<const palette::Command::variant&>(*command));
}

}  // namespace korvale_desktop::canvas::surface
