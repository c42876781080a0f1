// Running a palette entry. The palette closes first and the keys go back;
// then what its own ports can do runs here: the main window's actions, a
// note's save, the agent sheet, the audit export and the sandbox trust,
// the sound cues. Every other command is the surface's, on the canvas's
// operations and overlays.
#include <chrono>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/palette/palette_audit.h"
#include "korvale-desktop/canvas/surface/ports/agent_sheet_port.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/ports/edit_port.h"
#include "korvale-desktop/canvas/surface/ports/palette_facts_port.h"
#include "korvale-desktop/crew/sandbox_trust/sandbox_trust.h"
#include "platform/gui/action.h"

namespace korvale_desktop::canvas::surface::palette {

namespace cmd = palette::command;
using model::NodeKind;

namespace {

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

std::optional<PaletteEvent> CommandPalette::run(gui::App& app) {
  if (!current) return std::nullopt;
  auto matches = ranked(app);
  if (matches.empty()) return std::nullopt;  // the palette stays open with its query
  // The highlight was clamped when the list shrank, so this is the row
  // the user sees highlighted.
  const size_t chosen = std::min(current->selected, std::min<size_t>(matches.size(), 12) - 1);
  PaletteEvent event{.closed = close(), .chosen = std::move(matches[chosen].command)};
  return event;
}

std::optional<Outcome> CommandPalette::run_command(const palette::Command& command, gui::Window& window,
                                                   gui::App& app) {
  return std::visit(
      [&](const auto& a) -> std::optional<Outcome> {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, cmd::SaveNote>) {
          if (ports_.edit) ports_.edit->save_note_as(a.node, app.platform());
          return std::nullopt;
        } else if constexpr (std::is_same_v<A, cmd::ShowSettings>) {
          window_action(window, "workbench::OpenSettings");
          return std::nullopt;
        } else if constexpr (std::is_same_v<A, cmd::ShowStatistics>) {
          window_action(window, "workbench::OpenStatistics");
          return std::nullopt;
        } else if constexpr (std::is_same_v<A, cmd::OpenHelp>) {
          // The window opens the manual or says it is not included.
          window_action(window, "workbench::OpenManual");
          return std::nullopt;
        } else if constexpr (std::is_same_v<A, cmd::CheckUpdates>) {
          // The window says what it knows of updates.
          window_action(window, "workbench::CheckForUpdates");
          return std::nullopt;
        } else if constexpr (std::is_same_v<A, cmd::ExportAudit>) {
          if (auto places = ports_.facts ? ports_.facts->data_places() : std::nullopt) {
            return Said{export_audit_logs(places->state_root, places->home, now_seconds())};
          }
          return Said{"The audit log was not saved: the data folder is not known"};
        } else if constexpr (std::is_same_v<A, cmd::TrustSandbox>) {
          // Without a known state folder nothing can be recorded.
          if (auto places = ports_.facts ? ports_.facts->data_places() : std::nullopt) {
            return Said{crew::sandbox_trust::trust_project(
                places->state_root, ports_.document->session().core.document().workspace.project_root)};
          }
          return Said{"This project's sandbox setup can't be read (.korvale/layers.toml)."};
        } else if constexpr (std::is_same_v<A, cmd::ConfigureAgent>) {
          const auto& doc = ports_.document->session().core.document();
          for (model::NodeId id : ports_.document->controller().selection) {
            const model::StoredNode* n = doc.find_node(id);
            if (n != nullptr && n->kind == NodeKind::Terminal) {
              if (ports_.agent_sheet) ports_.agent_sheet->open_agent_sheet(id);
              return std::nullopt;
            }
          }
          return Said{"Select a terminal to configure"};
        } else if constexpr (std::is_same_v<A, cmd::ToggleSound> || std::is_same_v<A, cmd::SoundVolume>) {
          return run_sound(command);
        } else {
          return Outcome{command};
        }
      },
      static_cast<const palette::Command::variant&>(command));
}

}  // namespace korvale_desktop::canvas::surface::palette
