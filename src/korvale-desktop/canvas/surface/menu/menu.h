// The canvas's context menu: what it acts on, its entries (rebuilt from the
// canvas state on every frame, so labels and marks are always current), and
// where it and its list of agents open. Agents are added on the canvas from
// that list; a terminal's program is chosen among the built-in ones, its
// options, role, model and account chosen, its prompt composer and agent
// sheet opened, and it is restarted; nodes are renamed, notes styled, saved
// as files or their edits dropped; project files open in their application
// or, when shared with the agents, are deleted; portals get their address,
// sign-ins and tabs. Adding a node of a kind without its painter is not
// offered.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/geometry.h"
#include "korvale-desktop/canvas/surface/ports/agent_menu_port.h"
#include "model/workspace_document.h"
#include "platform/gui/scroll.h"
#include "ui_kit/icon.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::canvas::surface {

namespace target {
struct Nodes {
  std::vector<model::NodeId> ids;  // ascending
  friend bool operator==(const Nodes&, const Nodes&) = default;
};
struct Connection {
  uint64_t id = 0;
  friend bool operator==(const Connection&, const Connection&) = default;
};
struct Canvas {
  app_core::Point at;  // canvas units
  friend bool operator==(const Canvas&, const Canvas&) = default;
};
}  // namespace target
struct MenuTarget : std::variant<target::Nodes, target::Connection, target::Canvas> {
  using variant::variant;
};

namespace menu_action {
struct SetLocked {
  std::vector<model::NodeId> ids;
  bool locked = true;
  friend bool operator==(const SetLocked&, const SetLocked&) = default;
};
struct SetColor {
  std::vector<model::NodeId> ids;
  std::optional<std::string> color;  // "#rrggbb"; none: the default
  friend bool operator==(const SetColor&, const SetColor&) = default;
};
struct BringToFront {
  std::vector<model::NodeId> ids;
  friend bool operator==(const BringToFront&, const BringToFront&) = default;
};
struct Delete {
  friend bool operator==(const Delete&, const Delete&) = default;
};
struct Disconnect {
  uint64_t connection = 0;
  friend bool operator==(const Disconnect&, const Disconnect&) = default;
};
struct Copy {
  model::NodeId node;
  friend bool operator==(const Copy&, const Copy&) = default;
};
struct Paste {
  model::NodeId node;
  friend bool operator==(const Paste&, const Paste&) = default;
};
struct AddNode {
  model::NodeKind kind = model::NodeKind::Terminal;
  app_core::Point at;
  friend bool operator==(const AddNode&, const AddNode&) = default;
};
struct CanvasCommand {
  app_core::canvas::controller::CanvasAction action;
  friend bool operator==(const CanvasCommand& a, const CanvasCommand& b) {
    return a.action.index() == b.action.index();
  }
};
struct Tidy {
  friend bool operator==(const Tidy&, const Tidy&) = default;
};
struct StartDraft {
  model::NodeId node;
  friend bool operator==(const StartDraft&, const StartDraft&) = default;
};
struct RestartTerminal {
  model::NodeId node;
  friend bool operator==(const RestartTerminal&, const RestartTerminal&) = default;
};
struct Agent {
  AgentAction action;
  friend bool operator==(const Agent&, const Agent&) = default;
};

struct ConfigureAgent {
  model::NodeId node;
  friend bool operator==(const ConfigureAgent&, const ConfigureAgent&) = default;
};
// The main window's sheets: the agent accounts, the roles (on a new one).
struct ManageAccounts {
  friend bool operator==(const ManageAccounts&, const ManageAccounts&) = default;
};
struct EditRoles {
  friend bool operator==(const EditRoles&, const EditRoles&) = default;
};
struct NewRole {
  friend bool operator==(const NewRole&, const NewRole&) = default;
};
// The in-place title editor, or the words editor of a label or text block.
struct Rename {
  model::NodeId node;
  friend bool operator==(const Rename&, const Rename&) = default;
};
// The prompt composer for these agents.
struct Compose {
  std::vector<model::NodeId> ids;
  friend bool operator==(const Compose&, const Compose&) = default;
};
// The terminal runs another program: at once while nothing runs in it,
// else after a question.
struct SetPreset {
  model::NodeId node;
  model::node::AgentPreset preset;
  friend bool operator==(const SetPreset&, const SetPreset&) = default;
};
// A portal's address in place, its sign-ins (none: its own), its tabs.
struct EditAddress {
  model::NodeId node;
  friend bool operator==(const EditAddress&, const EditAddress&) = default;
};
struct SetPortalProfile {
  model::NodeId node;
  std::optional<model::node::PortalProfile> profile;
  friend bool operator==(const SetPortalProfile&, const SetPortalProfile&) = default;
};
struct NewTab {
  model::NodeId node;
  friend bool operator==(const NewTab&, const NewTab&) = default;
};
struct CloseTab {
  model::NodeId node;
  uint32_t tab = 0;
  friend bool operator==(const CloseTab&, const CloseTab&) = default;
};
// A note's edits dropped, a note saved as a file, a project file opened in
// this computer's application or deleted from the shared files.
struct DiscardNoteEdits {
  model::NodeId node;
  friend bool operator==(const DiscardNoteEdits&, const DiscardNoteEdits&) = default;
};
struct SaveNoteAs {
  model::NodeId node;
  friend bool operator==(const SaveNoteAs&, const SaveNoteAs&) = default;
};
struct OpenInApp {
  model::NodeId node;
  friend bool operator==(const OpenInApp&, const OpenInApp&) = default;
};
struct DeleteSharedFile {
  model::NodeId node;
  friend bool operator==(const DeleteSharedFile&, const DeleteSharedFile&) = default;
};
// Opens the "New agent here" list beside the menu.
struct OpenAgents {
  friend bool operator==(const OpenAgents&, const OpenAgents&) = default;
};
// One part of the notes' text style; an absent value clears it.
struct SetNoteStyle {
  std::vector<model::NodeId> ids;
  app_core::command::NoteStyleEdit edit;
  friend bool operator==(const SetNoteStyle&, const SetNoteStyle&) = default;
};
}  // namespace menu_action
struct MenuAction
    : std::variant<menu_action::SetLocked, menu_action::SetColor, menu_action::BringToFront, menu_action::Delete,
                   menu_action::Disconnect, menu_action::Copy, menu_action::Paste, menu_action::AddNode,
                   menu_action::CanvasCommand, menu_action::Tidy, menu_action::StartDraft, menu_action::RestartTerminal,
                   menu_action::Agent, menu_action::ConfigureAgent, menu_action::ManageAccounts, menu_action::EditRoles,
                   menu_action::NewRole, menu_action::Rename, menu_action::Compose, menu_action::OpenAgents,
                   menu_action::SetNoteStyle, menu_action::SetPreset, menu_action::EditAddress,
                   menu_action::SetPortalProfile, menu_action::NewTab, menu_action::CloseTab,
                   menu_action::DiscardNoteEdits, menu_action::SaveNoteAs, menu_action::OpenInApp,
                   menu_action::DeleteSharedFile> {
  using variant::variant;
};

struct ContextMenu {
  MenuTarget target;
  float x = 0;  // the press, window pixels
  float y = 0;
  bool agents_open = false;  // the "New agent here" list is shown
  // Bumped by hovers; a pending close of the list happens only while it
  // still holds the value it was started with.
  uint64_t hover_generation = 0;
  std::string hovered;       // the entry under the pointer, as last seen
  gui::ScrollHandle scroll;  // a long menu scrolls; a new one from its top
};

// How long the agents list stays after the pointer went to another entry.
inline constexpr std::chrono::milliseconds kSubmenuClose{300};

// An entry's hint draws a check mark for the current choice, and an empty
// slot of its size for the others; any other hint is a key.
inline constexpr std::string_view kChecked = "\u2713";
inline constexpr std::string_view kUnchecked = "\u200b";

struct MenuEntry {
  std::string id;  // "m-…"
  std::string label;
  std::string hint;
  MenuAction action;
  bool destructive = false;
  std::optional<ui_kit::icon::Icon> icon;
  std::optional<ui_tokens::Color> tint;  // the icon's colour, when not the text's
  bool submenu = false;                  // opens a list beside the menu
};
struct Swatch {
  std::string id;
  std::string label;                 // accessible label
  std::optional<std::string> color;  // "#rrggbb"; none: the default swatch
  bool current = false;
  MenuAction action;
};
struct SwatchRow {
  std::string label;
  std::vector<Swatch> swatches;
};
// A small heading over a block of choices ("Runs", "Agent", "Role", ...).
struct Caption {
  std::string text;
  float top = 6;  // padding above it
};
// Choices side by side ("Default", "S", "M", ...), the current one marked.
struct Segment {
  std::string id;
  std::string label;
  bool selected = false;
  MenuAction action;
};
struct SegmentedRow {
  std::vector<Segment> items;
};
struct MenuRow : std::variant<MenuEntry, SwatchRow, Caption, SegmentedRow> {
  using variant::variant;
};

// What the menu knows of a lone node beyond the document: a terminal's
// screen selection, a note's unsaved edits, a portal's tabs; and whether
// the view took its host's copy of the canvas and can delete shared files.
struct NodeState {
  bool selection = false;
  bool unsaved_note = false;
  size_t tabs = 0;
  size_t active_tab = 0;
  bool shared_files = false;  // false also after the host's copy was adopted
  // A layer other than Base is shown with its chip: a draft starts "in this
  // layer".
  bool layer_shown = false;
};

// What the menu offers for the target; `choices` the roles, models and
// accounts of a lone agent node.
std::vector<MenuRow> menu_rows(const model::WorkspaceDocument& document,
                               const app_core::canvas::controller::CanvasController& controller,
                               const ui_tokens::Palette& palette, const MenuTarget& target, NodeState state,
                               const AgentChoices& choices = {});

// The menu's top-left corner in a view of `view` size with n rows, the
// press relative to the view: at the press, moved inwards to keep 8 from
// the view's edges.
app_core::Point menu_position(app_core::Size view, app_core::Point press, size_t rows);
// How tall the panel at `at` may grow: never past 8 from the view's bottom
// (beyond it, it scrolls).
float menu_height_limit(app_core::Size view, app_core::Point at);

// The "New agent here" list: the installed agents among those offered, each
// adding its agent at the pressed point; empty when none is installed (the
// list then says so).
std::vector<MenuEntry> agent_rows(const std::vector<std::pair<model::node::AgentPreset, bool>>& offered,
                                  const ui_tokens::Palette& palette, app_core::Point at);
// The list's top-left corner beside the menu at `menu` with k rows.
app_core::Point submenu_position(app_core::Size view, app_core::Point menu, size_t rows);

}  // namespace korvale_desktop::canvas::surface
