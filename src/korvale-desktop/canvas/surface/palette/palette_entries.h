// The command palette's entries: what each one is called, the key that does
// the same thing, and what it runs. The list is never kept: it is built
// afresh from the canvas's state for every draw of the open palette and for
// every run, so it follows the selection, the saved views and the service.
//
//   PaletteState state{.document = &doc, .selection = &selection, ...};
//   for (const CommandEntry& e : command_entries(state)) ... e.title, e.hint
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/canvas_minimap.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_action.h"
#include "model/agent.h"
#include "model/workspace_document.h"

namespace korvale_desktop::canvas::surface::palette {

using surface::LayerAction;
using surface::LayerChip;

// What running an entry does, one type per kind of command, in the
// palette's order; the payload is the entry's own copy.
namespace command {
#define KORVALE_PALETTE_PLAIN(NAME) \
  struct NAME {                     \
    friend bool operator==(const NAME&, const NAME&) = default; \
  };
struct ControllerAction {
  app_core::canvas::controller::CanvasAction action;
  friend bool operator==(const ControllerAction& a, const ControllerAction& b) {
    return a.action.index() == b.action.index();
  }
};
struct NewNode {
  model::NodeKind kind = model::NodeKind::Terminal;
  friend bool operator==(const NewNode&, const NewNode&) = default;
};
struct NewAgent {
  model::node::AgentPreset preset;
  friend bool operator==(const NewAgent&, const NewAgent&) = default;
};
struct GoToNode {
  model::NodeId node;
  friend bool operator==(const GoToNode&, const GoToNode&) = default;
};
struct RecallView {
  int slot = 0;
  friend bool operator==(const RecallView&, const RecallView&) = default;
};
struct DeleteView {
  int slot = 0;
  friend bool operator==(const DeleteView&, const DeleteView&) = default;
};
struct RunLayerAction {
  LayerAction action;
  friend bool operator==(const RunLayerAction&, const RunLayerAction&) = default;
};
KORVALE_PALETTE_PLAIN(NewLayer)
KORVALE_PALETTE_PLAIN(ShowUsage)
KORVALE_PALETTE_PLAIN(RunningAgents)
KORVALE_PALETTE_PLAIN(RenameSelected)
struct SaveNote {
  model::NodeId node;
  friend bool operator==(const SaveNote&, const SaveNote&) = default;
};
KORVALE_PALETTE_PLAIN(ShowAccounts)
KORVALE_PALETTE_PLAIN(ShowRoles)
KORVALE_PALETTE_PLAIN(ShowSettings)
KORVALE_PALETTE_PLAIN(ShowStatistics)
KORVALE_PALETTE_PLAIN(ShowPrivacy)
KORVALE_PALETTE_PLAIN(ExportAudit)
KORVALE_PALETTE_PLAIN(TrustSandbox)
KORVALE_PALETTE_PLAIN(PromptSelected)
KORVALE_PALETTE_PLAIN(ConfigureAgent)
KORVALE_PALETTE_PLAIN(ToggleSound)
struct SoundVolume {
  int level = 0;  // 0 quiet, 1 medium, 2 full
  friend bool operator==(const SoundVolume&, const SoundVolume&) = default;
};
struct SetMinimap {
  app_core::canvas::minimap::MinimapMode mode = app_core::canvas::minimap::MinimapMode::Auto;
  friend bool operator==(const SetMinimap&, const SetMinimap&) = default;
};
KORVALE_PALETTE_PLAIN(TidyUp)
KORVALE_PALETTE_PLAIN(SaveArrangement)
KORVALE_PALETTE_PLAIN(PairDevice)
KORVALE_PALETTE_PLAIN(ReportProblem)
KORVALE_PALETTE_PLAIN(ShowAbout)
KORVALE_PALETTE_PLAIN(CheckUpdates)
KORVALE_PALETTE_PLAIN(OpenHelp)
KORVALE_PALETTE_PLAIN(ShowSync)
KORVALE_PALETTE_PLAIN(ShowTeam)
struct StampArrangement {
  std::string id;
  friend bool operator==(const StampArrangement&, const StampArrangement&) = default;
};
struct DeleteArrangement {
  std::string id;
  friend bool operator==(const DeleteArrangement&, const DeleteArrangement&) = default;
};
KORVALE_PALETTE_PLAIN(ToggleArrangements)
KORVALE_PALETTE_PLAIN(RestartService)
#undef KORVALE_PALETTE_PLAIN
}  // namespace command

struct Command
    : std::variant<command::ControllerAction, command::NewNode, command::NewAgent, command::GoToNode,
                   command::RecallView, command::DeleteView, command::RunLayerAction, command::NewLayer,
                   command::ShowUsage, command::RunningAgents, command::RenameSelected, command::SaveNote,
                   command::ShowAccounts, command::ShowRoles, command::ShowSettings, command::ShowStatistics,
                   command::ShowPrivacy, command::ExportAudit, command::TrustSandbox, command::PromptSelected,
                   command::ConfigureAgent, command::ToggleSound, command::SoundVolume, command::SetMinimap,
                   command::TidyUp, command::SaveArrangement, command::PairDevice, command::ReportProblem,
                   command::ShowAbout, command::CheckUpdates, command::OpenHelp, command::ShowSync, command::ShowTeam,
                   command::StampArrangement, command::DeleteArrangement, command::ToggleArrangements,
                   command::RestartService> {
  using variant::variant;
};

struct CommandEntry {
  std::string title;
  Command command;
  std::string_view hint;  // the key doing the same, or a word; often empty
  friend bool operator==(const CommandEntry&, const CommandEntry&) = default;
};

// The text the query is matched against: the title, but the manual's entry
// also answers to "help".
std::string match_text(const CommandEntry& entry);

// The sound cues' state; none before it was loaded (cues count as on, at
// the quiet level).
struct SoundState {
  bool on = true;
  int level = 0;
};

// Everything the list is made from. Pointers are not owned and must not be
// null; the optional parts say what this build knows.
struct PaletteState {
  const model::WorkspaceDocument* document = nullptr;
  const std::set<model::NodeId>* selection = nullptr;
  // The agents the canvas offers, with whether its machine has them.
  std::vector<std::pair<model::node::AgentPreset, bool>> offered;
  // The terminal service does not answer and no restart runs: the machine's
  // display text, empty for this computer.
  std::optional<std::string> service_down;
  bool remote = false;  // the canvas has a remote machine binding
  app_core::canvas::minimap::MinimapMode minimap = app_core::canvas::minimap::MinimapMode::Auto;
  std::optional<SoundState> sound;
  bool library_shown = false;
  // The (id, name) pairs of the arrangements, read when the palette opened.
  std::vector<std::pair<std::string, std::string>> arrangements;
  // The canvas's layers, the active one marked, when the canvas has them.
  std::vector<LayerChip> layers;
  // Machines are attached: the chip is not shown and no layer can be made,
  // but the palette still switches, restores and archives.
  bool machines_attached = false;
  bool merge_test_running = false;
};

std::vector<CommandEntry> command_entries(const PaletteState& state);

}  // namespace korvale_desktop::canvas::surface::palette
